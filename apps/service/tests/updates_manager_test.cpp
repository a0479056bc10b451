#include "lumivane/service/updates_manager.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "lumivane/service/camera_writers.hpp"
#include "support/run_recorder.hpp"
#include "support/service_keys.hpp"
#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"

namespace lumivane::network {
namespace {

using nlohmann::json;
using namespace service_test;

constexpr const char* kContainer = "updates-test";

ServiceSettings settings_for(const std::string& url, const std::string& ca_file) {
  return {url, kContainer, application_key(), "Lumivane Film Ofx", 20, {ca_file}};
}

/// A manager that never reaches a service: only its pending rule is used.
ServiceSettings offline_settings() { return settings_for("https://127.0.0.1:1/v1/api", ""); }

// Switches test mode on through the environment for one scope. Declare it before the manager, so
// that the variable is in place while the manager is made and used.
class TestMode {
 public:
  explicit TestMode(bool on) {
    if (on) ::setenv("LUMIVANE_TEST_MODE_PROFILES", "", 1);
  }
  // Unsets the variable in either case, so no test case passes the mode on to the next.
  ~TestMode() { ::unsetenv("LUMIVANE_TEST_MODE_PROFILES"); }
};

// What the user's store holds before the check: a database row, and whether the profile's file is
// really on disk.
struct Stored {
  int revision;
  bool published;
  bool file_present;
};

// One row of the table below: the stored state, the remote record, the mode, and what the film and
// the camera manager are each expected to queue.
struct PendingCase {
  const char* name;
  std::optional<Stored> stored;
  int remote_revision;
  bool remote_published;
  bool remote_video;
  bool test_mode;
  bool film_queued;
  // The camera test replaces this value when the stored row is hidden from it.
  bool camera_queued;
  bool queued_published;  ///< when queued
};

// An item is queued when the remote revision is higher, the file is gone or the published flag has
// changed. In "withdrawn remotely" both revisions are 2, yet the item is queued with is_published
// false, which lets the withdrawal be recorded. Video must be enabled: revision 5 against a stored
// 1 is still skipped without it. Test mode treats an unpublished remote record as published. The
// managers differ on a new unpublished profile, which film queues and camera does not.
const PendingCase kPendingCases[] = {
    {"not video-enabled", Stored{1, true, false}, 5, true, false, false, false, false, false},
    {"same revision, published, file present", Stored{2, true, true}, 2, true, true, false, false, false, false},
    {"same revision, file deleted", Stored{2, true, false}, 2, true, true, false, true, true, true},
    {"stored revision higher", Stored{3, true, true}, 2, true, true, false, false, false, false},
    {"stored revision lower", Stored{1, true, true}, 2, true, true, false, true, true, true},
    {"withdrawn remotely", Stored{2, true, true}, 2, false, true, false, true, true, false},
    {"stored unpublished, unchanged", Stored{2, false, true}, 2, false, true, false, false, false, false},
    {"stored unpublished, unchanged, test mode", Stored{2, false, true}, 2, false, true, true, true, true, true},
    {"withdrawn remotely, test mode", Stored{2, true, true}, 2, false, true, true, true, true, true},
    {"new and published", std::nullopt, 1, true, true, false, true, true, true},
    {"new and unpublished", std::nullopt, 1, false, true, false, true, false, false},
    {"new and unpublished, test mode", std::nullopt, 1, false, true, true, true, true, true},
};

// Each case gets its own fixture and so an empty user folder; a row stored by one case cannot
// influence another.
class PendingRule : public ::testing::TestWithParam<PendingCase> {
 protected:
  ScopedUserLocal local_;
};

TEST_P(PendingRule, FilmManager) {
  const PendingCase& c = GetParam();
  TestMode mode(c.test_mode);
  film::UpdatesManager manager(offline_settings());
  const auto& user = *manager.get_client()->get_user();
  if (c.stored) {
    // The stored and the remote record share the id "film", which is what makes select_pending()
    // compare them.
    common::profile::ProfileInfo stored;
    stored.id = "film";
    stored.revision = c.stored->revision;
    stored.is_published = c.stored->published;
    ASSERT_FALSE(manager.get_storage().update_profile_locked(stored, true));
    // get_profile_path() is relative to the user folder, hence the prefix. Without a file here the
    // row exists but its profile counts as deleted.
    if (c.stored->file_present) write_file(user.get_user_folder() + manager.get_profile_path("film"), "profile");
  }
  common::profile::ProfileInfo remote;
  remote.id = "film";
  remote.revision = c.remote_revision;
  remote.is_published = c.remote_published;
  remote.is_video_enabled = c.remote_video;
  // Called directly with a list made by hand, so no request is sent and the unreachable address
  // does not matter.
  const auto pending = manager.select_pending({remote});
  ASSERT_EQ(pending.size(), c.film_queued ? 1u : 0u);
  if (c.film_queued) {
    EXPECT_EQ(pending[0].is_published, c.queued_published);
    // The queued record carries the remote revision, not the stored one, since that is what will
    // be downloaded.
    EXPECT_EQ(pending[0].revision, c.remote_revision);
  }
}

// Runs the same table through the camera manager, whose rows live in a storage of their own.
TEST_P(PendingRule, CameraManager) {
  const PendingCase& c = GetParam();
  TestMode mode(c.test_mode);
  camera::UpdatesManager manager(offline_settings());
  const auto& user = *manager.get_client()->get_user();
  if (c.stored) {
    camera::ProfileInfo stored;
    stored.id = "camera";
    stored.revision = c.stored->revision;
    stored.is_published = c.stored->published;
    ASSERT_FALSE(platform::camera::update_profile(*user.get_camera_storage(), stored));
    if (c.stored->file_present) write_file(platform::get_camera_profile_path(user, "camera", false), "profile");
  }
  camera::ProfileInfo remote;
  remote.id = "camera";
  remote.revision = c.remote_revision;
  remote.is_published = c.remote_published;
  remote.is_video_enabled = c.remote_video;
  const auto pending = manager.select_pending({remote});
  // A stored unpublished camera row is invisible outside test mode, so it counts as new.
  const bool hidden = c.stored && !c.stored->published && !c.test_mode;
  // With the row hidden, the item is judged as a new camera profile, which has to be published and
  // video-enabled. In this table that concerns "stored unpublished, unchanged": its remote record
  // is unpublished too, so nothing is queued.
  const bool queued = hidden ? (c.remote_published && c.remote_video) : c.camera_queued;
  ASSERT_EQ(pending.size(), queued ? 1u : 0u);
  if (queued) {
    // An item with a hidden row can be queued only if it is published remotely, so the queued
    // record must say so whatever the table holds.
    EXPECT_EQ(pending[0].is_published, hidden || c.queued_published);
  }
}

// GoogleTest accepts letters, digits and underscores in these names. "same revision, file deleted"
// becomes "same_revision__file_deleted", so two case names must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Cases, PendingRule, ::testing::ValuesIn(kPendingCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

class UpdatesManagerService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names given to file_answer() are the names of these files. "one" and "two" are film
    // packets and "cam" is a camera packet; the bytes of "one" are also kept in one_ for
    // comparison after a download.
    write_file(temp_.path() + "/one", one_);
    write_file(temp_.path() + "/two", test::usable_profile_packet("mlutAttributes", {{"nsid", "two"}}));
    write_file(temp_.path() + "/cam", test::usable_profile_packet("clutAttributes", {{"nsid", "cam"}}));
  }

