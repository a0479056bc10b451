#include "support/fetch_scenario.hpp"

#include "lumivane/platform/user.hpp"
#include "lumivane/profiles/user.hpp"
#include "support/service_keys.hpp"
#include "support/test_support.hpp"

namespace lumivane::quillmoor_test {

using nlohmann::json;

namespace {

// The program test passes this same name as --container, so film_path() and camera_path() look
// where the child process writes. Change both together.
constexpr const char* kContainer = "quillmoor-test";

// The position in the table is the type number, so the order matters: 8 gives "verify_films", and
// numbers outside 1 to 10 give "?". wait_for_categories() matches on these texts.
const char* type_name(std::int32_t type) {
  static const char* kNames[] = {"?",           "login",        "check_films",  "check_prints",
                                 "check_cameras", "fetch_films", "fetch_prints", "fetch_cameras",
                                 "verify_films", "verify_prints", "verify_cameras"};
  return type >= 1 && type <= 10 ? kNames[type] : "?";
}

const char* kind_name(std::int32_t kind) {
  static const char* kNames[] = {"?", "start", "finished", "failed"};
  return kind >= 1 && kind <= 3 ? kNames[kind] : "?";
}

// Also used for the print p1, whose packet therefore carries the caption "Film p1" while the
// service lists it as "Print One".
std::string film_file(const std::string& id) {
  return test::usable_profile_packet("mlutAttributes", {{"nsid", id}, {"nscaption", "Film " + id}});
}

std::string camera_file(const std::string& id) {
  return test::usable_profile_packet("clutAttributes", {{"nsid", id}, {"nscaption", "Camera " + id}});
}

}  // namespace

// Builds "kind:type:value"; kind 2, type 8 and value 0 give "finished:verify_films:0".
// actions_of() relies on the two colons.
std::string action_text(const State::action_t& a) {
  return std::string(kind_name(a.kind)) + ":" + type_name(a.type) + ":" + std::to_string(a.value);
}

// The callbacks capture `this`, so the recorder must stay at the same address for as long as it is
// subscribed.
Recorder::Recorder(const State& state) {
  subscriptions_.push_back(state.action.subscribe([this](const State::action_t& a) {
    std::lock_guard lock(mutex_);
    actions_.push_back(action_text(a));
    changed_.notify_all();
  }));
  subscriptions_.push_back(state.error.subscribe([this](const State::error_t& e) {
    std::lock_guard lock(mutex_);
    errors_.push_back(e.error);
    changed_.notify_all();
  }));
  // Records progress and info of one category in a single list, which keeps their order relative
  // to each other. These callbacks do not wake waiters, because the waits look only at actions and
  // errors.
  const auto watch = [this](const quillmoor::Subject<State::progress_t>& progress,
                            const quillmoor::Subject<State::profile_info_t>& info, const std::string& name) {
    // `name` is captured by value, since the callback outlives this call of `watch`.
    subscriptions_.push_back(progress.subscribe([this, name](const State::progress_t& p) {
      std::lock_guard lock(mutex_);
      categories_[name].push_back("progress:" + std::to_string(p.percent));
    }));
    subscriptions_.push_back(info.subscribe([this, name](const State::profile_info_t& p) {
      std::lock_guard lock(mutex_);
      categories_[name].push_back("info:" + std::to_string(p.stage) + ":" + p.id + ":" + p.caption);
    }));
  };
  watch(state.film_progress, state.film_profile_info, "films");
  watch(state.print_progress, state.print_profile_info, "prints");
  watch(state.camera_progress, state.camera_profile_info, "cameras");
}

// `done` runs with the mutex held, so it must judge the vector it is given and not call the
// recorder's own locking methods. It is tested before sleeping, so actions recorded earlier count.
// False means 60 seconds passed without success.
bool Recorder::wait(const std::function<bool(const std::vector<std::string>&)>& done) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done(actions_); });
}

// Waits for the end of each category whose bit is in `mask`; categories left out count as ended.
// An end is a failed check or a verify that finished or failed. Mask 3 waits for films and prints
// and ignores cameras.
bool Recorder::wait_for_categories(int mask) {
  const bool waited = wait([mask](const std::vector<std::string>& seen) {
    const auto ended = [&seen](const std::string& category) {
      for (const auto& a : seen) {
        // rfind() with position 0 tests for a prefix, so the value after the last colon does not
        // matter.
        if (a.rfind("failed:check_" + category, 0) == 0 || a.rfind("finished:verify_" + category, 0) == 0 ||
            a.rfind("failed:verify_" + category, 0) == 0) {
          return true;
        }
      }
      return false;
    };
    return (!(mask & films) || ended("films")) && (!(mask & prints) || ended("prints")) &&
           (!(mask & cameras) || ended("cameras"));
  });
  // Anything a category still posts after its end would show up now.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The pause above runs after wait() has released the mutex, so late events can still be recorded
  // during it.
  return waited;
}

// Returns a copy, so callers can walk it without the lock while events keep coming in.
std::vector<std::string> Recorder::actions() const {
  std::lock_guard lock(mutex_);
  return actions_;
}

std::vector<std::string> Recorder::actions_of(const std::vector<std::string>& types) const {
  std::vector<std::string> out;
  for (const auto& a : actions()) {
    // Takes the text between the first and the last colon. In "finished:verify_films:0" these
    // stand at 8 and 21, so 12 characters from position 9 give "verify_films".
    const std::string type = a.substr(a.find(':') + 1, a.rfind(':') - a.find(':') - 1);
    // Actions keep the order they were posted in, whatever the order of `types`. A type listed
    // twice adds its actions twice.
    for (const auto& t : types) {
      if (t == type) out.push_back(a);
    }
  }
  return out;
}

