/*
 * Finds out which profiles of a category need downloading, fetches them and records them in the
 * local database. A check logs in, requests the remote list and stores the selection in pending_;
 * update() then downloads what pending_ holds, so it depends on an earlier check. The shared base
 * starts the download and passes its events on, while each category supplies its storage, paths
 * and the function that records an item. That function runs on the download thread under
 * update_lock_ and finds its full record in pending_.
 */
#include "lumivane/service/updates_manager.hpp"

#include <cstdlib>
#include <map>

#include "lumivane/platform/utf8.hpp"
#include "lumivane/service/camera_writers.hpp"

namespace lumivane::network {

namespace {

constexpr int kMinimumDbVersion = 180;

/// The pending rule shared by the categories. `lookup` finds the stored record, `file_path`
/// gives the absolute profile file; `queue_unpublished_new` queues a new unpublished profile.
template <typename Record, typename Lookup, typename FilePath>
std::vector<Record> pending_rule(const std::vector<Record>& remote, bool test_mode, bool queue_unpublished_new,
                                 Lookup lookup, FilePath file_path) {
  std::vector<Record> pending;
  for (Record p : remote) {
    if (!p.is_video_enabled) continue;
    auto stored = lookup(p.id);
    if (stored) {
      // The database knows the profile but its file is gone or unreadable: it is queued whatever
      // its revision, with the remote published flag untouched.
      if (!platform::is_accessible(file_path(p.id), platform::kFileReadable)) {
        pending.push_back(p);
        continue;
      }
      bool flag;
      // A newer revision or a changed published flag in either direction queues the profile.
      // Stored revision 3, published, against remote revision 4, unpublished, is queued and stays
      // unpublished outside test mode.
      if (stored->revision < p.revision || stored->is_published != p.is_published) {
        flag = p.is_published;
      } else if (stored->is_published) {
        // Same revision and published on both sides: the stored profile is current.
        continue;
      } else if (test_mode) {
        // An unchanged unpublished profile is queued again on each check in test mode; the line
        // below the branches then marks it published.
        flag = false;
      } else {
        continue;
      }
      p.is_published = flag || test_mode;
      pending.push_back(p);
    } else if (p.is_published || test_mode) {
      // For a published profile this changes nothing; in test mode it makes a new unpublished one
      // count as published.
      p.is_published = true;
      pending.push_back(p);
    } else if (queue_unpublished_new) {
      // Queued with is_published still false, so the record says that the profile is unpublished.
      pending.push_back(p);
    }
  }
  return pending;
}

}  // namespace

ProfilesManager::ProfilesManager(const ServiceSettings& s)
    : client_(std::make_shared<Client>(s.url, s.container, s.application_key, s.client_name,
                                       /*use_previous_identity=*/false, s.timeout, s.tls)),
      fetcher_(std::make_shared<Fetcher>(s.container, s.timeout, s.tls)) {}

ProfilesManager::~ProfilesManager() = default;

// Only the presence of the variable counts: set to 0 or to nothing, it still turns test mode on.
// The managers read it once, when they are constructed.
bool ProfilesManager::test_mode_from_environment() { return std::getenv("LUMIVANE_TEST_MODE_PROFILES") != nullptr; }

// Prepares a download and ties its events to a ProfileDeferred of its own, which the caller
// listens to. `path` gives a file relative to the user folder, and `record` stores a finished
// item: true when recorded, false when the item is not known, an error when storing failed.
ProfilesManager::Update ProfilesManager::start_update(std::vector<ProfileInfoProtocol> items, std::string folder,
                                                      std::function<std::string(const std::string&)> path,
                                                      ProfileCategory category, RecordFunction record) {
  Update update;
  update.deferred_ = std::make_shared<ProfileDeferred>();
  running_updates_.add(update.deferred_);
  auto list = std::make_shared<std::vector<ProfileInfoProtocol>>(std::move(items));
  // A file the category's stage cannot use (an error page served with status 200, a profile of
  // another kind, one short of its LUTs) would only be deleted by the verification, taking the
  // good profile with it: it never replaces one.
  const auto check = [category](const ProfileInfoProtocol& item, const std::string& file) {
    // `file` is the temporary download, not the final path: the fetcher calls this before it
    // renames the file. An Error that tests false means the profile is accepted.
    const Error refused = check_profile_file(file, category);
    if (!refused) return refused;
    return Error(kNotSupportedFormat, error_format("Profile %s was downloaded but cannot be used: %s",
                                                   item.id.c_str(), error_reason(refused).c_str()));
  };
  // Nothing is transferred until the run is started, so the handlers attached below miss no event.
  update.run_ = fetcher_->download(list, [folder] { return folder; }, std::move(path), check);
  std::weak_ptr<ProfileDeferred> weak = update.deferred_;
  // The handlers use this raw pointer; the completion handler holds the owning one and so keeps
  // the object alive for them.
  ProfileDeferred* out = update.deferred_.get();
  update.run_.deferred()
      .on_progress([out](std::size_t a, std::size_t b, std::size_t c, std::size_t d) { out->emit_progress(a, b, c, d); })
      .on_begin([out](ProfileInfoProtocol item) { out->emit_begin(std::move(item)); })
      .on_next([this, out, record](ProfileInfoProtocol item) {
        // The signature served this download only: the database keeps the plain address.
        item.url = without_signature(item.url);
        // Recording and reporting happen under one lock, which the error handler takes too, so
        // items and errors of several updates of this manager are handled one at a time.
        std::lock_guard lock(update_lock_);
        const auto recorded = record(item);
        if (!recorded) {
          out->emit_error(Error(recorded.error().code(),
                                error_format("Profile %s was downloaded but could not be recorded: %s", item.id.c_str(),
                                             recorded.error().message().c_str())));
        } else if (*recorded) {
          out->emit_next(std::move(item));
        }
      })
      .on_error([this, out](const Error& error) {
        std::lock_guard lock(update_lock_);
        out->emit_error(error);
      })
      .on_complete([this, owned = update.deferred_] {
        // The update leaves the list of running ones through finish, which is also handed the
        // completion signal to send.
        running_updates_.finish(owned, [&] { owned->emit_complete(); });
      });
  return update;
}

}  // namespace lumivane::network