  json file_answer(const char* name) { return {{"status", 200}, {"file", temp_.path() + "/" + name}}; }
  // Builds a list entry as the service sends it. Leaving out "datetime" makes the entry
  // unreadable, which one of the tests below relies on.
  json film(const std::string& id, const std::string& path, int revision) {
    return {{"id", id},         {"author", "a"},     {"caption", "Film " + id}, {"maintainer", "m"},
            {"revision", revision}, {"url", service_->url(path)}, {"file_size", 19}, {"datetime", 0},
            {"is_published", true}};
  }
  /// The service offering the camera profile "cam" of vendor "v", model "m" and format "f", its
  /// file the test's file `served`.
  json camera_scenario(const char* served) {
    // The vendor, model and format ids match the entries in the reference lists below, so the
    // stored profile can be linked to them.
    const json camera_profile = {{"id", "cam"},        {"url", service_->url("/files/cam.clut")},
                                 {"file_size", 19},   {"revision", 2},
                                 {"is_published", true}, {"vendor_id", "v"},
                                 {"model_id", "m"},   {"format_id", "f"}};
    // Answers the four calls that a camera check makes, in the order in which it makes them.
    return {{"rpc",
             {{"get-auth-token", {result_answer("token")}},
              {"set-user-info", {result_answer(true)}},
              {"get-camera-references",
               {result_answer({{"camera_vendors", json::array({{{"id", "v"}}})},
                               {"camera_models", json::array({{{"id", "m"}, {"vendor_id", "v"}}})},
                               {"camera_formats", json::array({{{"id", "f"}, {"vendor_id", "v"}}})}})}},
              {"get-camera-profile-list", {result_answer(json::array({camera_profile}))}}}},
            {"files", {{"/files/cam.clut", file_answer(served)}}}};
  }
  // The method names in the order the service received them, which shows both the sequence of
  // calls and that no other call was made.
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (auto& r : service_->rpc_requests()) out.push_back(r["method"]);
    return out;
  }

  const std::string one_ = test::usable_profile_packet("mlutAttributes", {{"nsid", "one"}});
  ScopedUserLocal local_;
  TempFolder temp_;
  // Started with an empty scenario because the profile records need its port in their addresses.
  // Each test then supplies its content with set_scenario().
  std::unique_ptr<StandInService> service_ =
      std::make_unique<StandInService>(json{{"rpc", json::object()}, {"files", json::object()}});
};

