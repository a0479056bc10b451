#pragma once
// The fetcher state machine: one object that runs a whole profile update (login, the checks of
// the enabled categories, their downloads and the verification of every stored file) and
// reports every step on its streams. The window only listens to those streams.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumivane/platform/error.hpp"
#include "lumivane/platform/expected.hpp"
#include "lumivane/quillmoor/options.hpp"
#include "lumivane/quillmoor/settings.hpp"
#include "lumivane/quillmoor/subject.hpp"
#include "lumivane/service/updates_manager.hpp"

namespace lumivane::platform::fetcher {

class state {
 public:
  enum action_kind : std::int32_t { start = 1, finished = 2, failed = 3 };
  enum action_type : std::int32_t {
    login_action = 1,
    check_films = 2,
    check_prints = 3,
    check_cameras = 4,
    fetch_films_action = 5,
    fetch_prints_action = 6,
    fetch_cameras_action = 7,
    verify_films = 8,
    verify_prints = 9,
    verify_cameras = 10,
  };

  /// `value`: the count a `finished` check or verification and a `start` of a verification
  /// carry; for the `failed` verification that ends a category, how many of its items failed.
  struct action_t {
    std::int32_t kind = 0;
    std::int32_t type = 0;
    std::size_t value = 0;
  };
  struct error_t {
    std::string title;
    lumivane::Error error;
  };
  struct progress_t {
    std::size_t percent = 0;
  };
  struct profile_info_t {
    std::int32_t stage = 0;  ///< 0 work on the profile begins, 1 it has been downloaded and stored
    std::string id;
    std::string caption;
  };

  /// The process-wide state, made on first use.
  static state& instance();

  state();
  /// Stops the dispatcher, then stops the running downloads and waits for their threads; their
  /// late reports are dropped. A stopped download leaves its old profile file as it was.
  ~state();
  state(const state&) = delete;
  state& operator=(const state&) = delete;

  /// Subscribes the dispatcher; the subscription is in place when this returns.
  void run(int mask) const;
  /// Where on_container finds the service and the signing key; without them on_container
  /// reports the settings error and starts nothing.
  void set_settings(expected<quillmoor::InstallationSettings> settings) const;
  /// Builds the three update managers and starts the login.
  void on_container(const std::string& container) const;
  /// Ends the process at once with status 0.
  [[noreturn]] void quit() const;

  quillmoor::Subject<error_t> error;
  quillmoor::Subject<action_t> action;
  quillmoor::Subject<progress_t> film_progress;
  quillmoor::Subject<progress_t> print_progress;
  quillmoor::Subject<progress_t> camera_progress;
  quillmoor::Subject<profile_info_t> film_profile_info;
  quillmoor::Subject<profile_info_t> print_profile_info;
  quillmoor::Subject<profile_info_t> camera_profile_info;

  bool in_test_mode() const { return test_mode; }

 /// What tells the categories apart (internal to the steps).
  struct Category;

 private:
  template <typename Manager, typename Record>
  void check_step(Manager* manager, std::vector<Record>& to_fetch, const Category& category) const;
  template <typename Manager, typename Record>
  void fetch_step(Manager* manager, const std::vector<Record>& to_fetch, const Category& category) const;
  void verify_step(const Category& category) const;

  void on_action(std::int32_t kind, std::int32_t type, int mask) const;
  void login() const;
  /// Records what a login of `client` ended with, unless the run's login is decided already.
  void decide_login(const network::Client& client, const Error& failure) const;
  void check_update_films() const;
  void check_update_prints() const;
  void check_update_cameras() const;
  void fetch_films() const;
  void fetch_prints() const;
  void fetch_cameras() const;
  void verify_film_files() const;
  void verify_print_files() const;
  void verify_camera_files() const;

  int verify_files(const std::vector<std::string>& ids, const std::function<std::string(const std::string&)>& path,
                   const std::function<void(const std::string&)>& announce,
                   const std::function<bool(const std::string&)>& reader_check,
                   const std::function<void(std::size_t)>& progress) const;
  std::size_t stored_count(const Category& category) const;
  std::shared_ptr<platform::User> user() const;

  void post_start(std::int32_t type, std::size_t value) const;
  void post_action(const action_t& record) const;
  void post_progress(const quillmoor::Subject<progress_t>& subject, std::size_t percent) const;
  void post_profile_info(const quillmoor::Subject<profile_info_t>& subject, const profile_info_t& record) const;
  void post_error(const lumivane::Error& e) const;

  /// The run's one login, which every check goes by. Until it is decided (the login step has not
  /// ended, or ended with the code that asks for another try) a check logs in itself and decides it.
  struct LoginOutcome {
    enum Kind { undecided, signed_in, refused } kind = undecided;
    std::string token;
  };

  mutable bool test_mode = false;
  mutable LoginOutcome login_;
  /// Per category (`Category::kind`), the items that failed in this run: records of the list that
  /// could not be read, downloads that did not arrive or were not recorded, stored files that
  /// failed the verification.
  mutable std::atomic<std::size_t> failed_items_[3] = {};
  mutable std::unique_ptr<lumivane::film::UpdatesManager> film_manager;
  mutable std::unique_ptr<lumivane::print::UpdatesManager> print_manager;
  mutable std::unique_ptr<lumivane::camera::UpdatesManager> camera_manager;
  mutable std::vector<lumivane::common::profile::ProfileInfo> films_to_fetch;
  mutable std::vector<lumivane::common::profile::ProfileInfo> prints_to_fetch;
  mutable std::vector<lumivane::camera::ProfileInfo> cameras_to_fetch;

  mutable expected<quillmoor::InstallationSettings> settings_;
  mutable std::shared_ptr<platform::User> user_;
  mutable std::unique_ptr<quillmoor::EventLoopWorker> worker_;
  mutable quillmoor::Subscription dispatcher_;
};

}  // namespace lumivane::platform::fetcher