namespace lumivane::camera {

UpdatesManager::UpdatesManager(const network::ServiceSettings& settings)
    : ProfilesManager(settings), test_mode_(test_mode_from_environment()) {}

// The handlers of update() use this object and pending_, so the downloads are finished here, while
// its members still exist.
UpdatesManager::~UpdatesManager() { finish_downloads(); }

std::string UpdatesManager::get_profile_path(const std::string& id) const {
  return platform::get_camera_profile_path(*client_->get_user(), id, true);
}

// Replaces the previous selection as a whole; the caller gets a copy, and update() works from
// pending_. New unpublished camera profiles are left out unless test mode is on.
std::vector<ProfileInfo> UpdatesManager::select_pending(const std::vector<ProfileInfo>& remote) {
  auto& user = *client_->get_user();
  auto* storage = user.get_camera_storage();
  pending_ = network::pending_rule(
      remote, test_mode_, false,
      [&](const std::string& id) {
        auto found = storage->get_profile(id, network::kMinimumDbVersion);
        return found ? std::optional<ProfileInfo>(*found) : std::nullopt;
      },
      [&](const std::string& id) { return platform::get_camera_profile_path(user, id, false); });
  return pending_;
}

network::Promise<std::vector<ProfileInfo>> UpdatesManager::check() { return check_updates(true); }

network::Promise<std::vector<ProfileInfo>> UpdatesManager::check_updates(
    bool check, const network::RecordErrorHandler& unreadable) {
  auto client = client_;
  // The order matters: login first, the user's data only when `check` is set, then the references,
  // and the profile list last. A step that is rejected keeps the later ones from running, so
  // pending_ keeps its former selection.
  return client->login(check)
      .then([check](const std::shared_ptr<network::Client>& c) {
        return check ? c->set_user_info() : network::Promise<std::shared_ptr<network::Client>>::resolved(c);
      })
      .then([](const std::shared_ptr<network::Client>& c) { return c->get_camera_references(); })
      .then([client](const References& references) {
        // The references are stored before the profiles are requested, and stay stored if that
        // request fails. The client is passed on because the next step receives only this step's
        // result.
        if (Error error = platform::camera::update_references(*client->get_user()->get_camera_storage(), references)) {
          return network::Promise<std::shared_ptr<network::Client>>::rejected(error);
        }
        return network::Promise<std::shared_ptr<network::Client>>::resolved(client);
      })
      .then([&unreadable](const std::shared_ptr<network::Client>& c) { return c->get_camera_profile_list(unreadable); })
      .then([this](const std::vector<ProfileInfo>& remote) { return select_pending(remote); });
}

network::ProfilesManager::Update UpdatesManager::update() {
  // The download gets copies reduced to the protocol part; the full camera records stay in
  // pending_ for the handler below.
  std::vector<network::ProfileInfoProtocol> items = network::protocol_items(pending_);
  auto user = client_->get_user();
  return start_update(
      std::move(items), user->get_camera_profiles_folder(false),
      [this](const std::string& id) { return get_profile_path(id); }, ProfileCategory::camera,
      [this, user](const network::ProfileInfoProtocol& item) -> expected<bool> {
        for (auto& record : pending_) {
          if (record.id != item.id) continue;
          // Overwrites only the protocol part, now with the local path and the unsigned address;
          // the record's camera fields keep the values from the check.
          static_cast<network::ProfileInfoProtocol&>(record) = item;
          if (Error error = platform::camera::update_profile(*user->get_camera_storage(), record)) {
            return make_unexpected(error);
          }
          return true;
        }
        // No pending record has this id, for instance because a later check has replaced the
        // selection.
        return false;
      });
}

}  // namespace lumivane::camera