TEST_F(UpdatesManagerService, FilmCheckDownloadsAndRecords) {
  // Three profiles are listed but only two files are served, so "gone" has to fail in the middle
  // of normal work.
  service_->set_scenario(
      {{"rpc",
        {{"get-auth-token", {result_answer("token")}},
         {"get-film-profile-list", {result_answer({film("one", "/files/one.mlut", 3), film("two", "/files/two.mlut", 1),
                                                   film("gone", "/files/gone.mlut", 1)})}}}},
       {"files", {{"/files/one.mlut", file_answer("one")}, {"/files/two.mlut", file_answer("two")}}}});
  film::UpdatesManager manager(settings_for(service_->url(), service_->ca_file()));
  auto check = manager.check_updates(false);
  // The check is already settled when check_updates() returns, so the tests look at the result
  // without waiting.
  ASSERT_TRUE(check.is_resolved()) << check.rejection().to_error().message();
  ASSERT_EQ(check.value().size(), 3u);
  EXPECT_EQ(methods(), (std::vector<std::string>{"get-auth-token", "get-film-profile-list"}));

  auto update = manager.update();
  RunRecorder recorder;
  recorder.attach(update.deferred());
  // Whoever hears the end finds the run gone from the manager's running list.
  std::optional<std::size_t> running_at_end;
  recorder.at_complete = [&] { running_at_end = manager.running(); };
  // A run is counted from update() on, even before it has been started.
  EXPECT_EQ(manager.running(), 1u);
  update.start();
  ASSERT_TRUE(recorder.wait());
  // Items are handled one after another in list order. An item that fails reports an error where
  // "next" would stand, and the run still ends with "complete".
  EXPECT_EQ(recorder.order, (std::vector<std::string>{"begin:one", "next:one", "begin:two", "next:two", "begin:gone",
                                                      "error:403", "complete"}));
  // An empty optional does not equal 0, so this also fails if the complete handler was never
  // called.
  EXPECT_EQ(running_at_end, 0u);

  auto& storage = manager.get_storage();
  const auto& user = *manager.get_client()->get_user();
  auto one = storage.get_profile("one");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->revision, 3);
  // The row holds the path relative to the user folder, so the folder has to be put in front to
  // open the file.
  EXPECT_EQ(one->local_path, manager.get_profile_path("one"));
  EXPECT_EQ(one->url, service_->url("/files/one.mlut")) << "stored without the signature it was downloaded with";
  EXPECT_EQ(read_file(user.get_user_folder() + one->local_path), one_);
  // A failed download leaves neither a row nor a file behind.
  EXPECT_FALSE(storage.get_profile("gone").has_value());
  EXPECT_FALSE(std::filesystem::exists(user.get_user_folder() + manager.get_profile_path("gone")));
  EXPECT_EQ(manager.running(), 0u);

  // Everything stored is now up to date; the missing one is still wanted.
  auto again = manager.check_updates(false);
  ASSERT_TRUE(again.is_resolved());
  // "one" and "two" now have rows of the listed revision and their files, so they drop out. "gone"
  // has no row and counts as new again.
  ASSERT_EQ(again.value().size(), 1u);
  EXPECT_EQ(again.value()[0].id, "gone");
}

