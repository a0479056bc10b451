#pragma once
// Update managers: one per profile category. A check compares the service's list with the
// category's database and files and keeps what must be downloaded; an update downloads that
// list into the LUT folder and records every downloaded profile.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lumivane/profiles/profile_needs.hpp"
#include "lumivane/service/client.hpp"
#include "lumivane/service/fetcher.hpp"

namespace lumivane::network {

using ProfileDeferred = Deferred<const ProfileInfoProtocol>;

/// What the service and the managers need to reach each other.
struct ServiceSettings {
  std::string url;              ///< the service's base URL (path "/v1/api")
  std::string container;        ///< the user container's name
  std::string application_key;  ///< Base58Check text of the application's expanded private key
  std::string client_name;
  std::int64_t timeout = 60;    ///< seconds per service call and per file
  TlsSettings tls;
};

class ProfilesManager {
 public:
  explicit ProfilesManager(const ServiceSettings& settings);
  virtual ~ProfilesManager();

  /// An update's report: attach the handlers to deferred(), then call start().
  class Update {
   public:
    ProfileDeferred& deferred() const { return *deferred_; }
    void start() { run_.start(); }

   private:
    friend class ProfilesManager;
    std::shared_ptr<ProfileDeferred> deferred_;
    Fetcher::Run run_;
  };

  const std::shared_ptr<Client>& get_client() const noexcept { return client_; }
  /// Updates whose run has not completed.
  std::size_t running() const { return running_updates_.size(); }

 protected:
  /// Stores one downloaded profile in its database: true once recorded, false when no pending
  /// record has the item's id, or the failed write's Error.
  using RecordFunction = std::function<expected<bool>(const ProfileInfoProtocol&)>;

  /// Starts nothing until Update::start; a downloaded file replaces the stored one only when the
  /// category's stage can use it, and `record` then runs under the manager's lock. A file it
  /// cannot use is that item's error and leaves the stored file, its side file and its row as
  /// they were. A profile whose write fails is reported as that item's error, not as downloaded:
  /// its file stays for the next check to find it out of date.
  Update start_update(std::vector<ProfileInfoProtocol> items, std::string folder,
                      std::function<std::string(const std::string&)> path, ProfileCategory category,
                      RecordFunction record);

  static bool test_mode_from_environment();
  /// Waits for the started downloads, whose handlers use the manager; every manager calls it
  /// first in its destructor.
  void finish_downloads() { fetcher_.reset(); }

  std::shared_ptr<Client> client_;
  std::shared_ptr<Fetcher> fetcher_;
  std::mutex update_lock_;
  RunningSet<ProfileDeferred> running_updates_;
};

}  // namespace lumivane::network

namespace lumivane::camera {

class UpdatesManager : public network::ProfilesManager {
 public:
  explicit UpdatesManager(const network::ServiceSettings& settings);
  ~UpdatesManager() override;

  network::Promise<std::vector<ProfileInfo>> check();
  /// Records of the service's list that cannot be read go to `unreadable`; the rest are checked.
  network::Promise<std::vector<ProfileInfo>> check_updates(bool check,
                                                           const network::RecordErrorHandler& unreadable = {});
  Update update();

  std::string get_profile_path(const std::string& id) const;
  /// The pending rule over a remote list (exposed for the check and its tests).
  std::vector<ProfileInfo> select_pending(const std::vector<ProfileInfo>& remote);

 private:
  bool test_mode_;
  std::vector<ProfileInfo> pending_;
};

}  // namespace lumivane::camera

namespace lumivane::common::profile {

class UpdatesManager : public network::ProfilesManager {
 public:
  explicit UpdatesManager(const network::ServiceSettings& settings);
  ~UpdatesManager() override;

  network::Promise<std::vector<ProfileInfo>> check();
  /// Records of the service's list that cannot be read go to `unreadable`; the rest are checked.
  network::Promise<std::vector<ProfileInfo>> check_updates(bool check,
                                                           const network::RecordErrorHandler& unreadable = {});
  Update update();
  std::vector<ProfileInfo> select_pending(const std::vector<ProfileInfo>& remote);

  virtual network::Promise<std::vector<ProfileInfo>> request_profile_list(
      const network::RecordErrorHandler& unreadable) = 0;
  virtual platform::film::ProfileStorage& get_storage() = 0;
  virtual std::string get_profile_path(const std::string& id) const = 0;
  virtual std::string get_profiles_folder() const = 0;
  virtual ProfileCategory get_category() const = 0;

 private:
  bool test_mode_;
  std::vector<ProfileInfo> pending_;
};

}  // namespace lumivane::common::profile

namespace lumivane::film {

class UpdatesManager : public common::profile::UpdatesManager {
 public:
  using common::profile::UpdatesManager::UpdatesManager;
  network::Promise<std::vector<common::profile::ProfileInfo>> request_profile_list(
      const network::RecordErrorHandler& unreadable) override;
  platform::film::ProfileStorage& get_storage() override;
  std::string get_profile_path(const std::string& id) const override;
  std::string get_profiles_folder() const override;
  ProfileCategory get_category() const override { return ProfileCategory::film; }
};

}  // namespace lumivane::film

namespace lumivane::print {

class UpdatesManager : public common::profile::UpdatesManager {
 public:
  using common::profile::UpdatesManager::UpdatesManager;
  network::Promise<std::vector<common::profile::ProfileInfo>> request_profile_list(
      const network::RecordErrorHandler& unreadable) override;
  platform::film::ProfileStorage& get_storage() override;
  std::string get_profile_path(const std::string& id) const override;
  std::string get_profiles_folder() const override;
  ProfileCategory get_category() const override { return ProfileCategory::print; }
};

}  // namespace lumivane::print
