#include "lumivane/quillmoor/fetcher_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "lumivane/profiles/user.hpp"
#include "lumivane/service/side_file.hpp"
#include "support/fetch_scenario.hpp"
#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"

namespace lumivane::quillmoor_test {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// The types are listed in the order a category goes through them. The first entry has to stay the
// check, because the hung-login test builds its expected actions from types[0].
const Strings kFilmTypes = {"check_films", "fetch_films", "verify_films"};
const Strings kPrintTypes = {"check_prints", "fetch_prints", "verify_prints"};
const Strings kCameraTypes = {"check_cameras", "fetch_cameras", "verify_cameras"};

/// One run from scratch: what the scenario changes and what each stream must show.
struct RunCase {
  const char* name;
  // Bits of films, prints and cameras combined: 7 enables all three, 0 none.
  int mask;
  // May be null, which leaves the standard scenario as it is.
  std::function<void(json&)> edit;
  Strings login;  ///< the login's actions and the checks' starts, in order
  Strings films;
  Strings prints;
  Strings cameras;
  // Values of the posted errors in the order they were recorded; an empty list demands a run
  // without errors.
  std::vector<int> error_codes;
};

// Actions are compared as "kind:type:count". The three check starts follow the finished login
// directly, before any check has ended, so they can be compared as one fixed prefix of the whole
// recording.
const Strings kAllCheckStarts = {"start:login:0", "finished:login:0", "start:check_cameras:0", "start:check_films:0",
                                 "start:check_prints:0"};
// The count differs by step: a finished check tells how many profiles are new, here 2, and a
// started verification how many are stored. On a second run with nothing new the same stream reads
// finished:check_films:0 but still start:verify_films:2.
const Strings kFilmsFetched = {"start:check_films:0",   "finished:check_films:2", "start:fetch_films:0",
                               "finished:fetch_films:0", "start:verify_films:2",  "finished:verify_films:2"};
const Strings kPrintsFetched = {"start:check_prints:0",   "finished:check_prints:1", "start:fetch_prints:0",
                                "finished:fetch_prints:0", "start:verify_prints:1",  "finished:verify_prints:1"};
const Strings kCamerasFetched = {"start:check_cameras:0",   "finished:check_cameras:1", "start:fetch_cameras:0",
                                 "finished:fetch_cameras:0", "start:verify_cameras:1",  "finished:verify_cameras:1"};

// Each row lists the mask, the scenario edit, the expected prefix of the recording, the film,
// print and camera actions, and the error codes. A category outside the mask expects an empty
// list, so an action posted for it fails the row.
const RunCase kRunCases[] = {
    {"EverythingNew", 7, nullptr, kAllCheckStarts, kFilmsFetched, kPrintsFetched, kCamerasFetched, {}},
    {"FilmsOnly", films, nullptr, {"start:login:0", "finished:login:0", "start:check_films:0"}, kFilmsFetched, {}, {}, {}},
    {"NoCategory", 0, nullptr, {"start:login:0", "finished:login:0"}, {}, {}, {}, {}},
    {"LoginRefusedWithTheSilentCode", films,
     [](json& s) {
       // With this code the refusal posts no error and the login still ends finished. The token
       // placed behind it lets the film check go on, so the whole film sequence is expected and
       // the error list stays empty.
       s["rpc"]["get-auth-token"] = {service_test::error_answer({{"code", -40001}, {"message", "stale"}}),
                                     service_test::result_answer("token")};
     },
     {"start:login:0", "finished:login:0", "start:check_films:0"}, kFilmsFetched, {}, {}, {}},
    // The run's one login was refused: no check asks the service again, and only the login's
    // error is shown.
    {"LoginRefused", 7,
     [](json& s) {
       // The token behind the refusal is bait: a check that logged in again would get it and
       // finish, and its expected failed action would not match. The login posts failed and then
       // finished, and it is the finished action that lets the checks start.
       s["rpc"]["get-auth-token"] = {service_test::error_answer({{"code", 77}, {"message", "no entry"}}),
                                     service_test::result_answer("token")};
     },
     {"start:login:0", "failed:login:0", "finished:login:0", "start:check_cameras:0", "start:check_films:0",
      "start:check_prints:0"},
     {"start:check_films:0", "failed:check_films:0"}, {"start:check_prints:0", "failed:check_prints:0"},
     {"start:check_cameras:0", "failed:check_cameras:0"}, {77}},
    {"FilmCheckRejectedEndsOnlyFilms", films | prints,
     [](json& s) {
       // Just the film list is refused, so films stop after their check while prints go through
       // all three steps.
       s["rpc"]["get-film-profile-list"] = {service_test::error_answer({{"code", 31}, {"message", "list refused"}})};
     },
     {"start:login:0", "finished:login:0", "start:check_films:0", "start:check_prints:0"},
     {"start:check_films:0", "failed:check_films:0"}, kPrintsFetched, {}, {31}},
    // The readable records are fetched and verified; the category still ends failed, counting
    // the record it could not read.
    {"UnreadableRecordIsReportedAndTheOthersFetched", films,
     [](json& s) { FetchScenario::add_unreadable_film(s, "f3"); },
     {"start:login:0", "finished:login:0", "start:check_films:0"},
     {"start:check_films:0", "finished:check_films:2", "start:fetch_films:0", "finished:fetch_films:0",
      "start:verify_films:2", "failed:verify_films:1"},
     {}, {}, {604}},
    {"CheckRejectedWithAnExceptionEndsItsCategoryWithAnError", cameras,
     [](json& s) {
       // A number where the reader expects another type makes reading throw. The category ends at
       // its check with 604, the same code as for an unreadable record.
       s["rpc"]["get-camera-references"][0]["json"]["result"]["camera_vendors"][0]["id"] = 5;
     },
     {"start:login:0", "finished:login:0", "start:check_cameras:0"}, {}, {}, {"start:check_cameras:0", "failed:check_cameras:0"},
     {604}},
    {"ListThatIsNoListFailsItsCheck", films | prints,
     [](json& s) { s["rpc"]["get-film-profile-list"][0]["json"]["result"] = {{"id", "f1"}}; },
     {"start:login:0", "finished:login:0", "start:check_films:0", "start:check_prints:0"},
     {"start:check_films:0", "failed:check_films:0"}, kPrintsFetched, {}, {604}},
    // The other films are fetched and verified; the category ends failed with its one item.
    {"FailedDownloadEndsItsCategoryFailed", films,
     [](json& s) { s["files"].erase("/files/f2.mlut"); },
     {"start:login:0", "finished:login:0", "start:check_films:0"},
     {"start:check_films:0", "finished:check_films:2", "start:fetch_films:0", "failed:fetch_films:0",
      "finished:fetch_films:0", "start:verify_films:1", "failed:verify_films:1"},
     {}, {}, {403}},
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class FetcherRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(FetcherRun, PostsTheStepsOfEveryEnabledCategoryInOrder) {
  const RunCase& c = GetParam();
  FetchScenario scenario;
  json s = scenario.scenario();
  if (c.edit) c.edit(s);
  scenario.use(s);
  State state;
  // The recorder has to be attached before the start, since the expected lists begin with the very
  // first action, start:login:0.
  Recorder recorder(state);
  scenario.start(state, c.mask);
  if (c.mask == 0) {
    // With no category enabled there is no end to wait for. The test waits for the login's two
    // actions, then gives the state another 300 ms in which a wrongly started check would show up.
    ASSERT_TRUE(recorder.wait([](const Strings& seen) { return seen.size() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  } else {
    ASSERT_TRUE(recorder.wait_for_categories(c.mask));
  }

  const Strings all = recorder.actions();
  // Keeps the iterator range below inside the recording; a shorter one would make the prefix run
  // past its end.
  ASSERT_GE(all.size(), c.login.size());
  // Only the beginning is compared in global order. After the check starts, the actions of
  // different categories may interleave, so the rest is compared per category.
  EXPECT_EQ(Strings(all.begin(), all.begin() + static_cast<long>(c.login.size())), c.login);
  EXPECT_EQ(recorder.actions_of(kFilmTypes), c.films);
  EXPECT_EQ(recorder.actions_of(kPrintTypes), c.prints);
  EXPECT_EQ(recorder.actions_of(kCameraTypes), c.cameras);
  std::vector<int> codes;
  for (const auto& e : recorder.errors()) codes.push_back(e.value());
  EXPECT_EQ(codes, c.error_codes);
}

INSTANTIATE_TEST_SUITE_P(Cases, FetcherRun, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A service that never answers the login costs one time-out: every check goes by that outcome
// without asking again, and the window hears of it once.
TEST(FetcherRun, AHungLoginCostsOneTimeOut) {
  FetchScenario scenario;
  json s = scenario.scenario();
  s["rpc"]["get-auth-token"] = {{{"hold", true}}};
  scenario.use(s);
  // Shortens the time-out to one second, which is also the figure the expected error text names.
  scenario.set_request_timeout(1);
  State state;
  Recorder recorder(state);
  scenario.start(state, 7);
  ASSERT_TRUE(recorder.wait_for_categories(7));
  Strings methods;
  for (auto& request : scenario.service().rpc_requests()) methods.push_back(request["method"]);
  // One request in total proves that no check sent a login or a list request of its own after the
  // time-out.
  EXPECT_EQ(methods, Strings{"get-auth-token"});
  for (const Strings& types : {kFilmTypes, kPrintTypes, kCameraTypes}) {
    EXPECT_EQ(recorder.actions_of(types), (Strings{"start:" + types[0] + ":0", "failed:" + types[0] + ":0"}));
  }
  ASSERT_EQ(recorder.errors().size(), 1u);
  EXPECT_EQ(recorder.errors()[0].message(),
            "Lumivane error: The profile service did not answer within 1 second. Check the network connection and "
            "try again later.");
}

TEST(FetcherRun, ChecksRunOneAfterAnotherCamerasFirst) {
  FetchScenario scenario;
  State state;
  Recorder recorder(state);
  scenario.start(state, 7);
  ASSERT_TRUE(recorder.wait_for_categories(7));
  Strings checks;
  for (const auto& a : recorder.actions()) {
    // Drops the starts but keeps both finished and failed checks, so a check that failed would
    // appear in the list and break the comparison.
    if (a.find(":check_") != std::string::npos && a.rfind("start", 0) != 0) checks.push_back(a);
  }
  EXPECT_EQ(checks, (Strings{"finished:check_cameras:1", "finished:check_films:2", "finished:check_prints:1"}));
}

// The databases keep each profile's address as the service listed it: the signature it was
// downloaded with is in no row, column or page.
TEST(FetcherRun, StoredRecordsKeepNoSignature) {
  FetchScenario scenario;
  State state;
  Recorder recorder(state);
  scenario.start(state, 7);
  ASSERT_TRUE(recorder.wait_for_categories(7));
  ASSERT_TRUE(recorder.errors().empty());
  const auto downloads = scenario.service().requests();
  // Without a signed download the search below would pass for no reason, so the test first makes
  // sure that a signature was really sent.
  ASSERT_TRUE(std::any_of(downloads.begin(), downloads.end(), [](const json& r) {
    return r["kind"] == "get" && r["path"].get<std::string>().find("signature=") != std::string::npos;
  })) << "the downloads were signed";
  for (const std::string& database : scenario.database_paths()) {
    // Searches the raw bytes of the database file rather than querying it, so text left behind in
    // an unused part of a page is found too.
    EXPECT_EQ(service_test::read_file(database).find("signature="), std::string::npos) << database;
  }
  auto user = *platform::User::create("quillmoor-test", 0);
  EXPECT_EQ(user->get_film_storage()->get_profile("f1")->url, scenario.service().url("/files/f1.mlut"));
  EXPECT_EQ(user->get_camera_storage()->get_profile("c1")->url, scenario.service().url("/files/c1.clut"));
}

TEST(FetcherRun, StoresFilesWithTheirMd5AndReportsProgress) {
  FetchScenario scenario;
  State state;
  Recorder recorder(state);
  scenario.start(state, films);
  ASSERT_TRUE(recorder.wait_for_categories(films));
  for (const char* id : {"f1", "f2"}) {
    const std::string path = scenario.film_path(id);
    ASSERT_TRUE(std::filesystem::exists(path)) << id;
    // The side file holds exactly the hexadecimal digest, with no line break or file name after
    // it.
    EXPECT_EQ(service_test::read_file(network::side_file_path(path)), *network::file_md5_hex(path)) << id;
  }
  const Strings seen = recorder.category("films");
  // The download's byte progress ends with the complete handler's 100; the verification of two
  // stored films then posts 50, 100 and the closing 100.
  ASSERT_GE(seen.size(), 6u);
  // Only the last six entries are compared, because the byte progress before them depends on how
  // the downloads arrive. The size check above keeps end() - 6 within the list.
  EXPECT_EQ(Strings(seen.end() - 6, seen.end()), (Strings{"progress:100", "info:0:f1:Film One", "progress:50",
                                                          "info:0:f2:Film Two", "progress:100", "progress:100"}))
      << ::testing::PrintToString(seen);
}

TEST(FetcherRun, VerificationDeletesDamagedFilesAndRewritesStaleSideFiles) {
  FetchScenario scenario;
  {
    // The scope ends the first state before its files are altered, so the second run alone acts on
    // the damage.
    State first;
    Recorder recorder(first);
    scenario.start(first, films | cameras);
    ASSERT_TRUE(recorder.wait_for_categories(films | cameras));
    ASSERT_TRUE(recorder.errors().empty());
  }
  const std::string damaged = scenario.film_path("f1");
  const std::string stale = scenario.film_path("f2");
  const std::string camera = scenario.camera_path("c1");
  service_test::write_file(damaged, "no longer a profile");
  // The digest is still the right one, but in upper case and with a line break. Verification has
  // to restore the plain form without counting f2 as failed: the expected failed:verify_films:1 is
  // f1 alone.
  std::string upper = *network::file_md5_hex(stale);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  service_test::write_file(network::side_file_path(stale), upper + "\n");
  // A film profile where the camera profile was: it reads, but the camera stage cannot use it.
  service_test::write_file(camera, test::usable_profile_packet("mlutAttributes", {{"nsid", "c1"}}));

  State second;
  Recorder recorder(second);
  scenario.start(second, films | cameras);
  ASSERT_TRUE(recorder.wait_for_categories(films | cameras));

  // Nothing was new, so only the verification acted.
  EXPECT_EQ(recorder.actions_of(kFilmTypes),
            (Strings{"start:check_films:0", "finished:check_films:0", "start:fetch_films:0", "finished:fetch_films:0",
                     "start:verify_films:2", "failed:verify_films:1"}));
  EXPECT_FALSE(std::filesystem::exists(damaged));
  EXPECT_EQ(service_test::read_file(network::side_file_path(stale)), *network::file_md5_hex(stale));
  EXPECT_FALSE(std::filesystem::exists(camera));
  const Strings film_progress = recorder.category("films");
  // A category whose verification failed closes with 0, where a successful one closes with 100.
  EXPECT_EQ(film_progress.back(), "progress:0");

  const auto errors = recorder.errors();
  Strings messages;
  for (const auto& e : errors) messages.push_back(e.message());
  ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(messages);
  messages.clear();
  for (const auto& e : errors) {
    // Both categories report the same code, so the two errors are told apart by their text. They
    // are searched for rather than indexed, which leaves the order of the categories open.
    EXPECT_EQ(e.value(), 605);
    messages.push_back(e.message());
  }
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "Lumivane error: 1 Film Profiles could not be verified. Reopen Fetcher and try check updates "
                      "again"),
            messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "Lumivane error: 1 Camera Profiles could not be verified. Reopen Fetcher and try check "
                      "updates again"),
            messages.end());
}

TEST(FetcherRun, AnUpdateReplacesTheFileAndItsChecksumOnlyOnceItHasArrived) {
  FetchScenario scenario;
  {
    State first;
    Recorder recorder(first);
    scenario.start(first, films);
    ASSERT_TRUE(recorder.wait_for_categories(films));
  }
  const std::string file = scenario.film_path("f1");
  const std::string side = network::side_file_path(file);
  const std::string old_file = service_test::read_file(file);
  const std::string old_side = service_test::read_file(side);
  ASSERT_EQ(old_side, *network::file_md5_hex(file));

  // Revision 2 is listed, but its file answers 404, or is one the film stage cannot use (two
  // LUTs where it looks up three): the old file, its checksum and its row stay.
  const std::string served = scenario.served_file("f1.mlut");
  // Used twice in the replacement packet, which makes it well formed but one table short for the
  // film stage.
  const std::string lut = test::square_lut_png(2);
  json s;
  // The missing file comes first and the unusable one second. The scenario is built afresh in each
  // pass, so the file erased in the first pass is listed again in the second.
  for (const bool found : {false, true}) {
    SCOPED_TRACE(found ? "unusable" : "not found");
    if (found) service_test::write_file(served, test::profile_packet("mlutAttributes", {{"nsid", "f1"}}, {lut, lut}));
    s = scenario.scenario();
    s["rpc"]["get-film-profile-list"][0]["json"]["result"][0]["revision"] = 2;
    if (!found) s["files"].erase("/files/f1.mlut");
    scenario.use(s);
    State failing;
    Recorder recorder(failing);
    scenario.start(failing, films);
    ASSERT_TRUE(recorder.wait_for_categories(films));
    // Revision 2 makes f1 the one new profile. Verification still starts with 2, because the old
    // f1 stays stored beside f2, and it ends with 1 failed for the download that did not succeed.
    // A film that was never stored would lower the start count instead, as in the
    // FailedDownloadEndsItsCategoryFailed case.
    EXPECT_EQ(recorder.actions_of(kFilmTypes),
              (Strings{"start:check_films:0", "finished:check_films:1", "start:fetch_films:0", "failed:fetch_films:0",
                       "finished:fetch_films:0", "start:verify_films:2", "failed:verify_films:1"}));
    EXPECT_EQ(service_test::read_file(file), old_file);
    EXPECT_EQ(service_test::read_file(side), old_side);
  }
  auto user = platform::User::create("quillmoor-test", 0);
  // The row must still say 1: had it moved to 2 after a failed download, the next check would take
  // f1 for up to date and not fetch it again.
  EXPECT_EQ((*user)->get_film_storage()->get_profile("f1")->revision, 1);

  // Served again, with new bytes: the checksum is revoked when the new file is in place.
  const std::string new_file =
      test::usable_profile_packet("mlutAttributes", {{"nsid", "f1"}, {"nscaption", "Film One"}, {"nsrevision", "2"}});
  service_test::write_file(served, new_file);
  s = scenario.scenario();
  s["rpc"]["get-film-profile-list"][0]["json"]["result"][0]["revision"] = 2;
  scenario.use(s);
  State second;
  std::vector<bool> side_present;  // at the begin and at the end of f1's download
  auto watch = second.film_profile_info.subscribe([&](const State::profile_info_t& p) {
    // Posted on the download thread right after the begin and next handlers' work.
    if (p.id == "f1" && side_present.size() < 2) side_present.push_back(std::filesystem::exists(side));
  });
  Recorder recorder(second);
  scenario.start(second, films);
  ASSERT_TRUE(recorder.wait_for_categories(films));
  // The old checksum is still there when the download begins and gone once the new bytes are in
  // place. The side file compared below was therefore written afterwards, from the new file.
  EXPECT_EQ(side_present, (std::vector<bool>{true, false}));
  EXPECT_EQ(service_test::read_file(file), new_file);
  EXPECT_EQ(service_test::read_file(side), *network::file_md5_hex(file));
  EXPECT_EQ((*user)->get_film_storage()->get_profile("f1")->revision, 2);
}

TEST(FetcherRun, VerificationDeletesNothingOutsideTheCategorysProfileFolder) {
  FetchScenario scenario;
  json s = scenario.scenario();
  // An empty list leaves nothing to fetch, so the verification sees just the rows the test writes
  // itself.
  s["rpc"]["get-film-profile-list"][0]["json"]["result"] = json::array();
  // The list is held back until the database has been damaged.
  const std::string released = scenario.served_file("list-released");
  // Withholds the answer until the file of this path exists, which gives the test a fixed point
  // between the opening of the stores and the verification.
  s["rpc"]["get-film-profile-list"][0]["after"] = released;
  scenario.use(s);
  State state;
  Recorder recorder(state);
  scenario.start(state, films);

  // Damaged rows that name files of the container outside the film profiles, written after the
  // program opened its stores (which drop such rows when they open).
  auto user = *platform::User::create("quillmoor-test", 0);
  const std::string folder = user->get_user_folder();
  // Paths relative to the user folder. The last begins like a film path but climbs out again:
  // /LUTs/film/../../secrets comes down to /secrets, so comparing prefixes alone would accept it.
  const std::pair<const char*, const char*> rows[] = {
      {"preferences", "/preferences.json"}, {"print", "/LUTs/print/1.mlut"}, {"up", "/LUTs/film/../../secrets"}};
  for (const auto& [id, local] : rows) {
    common::profile::ProfileInfo row;
    row.id = id;
    row.caption = id;
    row.revision = 1;
    row.is_published = true;
    row.local_path = local;
    // The call gives back an error if there is one, so false means the row was written.
    ASSERT_FALSE(user->get_film_storage()->update_profile_locked(row, true));
  }
  service_test::write_file(folder + "/LUTs/print/1.mlut", "not a film profile");
  // Creating the file releases the list, and the run goes on to verify the damaged rows.
  service_test::write_file(released, "");

  ASSERT_TRUE(recorder.wait_for_categories(films));
  // All three rows count as failed although their files are left where they are.
  EXPECT_EQ(recorder.actions_of({"verify_films"}), (Strings{"start:verify_films:3", "failed:verify_films:3"}));
  EXPECT_EQ(service_test::read_file(folder + "/LUTs/print/1.mlut"), "not a film profile");
  EXPECT_TRUE(std::filesystem::exists(folder + "/preferences.json"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/secrets"));
}

TEST(FetcherRun, VerifyFailureIsReportedInEachCategorysOrder) {
  // Cameras post the failed action before the error, films and print media after it.
  FetchScenario scenario;
  {
    State first;
    Recorder recorder(first);
    scenario.start(first, films | cameras);
    ASSERT_TRUE(recorder.wait_for_categories(films | cameras));
  }
  service_test::write_file(scenario.film_path("f1"), "x");
  service_test::write_file(scenario.camera_path("c1"), "x");
  // One category per run, so the recorded order cannot mix the entries of two.
  for (int mask : {int(films), int(cameras)}) {
    State state;
    Strings order;
    // The listeners can be called from the state's own threads, so the order is written and read
    // under this lock.
    std::mutex mutex;
    auto on_action = state.action.subscribe([&](const State::action_t& a) {
      if (a.kind == State::failed) {
        std::lock_guard lock(mutex);
        order.push_back("failed");
      }
    });
    auto on_error = state.error.subscribe([&](const State::error_t&) {
      std::lock_guard lock(mutex);
      order.push_back("error");
    });
    Recorder recorder(state);
    scenario.start(state, mask);
    ASSERT_TRUE(recorder.wait_for_categories(mask));
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, mask == cameras ? (Strings{"failed", "error"}) : (Strings{"error", "failed"})) << mask;
  }
}

TEST(FetcherRun, CaptionsCarryTheIdInTestModeWhereTheCategoryAsks) {
  ::setenv("LUMIVANE_TEST_MODE_PROFILES", "", 1);
  FetchScenario scenario;
  State state;
  Recorder recorder(state);
  scenario.start(state, 7);
  // Stored instead of asserted at once: a failing assertion returns from the test and would leave
  // the variable set for the tests after it.
  const bool ended = recorder.wait_for_categories(7);
  ::unsetenv("LUMIVANE_TEST_MODE_PROFILES");
  ASSERT_TRUE(ended);
  const auto infos = [&](const std::string& name) {
    Strings out;
    for (const auto& s : recorder.category(name)) {
      if (s.rfind("info:", 0) == 0) out.push_back(s);
    }
    return out;
  };
  // Two entries come from the download and the third from the verification. Cameras carry the id
  // in all three, prints in none.
  EXPECT_EQ(infos("cameras"), (Strings{"info:0:c1:Camera One (c1)", "info:1:c1:Camera One (c1)",
                                       "info:0:c1:Camera One (c1)"}));
  EXPECT_EQ(infos("prints"), (Strings{"info:0:p1:Print One", "info:1:p1:Print One", "info:0:p1:Print One"}));
  const Strings film = infos("films");
  // Two films with three entries each: indices 0 to 3 belong to the downloads, 4 and 5 to the
  // verification. Films carry the id while downloading but not while being verified, hence the
  // different captions at 0 and 4.
  ASSERT_EQ(film.size(), 6u);
  EXPECT_EQ(film[0], "info:0:f1:Film One (f1)");
  EXPECT_EQ(film[4], "info:0:f1:Film One");
}

TEST(FetcherState, LoginWithoutManagersReportsAndStartsNothing) {
  State state;
  Recorder recorder(state);
  // Stands in for settings that could not be loaded. The error is kept until the container is
  // known, then posted with its own text, and no login is started.
  state.set_settings(make_unexpected(kNotFound, "The installation setting \"application_key\" is missing"));
  state.run(7);
  state.on_container("quillmoor-test");
  // Nothing is expected to happen, so there is no event to wait for; the pause gives a wrongly
  // started login time to appear.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(recorder.actions().empty());
  ASSERT_EQ(recorder.errors().size(), 1u);
  EXPECT_EQ(recorder.errors()[0].message(), "The installation setting \"application_key\" is missing");

  // A login started anyway finds no managers; the login step reports it from the worker thread.
  state.action.on_next({State::start, State::login_action, 0});
  ASSERT_TRUE(recorder.wait_for_errors(2));
  EXPECT_EQ(recorder.actions(), Strings{"start:login:0"});
  ASSERT_EQ(recorder.errors().size(), 2u);
  EXPECT_EQ(recorder.errors()[1].value(), 500);
  EXPECT_EQ(recorder.errors()[1].message(), "Update manager has been failed");
}

// A step that throws on the worker thread (here a listener of the error stream, once) is
// reported and marked failed, and the worker goes on with the next step.
TEST(FetcherState, AStepThatThrowsIsReportedAsFailedAndTheNextStepRuns) {
  State state;
  Recorder recorder(state);
  bool thrown = false;
  const auto listener = state.error.subscribe([&thrown](const State::error_t&) {
    // std::exchange returns the old value, so the first error throws and later ones pass through
    // quietly.
    if (!std::exchange(thrown, true)) throw std::runtime_error("the window is gone");
  });
  // No settings were given, so the login step finds no managers and posts error 500. That post
  // reaches the throwing listener on the worker thread.
  state.run(7);
  state.action.on_next({State::start, State::login_action, 0});
  ASSERT_TRUE(recorder.wait([](const Strings& actions) { return actions.size() >= 2; }));
  EXPECT_EQ(recorder.actions(), (Strings{"start:login:0", "failed:login:0"}));
  // The recorder subscribed first and so has the 500 before the listener throws. The exception
  // then comes back as a second error, 400, with the exception's own text.
  ASSERT_EQ(recorder.errors().size(), 2u);
  EXPECT_EQ(recorder.errors()[0].value(), 500);
  EXPECT_EQ(recorder.errors()[1].value(), 400);
  EXPECT_EQ(recorder.errors()[1].message(), "the window is gone");

  // The same step again, this time without a throw: a third error can arrive only if the worker
  // thread outlived the exception.
  state.action.on_next({State::start, State::login_action, 0});
  ASSERT_TRUE(recorder.wait_for_errors(3));
  EXPECT_EQ(recorder.errors()[2].value(), 500);
}

TEST(FetcherState, DispatcherIgnoresEverythingButStartsAndTheFinishedLogin) {
  State state;
  Recorder recorder(state);
  state.run(7);
  // Every kind but start, including the values 0 and 4, is posted for types 2 to 11. The starts
  // further down use 0 and 11, which belong to no step.
  for (std::int32_t kind : {int(State::finished), int(State::failed), 0, 4}) {
    for (std::int32_t type = 2; type <= 11; ++type) state.action.on_next({kind, type, 0});
  }
  state.action.on_next({State::start, 0, 0});
  state.action.on_next({State::start, 11, 0});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // 4 kinds times 10 types plus the 2 starts make 42, exactly what the test posted. One more would
  // mean that the dispatcher had started a step.
  EXPECT_EQ(recorder.actions().size(), 4u * 10u + 2u);
  EXPECT_TRUE(recorder.errors().empty());
}

}  // namespace
}  // namespace lumivane::quillmoor_test