// Installs revision 1, then offers revision 2 in several broken forms. After all of them the row
// and the file of revision 1 must be unchanged.
TEST_F(UpdatesManagerService, AFailedUpdateKeepsTheStoredFileAndRow) {
  // Lists profile "one" at the given revision with the given answer for its file. A null answer
  // leaves the file out of the scenario, so the service has nothing to serve at that address.
  const auto offer = [this](int revision, const json& answer) {
    json files = json::object();
    if (!answer.is_null()) files["/files/one.mlut"] = answer;
    service_->set_scenario(
        {{"rpc",
          {{"get-auth-token", {result_answer("token")}},
           {"get-film-profile-list", {result_answer(json::array({film("one", "/files/one.mlut", revision)}))}}}},
         {"files", files}});
  };
  film::UpdatesManager manager(settings_for(service_->url(), service_->ca_file()));
  std::vector<Error> errors;
  // Does one check and one run, returns the order of events and leaves the run's errors in
  // `errors`, replacing those of the call before.
  const auto update = [&] {
    // Expecting exactly one pending item each time also proves that the failed attempts before did
    // not record revision 2; otherwise the list would be empty.
    EXPECT_EQ(manager.check_updates(false).value().size(), 1u);
    auto run = manager.update();
    RunRecorder recorder;
    recorder.attach(run.deferred());
    run.start();
    EXPECT_TRUE(recorder.wait());
    errors = recorder.errors;
    return recorder.order;
  };
  // The baseline that the later failures must not disturb.
  offer(1, file_answer("one"));
  ASSERT_EQ(update(), (std::vector<std::string>{"begin:one", "next:one", "complete"}));
  // Revision 2 is listed, but its file answers 404, or a page that is no profile with status 200.
  offer(2, nullptr);
  EXPECT_EQ(update(), (std::vector<std::string>{"begin:one", "error:403", "complete"}));
  // Status 200 alone is not enough: the body must read as a profile, and this one ends with code
  // 300 instead of 403.
  offer(2, {{"status", 200}, {"body", "<html>Down for maintenance</html>"}});
  EXPECT_EQ(update(), (std::vector<std::string>{"begin:one", "error:300", "complete"}));
  // Or a file that reads as a profile, but not one the film stage can use.
  const std::string lut = test::square_lut_png(2);
  // Each file parses as a packet but breaks one rule: the wrong kind of profile, no LUT, two LUTs,
  // or an image with too large a side. In the last one only the third image declares 16384, so
  // looking at the first image alone would not find it.
  const struct {
    const char* name;
    std::string file;
    const char* reason;
  } unusable[] = {
      {"camera", test::usable_profile_packet("clutAttributes", {{"nsid", "one"}}), "it holds a camera profile"},
      {"empty", test::profile_packet("mlutAttributes", {{"nsid", "one"}}, {}), "it holds 0 LUTs"},
      {"two LUTs", test::profile_packet("mlutAttributes", {{"nsid", "one"}}, {lut, lut}), "it holds 2 LUTs"},
      {"too large", test::profile_packet("mlutAttributes", {{"nsid", "one"}}, {lut, lut, test::with_declared_side(lut, 16384)}),
       "16384 x 16384 pixels is too large"},
  };
  for (const auto& served : unusable) {
    SCOPED_TRACE(served.name);
    // The same path is overwritten for each case, and the offer then points the service at it.
    write_file(temp_.path() + "/served", served.file);
    offer(2, file_answer("served"));
    EXPECT_EQ(update(), (std::vector<std::string>{"begin:one", "error:300", "complete"}));
    ASSERT_EQ(errors.size(), 1u);
    // rfind() with position 0 tests for a prefix: the message must begin with this text, and the
    // particular reason may follow anywhere after it.
    EXPECT_EQ(errors[0].message().rfind("Lumivane error: Profile one was downloaded but cannot be used: ", 0), 0u)
        << errors[0].message();
    EXPECT_NE(errors[0].message().find(served.reason), std::string::npos) << errors[0].message();
  }

  const auto stored = manager.get_storage().get_profile("one");
  ASSERT_TRUE(stored.has_value());
  // Still 1, although revision 2 was offered six times.
  EXPECT_EQ(stored->revision, 1);
  EXPECT_EQ(read_file(manager.get_client()->get_user()->get_user_folder() + stored->local_path), one_);
}

