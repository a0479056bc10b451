/*
 * Runs a profile update as a chain of action records. A step posts a record, the dispatcher
 * subscribed in run() queues it on one worker thread, and on_action starts the step it names. A
 * finished login starts the checks of the categories in the mask; a successful check starts its
 * fetch, and the end of the fetch starts the verification. The categories share the login outcome,
 * and each keeps a count of failed items that decides how its verification ends. run() and
 * set_settings() must come before on_container(), because a record posted without a subscriber is
 * dropped.
 */
#include "lumivane/quillmoor/fetcher_state.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "lumivane/platform/utf8.hpp"
#include "lumivane/platform/log.hpp"
#include "lumivane/profiles/profile_needs.hpp"
#include "lumivane/service/camera_writers.hpp"
#include "lumivane/service/fetcher.hpp"
#include "lumivane/platform/user.hpp"
#include "lumivane/service/side_file.hpp"

namespace lumivane::platform::fetcher {

namespace {

constexpr const char* kClientName = "Lumivane Film Ofx";
// The rejection that does not refuse the login: it may stay undecided, and the checks then log in
// themselves.
constexpr int kBadTokenCode = -40001;

// Caption "Daylight" with id "f7" becomes "Daylight (f7)" when the suffix is wanted.
std::string with_suffix(const std::string& caption, const std::string& id, bool suffix) {
  return suffix ? caption + " (" + id + ")" : caption;
}

}  // namespace

/// What tells the categories apart; the steps themselves are shared.
struct state::Category {
  // The action types of the category's three steps; on_action maps the same numbers back to the
  // step functions.
  std::int32_t check;
  std::int32_t fetch;
  std::int32_t verify;
  // Pointers to members, because the category objects are static while the streams belong to a
  // state object: a step applies them to its own `this`.
  quillmoor::Subject<progress_t> state::*progress;
  quillmoor::Subject<profile_info_t> state::*info;
  // Both suffix flags take effect in test mode only.
  bool fetch_suffix;
  bool verify_suffix;
  // Must contain "%i": verify_step searches for it and puts the failure count in its place, and
  // without it the replacement would throw.
  const char* verify_failure_text;
  // Whether the failed action goes out before the error message when stored files fail the
  // verification.
  bool failed_action_first;
  // Also the index into failed_items_, so the values must stay 0 to 2.
  enum Kind { camera, film, print } kind;
};

namespace {

// These return objects with static lifetime, so the handlers of a running download can keep
// references to them after the step has returned.
const state::Category& camera_category();
const state::Category& film_category();
const state::Category& print_category();

}  // namespace

// A normal process exit runs the destructor; quit() bypasses it.
state& state::instance() {
  static state the_state;
  return the_state;
}

state::state()
    : settings_(make_unexpected(kNotFound, error_format("The installation settings have not been read"))) {}

state::~state() {
  // The order matters. Without the subscription new records no longer reach the worker, and stop()
  // waits for the step in hand, so no step is using a manager when the managers go. The worker
  // object itself lives on until the members are destroyed, because a download thread already
  // inside on_next may still post to it.
  dispatcher_.reset();
  if (worker_) worker_->stop();
  // The download threads report through this object until their managers are gone.
  camera_manager.reset();
  film_manager.reset();
  print_manager.reset();
}

void state::run(int mask) const {
  test_mode = std::getenv("LUMIVANE_TEST_MODE_PROFILES") != nullptr;
  worker_ = std::make_unique<quillmoor::EventLoopWorker>();
  quillmoor::EventLoopWorker* worker = worker_.get();
  // The handler only queues, so steps run one at a time whichever thread posts. A record posted
  // from inside a step waits until that step has returned instead of nesting in it. The record is
  // captured by value because the reference ends with the call.
  dispatcher_ = action.subscribe([this, worker, mask](const action_t& a) {
    worker->post([this, a, mask] {
      // A step that throws (a listener of its streams, say) is reported and fails, so the
      // window does not wait for it.
      try {
        on_action(a.kind, a.type, mask);
      } catch (const std::exception& e) {
        post_error(exception_error(e));
        // This record comes back through the same dispatcher, where on_action ignores failed
        // records, so it cannot loop.
        if (a.kind == start) post_action({failed, a.type, 0});
      }
    });
  });
}

void state::set_settings(expected<quillmoor::InstallationSettings> settings) const { settings_ = std::move(settings); }

void state::on_container(const std::string& container) const {
  if (!settings_) {
    post_error(settings_.error());
    return;
  }
  const network::ServiceSettings service{settings_->service_url, container, settings_->application_key, kClientName,
                                         settings_->request_timeout, network::TlsSettings{settings_->ca_file}};
  try {
    print_manager = std::make_unique<lumivane::print::UpdatesManager>(service);
    film_manager = std::make_unique<lumivane::film::UpdatesManager>(service);
    camera_manager = std::make_unique<lumivane::camera::UpdatesManager>(service);
    // Every manager's client holds the same container; the download threads read it from here
    // while the managers may already be going away.
    user_ = film_manager->get_client()->get_user();
  } catch (const std::exception& e) {
    // A refused container name or an unreadable key: login reports the missing managers.
    print_manager.reset();
    // Managers built before the exception are dropped as well, so later code finds either all
    // three or none.
    film_manager.reset();
    camera_manager.reset();
    user_.reset();
    post_error(exception_error(e));
    return;
  }
  // Posting the start instead of calling login() moves the work to the worker thread, so the
  // caller does not wait for the service.
  post_start(login_action, 0);
}

void state::quit() const {
  // _Exit runs no destructors or exit handlers and need not flush open streams, hence the explicit
  // flush. Running downloads are not waited for.
  std::fflush(nullptr);
  std::_Exit(0);
}

// Only two kinds of record move the run on: a start runs its step, and a finished login fans out
// to the checks. Finished checks and fetches need nothing here, because those steps post the next
// start themselves.
void state::on_action(std::int32_t kind, std::int32_t type, int mask) const {
  if (kind == start) {
    using Step = void (state::*)() const;
    // Indexed by action_type, so the order must match the enum: type 5, fetch_films_action, picks
    // fetch_films. The types begin at 1, which is why slot 0 is a filler; the range test below
    // keeps it from being called.
    static const Step kSteps[] = {
        nullptr,
        &state::login,
        &state::check_update_films,
        &state::check_update_prints,
        &state::check_update_cameras,
        &state::fetch_films,
        &state::fetch_prints,
        &state::fetch_cameras,
        &state::verify_film_files,
        &state::verify_print_files,
        &state::verify_camera_files,
    };
    if (type >= 1 && type <= verify_cameras) (this->*kSteps[type])();
    return;
  }
  if (kind == finished && type == login_action) {
    // The bits are tested independently: mask 5 (films 1 and cameras 4) queues the camera check,
    // then the film check. The worker runs them in this order, so the first check is also the
    // first to settle a login left undecided.
    if (mask & lumivane::cameras) post_start(check_cameras, 0);
    if (mask & lumivane::films) post_start(check_films, 0);
    if (mask & lumivane::prints) post_start(check_prints, 0);
  }
}

// Signs in through the film manager's client, reports the user and records the outcome in login_,
// which the checks read later.
void state::login() const {
  if (!film_manager || !print_manager || !camera_manager) {
    post_error(Error(kProcessFailed, "Update manager has been failed"));
    return;
  }
  // Forgets the outcome and token of an earlier login; decide_login changes nothing unless the
  // state is undecided.
  login_ = {};
  const auto client = film_manager->get_client();
  auto chain = client->login(true).then(
      [](const std::shared_ptr<network::Client>& signed_in) { return signed_in->set_user_info(); });
  chain.fail([this, client](const network::Rejection& rejection) {
    const Error e = rejection.to_error();
    // No error is posted for this code. The client may hold a token all the same, and decide_login
    // then counts it as signed in.
    if (e.value() == kBadTokenCode) return decide_login(*client, e);
    // Signing in or reporting the user failed: the service is refusing or not answering.
    login_ = {LoginOutcome::refused, {}};
    post_error(e);
    post_action({failed, login_action, 0});
  });
  chain.then([this](const std::shared_ptr<network::Client>& signed_in) {
    login_ = {LoginOutcome::signed_in, signed_in->get_access_token()};
    post_action({finished, login_action, 0});
    return 0;
  });
  // A rejected login posts finished too, so the checks still start. After a refusal each of them
  // ends at once as failed, which gives every selected category a result; after an undecided login
  // they try for themselves.
  chain.fail([this](const network::Rejection&) { post_action({finished, login_action, 0}); });
}

// The first decision stands. The token is looked at before the failure, so a check that failed
// after its client had signed in still counts as signed in. With neither a token nor a failure, or
// with the bad-token code, the login stays undecided for the next check.
void state::decide_login(const network::Client& client, const Error& failure) const {
  if (login_.kind != LoginOutcome::undecided) return;
  if (!client.get_access_token().empty()) {
    login_ = {LoginOutcome::signed_in, client.get_access_token()};
  } else if (failure && failure.value() != kBadTokenCode) {
    login_ = {LoginOutcome::refused, {}};
  }
}

// Asks the manager for the list of updates, keeps it in `to_fetch` and starts the fetch. Where the
// check fails, only the failed action is posted and the category goes no further.
template <typename Manager, typename Record>
void state::check_step(Manager* manager, std::vector<Record>& to_fetch, const Category& category) const {
  // Reset before anything can count: the check, fetch and verification of this run all add to the
  // same number, and verify_step judges the category by it.
  failed_items_[category.kind] = 0;
  if (!manager) {
    post_error(Error(kProcessFailed, "Update manager has been failed"));
    post_action({failed, category.check, 0});
    return;
  }
  if (login_.kind == LoginOutcome::refused) {
    // The login's failure has been reported once; no check waits for the service again.
    post_action({failed, category.check, 0});
    return;
  }
  const auto client = manager->get_client();
  // The login ran on the film manager's client, so its token is handed to this manager's client.
  if (login_.kind == LoginOutcome::signed_in) client->get_container().set_access_token(login_.token);
  // A record of the list that cannot be read is reported; the others are still fetched.
  auto check = manager->check_updates(false, [this, &category](const Error& e) {
    // Counted although the check goes on, so the category cannot end as complete.
    ++failed_items_[category.kind];
    post_error(e);
  });
  check.then([this, client, &to_fetch, &category](const std::vector<Record>& list) {
    // With an empty error only a token held by the client can decide the login.
    decide_login(*client, Error());
    // Stored before the start is posted, because the fetch step reads the list from this member.
    // An empty list starts the fetch as well, so the files already stored are still verified.
    to_fetch = list;
    post_action({finished, category.check, list.size()});
    post_start(category.fetch, 0);
    return 0;
  });
  check.fail([this, client, &category](const network::Rejection& rejection) {
    const Error e = rejection.to_error();
    // Settles an undecided login with this failure, so that the checks after it need not run into
    // the same refusal.
    decide_login(*client, e);
    post_error(e);
    post_action({failed, category.check, 0});
  });
}

// Downloads the listed items and hands over to the verification. The handlers below outlive this
// call, so what they need is captured by value, by shared pointer or as a static category.
template <typename Manager, typename Record>
void state::fetch_step(Manager* manager, const std::vector<Record>& to_fetch, const Category& category) const {
  // Every item of the list that was not stored by the end has failed.
  const auto complete = [this, &category, wanted = to_fetch.size()](std::size_t stored) {
    // With 5 items wanted and 3 stored, 2 are added. The comparison keeps the unsigned subtraction
    // from wrapping.
    if (stored < wanted) failed_items_[category.kind] += wanted - stored;
    post_action({finished, category.fetch, 0});
    post_progress(this->*category.progress, 100);
    // The value is the number of files in the category's store, not of those just downloaded,
    // since the verification covers them all.
    post_start(category.verify, stored_count(category));
  };
  if (to_fetch.empty() || !manager) {
    // An empty list adds no failures; a missing manager makes every listed item one. The
    // verification follows either way.
    complete(0);
    return;
  }
  const auto stored = std::make_shared<std::atomic<std::size_t>>(0);
  const auto profile_user = user();
  const auto caption_of = [this, &category](const network::ProfileInfoProtocol& p) {
    return with_suffix(p.caption, p.id, category.fetch_suffix && test_mode);
  };
  const auto path_of = [profile_user, &category](const std::string& id) -> std::string {
    switch (category.kind) {
      case Category::camera: return platform::get_camera_profile_path(*profile_user, id, false);
      case Category::film: return platform::get_film_profile_path(*profile_user, id, false);
      case Category::print: return platform::get_print_profile_path(*profile_user, id, false);
    }
    return {};
  };
  auto update = manager->update();
  // The run starts only after every handler is in place, so no report is lost.
  update.deferred()
      .on_progress([this, &category](std::size_t total, std::size_t done, std::size_t, std::size_t) {
        // The result is cut, not rounded: 3 of 8 gives 37. A total of zero counts as done.
        const float ratio = total ? static_cast<float>(done) / static_cast<float>(total) : 1.0f;
        post_progress(this->*category.progress, static_cast<std::uint64_t>(ratio * 100.0f));
      })
      .on_begin([this, &category, caption_of](const network::ProfileInfoProtocol& p) {
        post_profile_info(this->*category.info, {0, p.id, caption_of(p)});
      })
      .on_next([this, &category, caption_of, path_of, stored](const network::ProfileInfoProtocol& p) {
        ++*stored;
        // The new file has replaced the old one, whose checksum no longer holds. A download
        // that fails keeps the old file and its checksum both.
        std::remove(network::side_file_path(path_of(p.id)).c_str());
        post_profile_info(this->*category.info, {1, p.id, caption_of(p)});
      })
      .on_error([this, &category](const Error& e) {
        post_error(e);
        // failed_items_ is left alone here: `complete` works out the shortfall from the stored
        // count, and counting here too would count an item twice.
        post_action({failed, category.fetch, 0});
      })
      .on_complete([complete, stored] { complete(*stored); });
  update.start();
}

void state::check_update_films() const { check_step(film_manager.get(), films_to_fetch, film_category()); }
void state::check_update_prints() const { check_step(print_manager.get(), prints_to_fetch, print_category()); }
void state::check_update_cameras() const { check_step(camera_manager.get(), cameras_to_fetch, camera_category()); }
void state::fetch_films() const { fetch_step(film_manager.get(), films_to_fetch, film_category()); }
void state::fetch_prints() const { fetch_step(print_manager.get(), prints_to_fetch, print_category()); }
void state::fetch_cameras() const { fetch_step(camera_manager.get(), cameras_to_fetch, camera_category()); }
void state::verify_film_files() const { verify_step(film_category()); }
void state::verify_print_files() const { verify_step(print_category()); }
void state::verify_camera_files() const { verify_step(camera_category()); }

std::shared_ptr<platform::User> state::user() const { return user_; }

// The camera count comes from the same filtered list that verify_step walks, so the reported
// number matches the files checked. Without a user the count is 0.
std::size_t state::stored_count(const Category& category) const {
  const auto profile_user = user();
  if (!profile_user) return 0;
  switch (category.kind) {
    case Category::camera: return platform::camera::get_video_profiles(*profile_user->get_camera_storage()).size();
    case Category::film: return profile_user->get_film_storage()->get_profiles().size();
    case Category::print: return profile_user->get_print_storage()->get_profiles().size();
  }
  return 0;
}

namespace {

// The fields the verification needs, in one shape for the record types of all three stores.
struct StoredRecord {
  std::string id;
  std::string caption;
  std::string local_path;
};

template <typename Record>
std::optional<StoredRecord> stored_record(const expected<Record>& found) {
  if (!found) return std::nullopt;
  return StoredRecord{found->id, found->caption, found->local_path};
}

}  // namespace

// Checks every stored file of the category, not only new downloads. It supplies the category's own
// lookups to verify_files, then turns the failure count into the closing action.
void state::verify_step(const Category& category) const {
  const auto profile_user = user();
  if (!profile_user) {
    post_action({failed, category.verify, 0});
    post_error(Error(kProcessFailed, "Update manager has been failed"));
    return;
  }
  std::string cache_folder;
  std::string profiles_folder;
  switch (category.kind) {
    case Category::camera:
      cache_folder = profile_user->get_camera_cache_folder();
      profiles_folder = profile_user->get_camera_profiles_folder(false);
      break;
    case Category::film:
      cache_folder = profile_user->get_film_cache_folder();
      profiles_folder = profile_user->get_film_profiles_folder(false);
      break;
    case Category::print:
      cache_folder = profile_user->get_print_cache_folder();
      profiles_folder = profile_user->get_print_profiles_folder(false);
      break;
  }
  const std::string user_folder = profile_user->get_user_folder();
  if (const Error made = make_directories(cache_folder)) {
    post_action({failed, category.verify, 0});
    post_error(made);
  }

  const auto find = [profile_user, &category](const std::string& id) -> std::optional<StoredRecord> {
    switch (category.kind) {
      case Category::camera: return stored_record(profile_user->get_camera_storage()->get_profile(id, -1));
      case Category::film: return stored_record(profile_user->get_film_storage()->get_profile(id, -1));
      case Category::print: return stored_record(profile_user->get_print_storage()->get_profile(id, -1));
    }
    return std::nullopt;
  };
  // Turns a stored local path into a full one: folder "/u" and "\a\b" give "/u/a/b". No separator
  // is added, so one of the two parts must bring it. An unknown id or a path outside the profiles
  // folder gives an empty string, which verify_files counts as a failure. Capturing locals by
  // reference works because verify_files makes all its calls before it returns.
  const auto path = [&find, &user_folder, &profiles_folder](const std::string& id) -> std::string {
    const auto record = find(id);
    if (!record) return {};
    std::string local = record->local_path;
    for (char& c : local) {
      if (c == '\\') c = '/';
    }
    const std::string full = user_folder + local;
    // The verification deletes what fails it: never anything outside the category's profiles.
    return network::path_is_inside(full, profiles_folder) ? full : std::string();
  };
  const auto announce = [this, &find, &category](const std::string& id) {
    if (const auto record = find(id)) {
      post_profile_info(this->*category.info,
                        {0, record->id, with_suffix(record->caption, record->id, category.verify_suffix && test_mode)});
    }
  };
  const ProfileCategory serves = category.kind == Category::camera ? ProfileCategory::camera
                                 : category.kind == Category::film  ? ProfileCategory::film
                                                                    : ProfileCategory::print;
  const auto reader_check = [serves, &cache_folder](const std::string& file) -> bool {
    // The reason for a refusal goes to the log only; the caller just learns whether the file
    // passed.
    const Error refused = check_profile_file(file, serves, cache_folder);
    if (refused) LUMIVANE_LOG("verification: %s", refused.message().c_str());
    return !refused;
  };
  const auto progress = [this, &category](std::size_t percent) { post_progress(this->*category.progress, percent); };

  std::vector<std::string> ids;
  switch (category.kind) {
    case Category::camera: ids = platform::camera::get_video_profiles(*profile_user->get_camera_storage()); break;
    case Category::film: ids = profile_user->get_film_storage()->get_profiles(); break;
    case Category::print: ids = profile_user->get_print_storage()->get_profiles(); break;
  }
  const int failures = verify_files(ids, path, announce, reader_check, progress);
  // A category whose items failed anywhere in the run ends failed, with their number, so that
  // nothing shows it as complete.
  const std::size_t failed_items = failed_items_[category.kind] += static_cast<std::size_t>(failures);
  // With failures the bar falls back to 0, although verify_files may just have taken it to 100.
  progress(failed_items == 0 ? 100 : 0);
  if (failed_items == 0) {
    post_action({finished, category.verify, stored_count(category)});
    return;
  }
  // The failures all come from the check or the fetch, so there is no verification error to show
  // and the action alone carries their number.
  if (failures < 1) {
    post_action({failed, category.verify, failed_items});
    return;
  }
  std::string text = category.verify_failure_text;
  // The text names only the files that failed here, while the action carries the whole run's
  // total: one missing download and two bad files give 2 in the text and 3 in the action.
  text.replace(text.find("%i"), 2, std::to_string(failures));
  const Error e(kNotAccessible, error_format("%s", text.c_str()));
  if (category.failed_action_first) post_action({failed, category.verify, failed_items});
  post_error(e);
  if (!category.failed_action_first) post_action({failed, category.verify, failed_items});
}

// Each file has a quick way and a slow way to pass. If its MD5 equals the text in its side file,
// it passes at once; otherwise the reader check decides. A file that passes the reader check gets
// a new side file for the quick way next time, and one that fails is deleted. Returns the number
// of failures.
int state::verify_files(const std::vector<std::string>& ids, const std::function<std::string(const std::string&)>& path,
                        const std::function<void(const std::string&)>& announce,
                        const std::function<bool(const std::string&)>& reader_check,
                        const std::function<void(std::size_t)>& progress) const {
  const std::size_t count = ids.size();
  std::size_t done = 0;
  int failures = 0;
  for (const auto& id : ids) {
    const std::string file = path(id);
    announce(id);
    const std::string side = network::side_file_path(file);
    ++done;
    // `done` already includes this file, so three files report 33, 66 and 100. Inside the loop
    // `count` cannot be zero.
    const auto percent = static_cast<std::int32_t>(static_cast<float>(done) / static_cast<float>(count) * 100.0f);
    const auto hash = file.empty() ? expected<std::string>(make_unexpected(kNotFound)) : network::file_md5_hex(file);
    if (hash) {
      // A side file that is missing or cannot be opened is no failure; it only sends the file to
      // the reader check.
      std::ifstream stored(side, std::ios::binary);
      if (stored) {
        const std::string text((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
        // The whole text must match, so even a trailing newline would force the slow way. The
        // write below adds none.
        if (text == *hash) {
          progress(static_cast<std::size_t>(percent));
          continue;
        }
      }
    }
    const bool ok = !file.empty() && reader_check(file);
    progress(static_cast<std::size_t>(percent));
    if (ok) {
      std::ofstream out(side, std::ios::binary | std::ios::trunc);
      // If the file could not be hashed, the side file is left empty. That never equals a real
      // hash, so the next run checks the file in full again.
      if (out) out << (hash ? *hash : std::string());
      continue;
    }
    // Counted whether or not there is a file to delete, and whether or not the deletion works.
    ++failures;
    // An empty path: the store names no file of this category, so there is nothing to delete.
    if (!file.empty() && std::remove(file.c_str()) != 0) {
      post_error(Error(kNotAccessible, error_format("The profile file %s failed its check and could not be deleted: "
                                                    "%s. Check the permissions of its folder.",
                                                    file.c_str(), std::strerror(errno))));
    }
  }
  return failures;
}

void state::post_start(std::int32_t type, std::size_t value) const { post_action({start, type, value}); }
void state::post_action(const action_t& record) const { action.on_next(record); }
void state::post_progress(const quillmoor::Subject<progress_t>& subject, std::size_t percent) const {
  subject.on_next({percent});
}
void state::post_profile_info(const quillmoor::Subject<profile_info_t>& subject, const profile_info_t& record) const {
  subject.on_next(record);
}
void state::post_error(const Error& e) const { error.on_next({std::string(), e}); }

namespace {

// The only category that posts its failed action before the error and shows the id suffix during
// verification too. The values are positional and must follow the field order of Category.
const state::Category& camera_category() {
  static const state::Category category{
      state::check_cameras,        state::fetch_cameras_action, state::verify_cameras,
      &state::camera_progress,     &state::camera_profile_info, true,
      true,
      "%i Camera Profiles could not be verified. Reopen Fetcher and try check updates again",
      true,                        state::Category::camera};
  return category;
}

// Shows the id suffix while fetching but not while verifying.
const state::Category& film_category() {
  static const state::Category category{
      state::check_films,        state::fetch_films_action, state::verify_films,
      &state::film_progress,     &state::film_profile_info, true,
      false,
      "%i Film Profiles could not be verified. Reopen Fetcher and try check updates again",
      false,                     state::Category::film};
  return category;
}

// Never shows the id suffix, even in test mode.
const state::Category& print_category() {
  static const state::Category category{
      state::check_prints,        state::fetch_prints_action, state::verify_prints,
      &state::print_progress,     &state::print_profile_info, false,
      false,
      "%i Print Media Profiles could not be verified. Reopen Fetcher and try check updates again",
      false,                      state::Category::print};
  return category;
}

}  // namespace

}  // namespace lumivane::platform::fetcher