namespace lumivane::common::profile {

UpdatesManager::UpdatesManager(const network::ServiceSettings& settings)
    : ProfilesManager(settings), test_mode_(test_mode_from_environment()) {}

// As with the camera manager, the handlers reach into pending_, so downloads have to end before
// the members go.
UpdatesManager::~UpdatesManager() { finish_downloads(); }

// Works like the camera selection, but also queues new unpublished profiles. get_profile_path is
// relative here, so the user folder is put in front to test the file.
std::vector<ProfileInfo> UpdatesManager::select_pending(const std::vector<ProfileInfo>& remote) {
  auto& storage = get_storage();
  const std::string user_folder = client_->get_user()->get_user_folder();
  pending_ = network::pending_rule(
      remote, test_mode_, true,
      [&](const std::string& id) {
        auto found = storage.get_profile(id, network::kMinimumDbVersion);
        return found ? std::optional<ProfileInfo>(*found) : std::nullopt;
      },
      [&](const std::string& id) { return user_folder + get_profile_path(id); });
  return pending_;
}

network::Promise<std::vector<ProfileInfo>> UpdatesManager::check() { return check_updates(true); }

network::Promise<std::vector<ProfileInfo>> UpdatesManager::check_updates(
    bool check, const network::RecordErrorHandler& unreadable) {
  return client_->login(check)
      .then([check](const std::shared_ptr<network::Client>& c) {
        return check ? c->set_user_info() : network::Promise<std::shared_ptr<network::Client>>::resolved(c);
      })
      .then([this, &unreadable](const std::shared_ptr<network::Client>&) { return request_profile_list(unreadable); })
      .then([this](const std::vector<ProfileInfo>& remote) { return select_pending(remote); });
}

network::ProfilesManager::Update UpdatesManager::update() {
  std::vector<network::ProfileInfoProtocol> items = network::protocol_items(pending_);
  // The handlers run on the download thread, possibly while this manager is being destroyed:
  // they reach the category through values taken now, not through virtual calls.
  platform::film::ProfileStorage* storage = &get_storage();
  // The paths are worked out before `items` is moved into the call, which leaves it unusable here.
  // Each id the fetcher asks for comes from the same items, so at() finds it; the same id twice
  // leads to one path.
  std::vector<std::string> paths;
  for (const auto& item : items) paths.push_back(get_profile_path(item.id));
  std::map<std::string, std::string> path_of;
  for (std::size_t i = 0; i < items.size(); ++i) path_of[items[i].id] = paths[i];
  return start_update(
      std::move(items), get_profiles_folder(), [path_of](const std::string& id) { return path_of.at(id); },
      get_category(), [this, storage](const network::ProfileInfoProtocol& item) -> expected<bool> {
        for (auto& record : pending_) {
          if (record.id != item.id) continue;
          // Only the protocol part comes from the download; the remaining fields are those the
          // check put into pending_. The changed record is then written to the storage taken
          // above.
          static_cast<network::ProfileInfoProtocol&>(record) = item;
          if (Error error = storage->update_profile_locked(record, false)) return make_unexpected(error);
          return true;
        }
        return false;
      });
}

}  // namespace lumivane::common::profile

namespace lumivane::film {

network::Promise<std::vector<common::profile::ProfileInfo>> UpdatesManager::request_profile_list(
    const network::RecordErrorHandler& unreadable) {
  return client_->get_film_profile_list(unreadable);
}
platform::film::ProfileStorage& UpdatesManager::get_storage() { return *client_->get_user()->get_film_storage(); }
// With true the path is relative to the user folder, as the fetcher expects, since it puts that
// folder in front itself. The print version follows the same rule.
std::string UpdatesManager::get_profile_path(const std::string& id) const {
  return platform::get_film_profile_path(*client_->get_user(), id, true);
}
std::string UpdatesManager::get_profiles_folder() const { return client_->get_user()->get_film_profiles_folder(false); }

}  // namespace lumivane::film

namespace lumivane::print {

network::Promise<std::vector<common::profile::ProfileInfo>> UpdatesManager::request_profile_list(
    const network::RecordErrorHandler& unreadable) {
  return client_->get_print_profile_list(unreadable);
}
platform::film::ProfileStorage& UpdatesManager::get_storage() { return *client_->get_user()->get_print_storage(); }
std::string UpdatesManager::get_profile_path(const std::string& id) const {
  return platform::get_print_profile_path(*client_->get_user(), id, true);
}
std::string UpdatesManager::get_profiles_folder() const {
  return client_->get_user()->get_print_profiles_folder(false);
}

}  // namespace lumivane::print