// The kind check works in the other direction too: a film packet served at a camera profile's
// address is refused.
TEST_F(UpdatesManagerService, AFilmProfileIsNoCameraProfile) {
  // The camera lists are in order; just the file behind them is the film packet "one".
  service_->set_scenario(camera_scenario("one"));
  camera::UpdatesManager manager(settings_for(service_->url(), service_->ca_file()));
  ASSERT_EQ(manager.check_updates(false).value().size(), 1u);
  auto update = manager.update();
  RunRecorder recorder;
  recorder.attach(update.deferred());
  update.start();
  ASSERT_TRUE(recorder.wait());
  EXPECT_EQ(recorder.order, (std::vector<std::string>{"begin:cam", "error:300", "complete"}));
  ASSERT_EQ(recorder.errors.size(), 1u);
  EXPECT_NE(recorder.errors[0].message().find("cannot serve as a camera profile: it holds a film or print profile"),
            std::string::npos)
      << recorder.errors[0].message();
  const auto& user = *manager.get_client()->get_user();
  // The refused download must not stay on disk, where a later check could take it for the
  // profile's file.
  EXPECT_FALSE(std::filesystem::exists(user.get_user_folder() + manager.get_profile_path("cam")));
  EXPECT_FALSE(manager.get_client()->get_user()->get_camera_storage()->get_profile("cam").has_value());
}

TEST_F(UpdatesManagerService, AFailedDatabaseWriteIsTheItemsError) {
  service_->set_scenario(
      {{"rpc",
        {{"get-auth-token", {result_answer("token")}},
         {"get-film-profile-list", {result_answer(json::array({film("one", "/files/one.mlut", 1)}))}}}},
       {"files", {{"/files/one.mlut", file_answer("one")}}}});
  film::UpdatesManager manager(settings_for(service_->url(), service_->ca_file()));
  // The check comes before the lock is taken, so the lock is met by the run alone.
  auto check = manager.check_updates(false);
  ASSERT_TRUE(check.is_resolved()) << check.rejection().to_error().message();
  ASSERT_EQ(check.value().size(), 1u);

  // Another process holds the film database's write lock for the whole run.
  sqlite3* other = nullptr;
  // A second connection has locks of its own, so within one program it stands for another process.
  ASSERT_EQ(sqlite3_open(manager.get_storage().get_database_path().c_str(), &other), SQLITE_OK);
  // EXCLUSIVE takes the lock at once; a plain BEGIN would not lock anything until its first
  // statement.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto update = manager.update();
  RunRecorder recorder;
  recorder.attach(update.deferred());
  update.start();
  // The result is kept and asserted after the clean-up, because a failing ASSERT leaves the
  // function at once and would keep the database locked and the connection open.
  const bool ended = recorder.wait();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_TRUE(ended);

  // The item has begun and its download succeeded, but "next" is withheld because the row could
  // not be written. The run still completes.
  ASSERT_EQ(recorder.order, (std::vector<std::string>{"begin:one", "error:400", "complete"}));
  EXPECT_EQ(recorder.errors[0].message().rfind("Lumivane error: Profile one was downloaded but could not be recorded: ", 0),
            0u)
      << recorder.errors[0].message();
  EXPECT_FALSE(manager.get_storage().get_profile("one").has_value());
  // The file stays; the next check still wants the profile, since nothing recorded it.
  const auto& user = *manager.get_client()->get_user();
  EXPECT_EQ(read_file(user.get_user_folder() + manager.get_profile_path("one")), one_);
  // The lock has been given up by now. A file without a row does not count as installed, so the
  // item is queued again.
  EXPECT_EQ(manager.check_updates(false).value().size(), 1u);
}

