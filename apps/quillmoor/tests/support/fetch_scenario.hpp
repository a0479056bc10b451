#pragma once
// A whole fetch run against the stand-in profile service: valid profile files for every
// category, the service scenario that offers them, and a recorder of everything the fetcher
// state posts.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumivane/quillmoor/fetcher_state.hpp"
#include "support/stand_in_service.hpp"

namespace lumivane::quillmoor_test {

using State = platform::fetcher::state;

/// "start:check_films:0" and the like.
std::string action_text(const State::action_t& a);

/// Everything one state posts, in arrival order per stream.
class Recorder {
 public:
  explicit Recorder(const State& state);

  /// Waits until `done` holds over the actions seen so far (or 60 s pass).
  bool wait(const std::function<bool(const std::vector<std::string>&)>& done);
  /// Waits until every category of the mask has ended (a failed check or an ended verify).
  bool wait_for_categories(int mask);
  /// Waits until `count` errors have been posted (or 60 s pass).
  bool wait_for_errors(std::size_t count);

  std::vector<std::string> actions() const;
  /// Actions whose type is one of `types` (names as in action_text).
  std::vector<std::string> actions_of(const std::vector<std::string>& types) const;
  std::vector<Error> errors() const;
  /// "progress:<percent>" and "info:<stage>:<id>:<caption>" of one category, in order.
  std::vector<std::string> category(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> actions_;
  std::vector<Error> errors_;
  std::map<std::string, std::vector<std::string>> categories_;
  std::vector<quillmoor::Subscription> subscriptions_;
};

/// The stand-in service offering two films, one print medium and one camera profile, all
/// served as valid profile files; `edit` may change the scenario before it is used.
class FetchScenario {
 public:
  FetchScenario();

  nlohmann::json scenario() const;
  void use(const nlohmann::json& scenario) { service_.set_scenario(scenario); }
  quillmoor::InstallationSettings settings() const;
  /// Shortens the time each service call may take, for a service that never answers.
  void set_request_timeout(std::int64_t seconds) { request_timeout_ = seconds; }
  service_test::StandInService& service() { return service_; }

  /// Adds to the scenario's film list a record `id` that lacks the required member "datetime".
  static void add_unreadable_film(nlohmann::json& scenario, const std::string& id);

  /// Starts a run of `state` over the container "quillmoor-test".
  void start(const State& state, int mask) const;

  /// Where the service finds the file it serves under /files/<name>.
  std::string served_file(const std::string& name) const { return files_.path() + "/" + name; }
  /// Absolute paths of stored profiles in the test's user folder.
  std::string film_path(const std::string& id) const;
  std::string camera_path(const std::string& id) const;
  /// The three profile databases of the test's user folder.
  std::vector<std::string> database_paths() const;

 private:
  service_test::ScopedUserLocal local_;
  service_test::TempFolder files_;
  service_test::StandInService service_;
  std::int64_t request_timeout_ = 60;
};

}  // namespace lumivane::quillmoor_test