bool Recorder::wait_for_errors(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return errors_.size() >= count; });
}

std::vector<Error> Recorder::errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

// A category with no events yet, or an unknown name, gives an empty list and adds no entry to the
// map.
std::vector<std::string> Recorder::category(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = categories_.find(name);
  return it == categories_.end() ? std::vector<std::string>() : it->second;
}

// The service starts with empty tables because the real answers contain its own URLs, which need a
// service that already exists. The files are written before scenario() is called, since it reads
// their sizes.
FetchScenario::FetchScenario() : service_(json{{"rpc", json::object()}, {"files", json::object()}}) {
  service_test::write_file(files_.path() + "/f1.mlut", film_file("f1"));
  service_test::write_file(files_.path() + "/f2.mlut", film_file("f2"));
  service_test::write_file(files_.path() + "/p1.mlut", film_file("p1"));
  service_test::write_file(files_.path() + "/c1.clut", camera_file("c1"));
  use(scenario());
}

json FetchScenario::scenario() const {
  // One list entry as the service would send it. The size is measured from the file on disk, so it
  // agrees with what is served.
  const auto profile = [this](const std::string& id, const std::string& caption, const std::string& file) {
    return json{{"id", id},
                {"author", "a"},
                {"caption", caption},
                {"maintainer", "m"},
                {"revision", 1},
                {"url", service_.url("/files/" + file)},
                {"file_size", service_test::read_file(files_.path() + "/" + file).size()},
                {"datetime", 0},
                {"is_published", true}};
  };
  // The three ids below must match the vendor, model and format in the get-camera-references
  // answer.
  json camera = profile("c1", "Camera One", "c1.clut");
  camera["vendor_id"] = "v";
  camera["model_id"] = "m";
  camera["format_id"] = "f";
  const auto served = [this](const std::string& file) { return json{{"status", 200}, {"file", files_.path() + "/" + file}}; };
  // Each method maps to an array of answers, here with one element, which is why
  // add_unreadable_film() indexes with [0].
  return {{"rpc",
           {{"get-auth-token", {service_test::result_answer("token")}},
            {"get-cuid-state", {service_test::result_answer(true)}},
            {"set-user-info", {service_test::result_answer(true)}},
            {"get-camera-references",
             {service_test::result_answer({{"camera_vendors", json::array({{{"id", "v"}}})},
                                           {"camera_models", json::array({{{"id", "m"}, {"vendor_id", "v"}}})},
                                           {"camera_formats", json::array({{{"id", "f"}, {"vendor_id", "v"}}})}})}},
            {"get-camera-profile-list", {service_test::result_answer(json::array({camera}))}},
            {"get-film-profile-list",
             {service_test::result_answer(json::array({profile("f1", "Film One", "f1.mlut"),
                                                       profile("f2", "Film Two", "f2.mlut")}))}},
            {"get-print-profile-list",
             {service_test::result_answer(json::array({profile("p1", "Print One", "p1.mlut")}))}}}},
          {"files",
           {{"/files/f1.mlut", served("f1.mlut")},
            {"/files/f2.mlut", served("f2.mlut")},
            {"/files/p1.mlut", served("p1.mlut")},
            {"/files/c1.clut", served("c1.clut")}}}};
}

// The values are matched by position, so a change in the member order of InstallationSettings must
// be followed here.
quillmoor::InstallationSettings FetchScenario::settings() const {
  return {service_.url(), service_test::application_key(), "", service_.ca_file(), request_timeout_};
}

// Changes only the JSON passed in, whose film list must not be empty. The new entry copies the
// first film under another id and lacks "datetime"; everything else, its URL included, stays that
// of the first.
void FetchScenario::add_unreadable_film(json& scenario, const std::string& id) {
  json& list = scenario["rpc"]["get-film-profile-list"][0]["json"]["result"];
  // A copy and not a reference, because push_back() below may move the elements of the list.
  json unreadable = list[0];
  unreadable["id"] = id;
  unreadable.erase("datetime");
  list.push_back(unreadable);
}

// The container goes last, so the settings and the mask have already been handed over when it
// arrives.
void FetchScenario::start(const State& state, int mask) const {
  state.set_settings(settings());
  state.run(mask);
  state.on_container(kContainer);
}

// Builds a user for the same container as start() on each call, so the path is worked out afresh
// and needs no run to have taken place in this process.
std::string FetchScenario::film_path(const std::string& id) const {
  auto user = platform::UserHolder::create(kContainer, 0);
  return platform::get_film_profile_path(**user, id, false);
}

std::string FetchScenario::camera_path(const std::string& id) const {
  auto user = platform::UserHolder::create(kContainer, 0);
  return platform::get_camera_profile_path(**user, id, false);
}

// The order is cameras, films, prints, unlike the films, prints, cameras order used elsewhere
// here, so take care when indexing the result.
std::vector<std::string> FetchScenario::database_paths() const {
  auto user = platform::User::create(kContainer, 0);
  return {(*user)->get_camera_storage()->get_database_path(), (*user)->get_film_storage()->get_database_path(),
          (*user)->get_print_storage()->get_database_path()};
}

}  // namespace lumivane::quillmoor_test