// One bad entry in a list must not cost the user the good ones.
TEST_F(UpdatesManagerService, UnreadableRecordsAreReportedAndTheOthersDownloaded) {
  json incomplete = film("two", "/files/two.mlut", 1);
  // Without this member the record for "two" cannot be read, although its file is served like the
  // other one.
  incomplete.erase("datetime");
  service_->set_scenario(
      {{"rpc",
        {{"get-auth-token", {result_answer("token")}},
         {"get-print-profile-list", {result_answer({film("one", "/files/one.mlut", 1), incomplete})}}}},
       {"files", {{"/files/one.mlut", file_answer("one")}, {"/files/two.mlut", file_answer("two")}}}});
  print::UpdatesManager manager(settings_for(service_->url(), service_->ca_file()));
  std::vector<Error> unreadable;
  // The callback receives one error for each unreadable record, while the check itself still
  // resolves with the readable ones.
  auto check = manager.check_updates(false, [&](const Error& e) { unreadable.push_back(e); });
  ASSERT_TRUE(check.is_resolved());
  ASSERT_EQ(check.value().size(), 1u);
  EXPECT_EQ(check.value()[0].id, "one");
  ASSERT_EQ(unreadable.size(), 1u);
  // The message names the kind of profile and the id, so the entry can be found in the service's
  // list.
  EXPECT_NE(unreadable[0].message().find("print media profile \"two\""), std::string::npos);
}

// Follows a camera profile from the check to its stored row, including the reference lists that
// only the camera manager fetches.
TEST_F(UpdatesManagerService, CameraCheckReportsTheUserAndStoresReferences) {
  service_->set_scenario(camera_scenario("cam"));
  camera::UpdatesManager manager(settings_for(service_->url(), service_->ca_file()));
  auto check = manager.check();
  ASSERT_TRUE(check.is_resolved()) << check.rejection().to_error().message();
  // The user's information goes out before anything is listed, and the references come before the
  // profiles that refer to them.
  EXPECT_EQ(methods(), (std::vector<std::string>{"get-auth-token", "set-user-info", "get-camera-references",
                                                 "get-camera-profile-list"}));
  auto* storage = manager.get_client()->get_user()->get_camera_storage();
  ASSERT_EQ(check.value().size(), 1u);

  auto update = manager.update();
  RunRecorder recorder;
  recorder.attach(update.deferred());
  update.start();
  ASSERT_TRUE(recorder.wait());
  EXPECT_EQ(recorder.order, (std::vector<std::string>{"begin:cam", "next:cam", "complete"}));
  auto stored = storage->get_profile("cam");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->local_path, manager.get_profile_path("cam"));
  ASSERT_EQ(storage->get_vendors().size(), 1u);  // published by its stored video profile
  // The stored profile also has to appear in the list of video profiles, not just under its own
  // id.
  EXPECT_EQ(platform::camera::get_video_profiles(*storage), std::vector<std::string>{"cam"});
}

TEST_F(UpdatesManagerService, FailedStepsRejectTheCheckAndKeepThePendingList) {
  // The list method has two answers, used in turn: the first check gets the list and the second
  // gets the error.
  service_->set_scenario({{"rpc",
                           {{"get-auth-token", {result_answer("token")}},
                            {"get-print-profile-list",
                             {result_answer(json::array({film("p", "/files/p.mlut", 1)})),
                              error_answer({{"code", 17}, {"message", "list refused"}})}}}}});
  print::UpdatesManager manager(settings_for(service_->url(), service_->ca_file()));
  ASSERT_EQ(manager.check_updates(false).value().size(), 1u);
  auto failed = manager.check_updates(false);
  ASSERT_TRUE(failed.is_rejected());
  // The service's own code and text reach the caller unchanged.
  EXPECT_EQ(failed.rejection().to_error().value(), 17);
  EXPECT_EQ(failed.rejection().to_error().message(), "list refused");

  // The previous list is what the next update downloads (and fails on: the file is not served).
  auto update = manager.update();
  RunRecorder recorder;
  recorder.attach(update.deferred());
  update.start();
  ASSERT_TRUE(recorder.wait());
  // The "begin:p" entry is the proof: the rejected check did not clear the pending list from the
  // first one. The error that follows comes from the unserved file.
  EXPECT_EQ(recorder.order, (std::vector<std::string>{"begin:p", "error:403", "complete"}));
}

}  // namespace
}  // namespace lumivane::network
