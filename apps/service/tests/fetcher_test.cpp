#include "lumivane/service/fetcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>

#include "lumivane/platform/user.hpp"
#include "support/run_recorder.hpp"
#include "support/stand_in_service.hpp"

namespace lumivane::network {
namespace {

using nlohmann::json;
using namespace service_test;

// The user holder and the fetchers get the same name, so the folders the tests inspect are those
// of the user the fetcher works for.
constexpr const char* kContainer = "fetcher-test";

// Query delimiters and escapes already in place pass through, a space becomes '+', and hex digits
// come out in lower case. In "%zz%4" neither '%' is followed by two hex digits, so each becomes
// "%25". A literal '+' becomes "%2b", so encoding is not repeatable: "a b" gives "a+b", and a
// second pass would give "a%2bb".
TEST(FetcherText, UrlEncodingKeepsQueries) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://h/a b", "https://h/a+b"},
      {"https://h/x?cuid=A1&signature=z9", "https://h/x?cuid=A1&signature=z9"},
      {"100%", "100%25"},
      {"%41%2f%2F", "%41%2f%2F"},  // escapes already in place are kept
      {"%zz%4", "%25zz%254"},      // a '%' that starts no escape is one
      {"\xc3\xa9", "%c3%a9"},
      {"!'()*-._~", "!'()*-._~"},
      {"#+,;@[]", "%23%2b%2c%3b%40%5b%5d"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(encode_url(text), encoded) << text;
}

// Both helpers take '/' and '\' as separators, and a name without one is returned whole by
// parent_folder. Containment is judged after "." and ".." are resolved: "/u/LUTs/film/./../../x"
// comes down to "/u/x". A shared prefix is not enough, as "filmx" shows, and the folder does not
// count as inside itself.
TEST(FetcherText, ParentFolderAndContainment) {
  EXPECT_EQ(parent_folder("/a/b/c.mlut"), "/a/b");
  EXPECT_EQ(parent_folder("C:\\a\\c.mlut"), "C:\\a");
  EXPECT_EQ(parent_folder("name"), "name");
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {
      {"/u/LUTs/film/1.mlut", true},     {"/u/LUTs/film/sub/1.mlut", true}, {"/u/LUTs/film/../print/1.mlut", false},
      {"/u/LUTs/filmx/1.mlut", false},   {"/u/LUTs/film", false},           {"/u/LUTs/film/./../../x", false},
      {"/u/LUTs/film\\..\\..\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_is_inside(c.path, "/u/LUTs/film"), c.inside) << c.path;
}

// Gives each test its own service, source files and user, so files and recorded requests do not
// carry over from one test to the next.
class FetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = temp_.path();
    write_file(files_ + "/a", std::string(100, 'a'));
    write_file(files_ + "/b", std::string(300, 'b'));
    // Each entry scripts the answer for one path. A path without an entry, such as
    // "/files/none.mlut", is how tests provoke an answer that is not a success, reported as error
    // 403. The source files are written first because the entries for a and b refer to them by
    // path.
    service_ = std::make_unique<StandInService>(
        json{{"files",
              {{"/files/a.mlut", {{"status", 200}, {"file", files_ + "/a"}}},
               {"/files/b.mlut", {{"status", 200}, {"file", files_ + "/b"}}},
               {"/files/cut.mlut", {{"status", 200}, {"body", "partial"}, {"cut", true}}},
               {"/files/stalled.mlut", {{"status", 200}, {"body", "never sent"}, {"hold", true}}},
               {"/files/huge.mlut", {{"status", 200}, {"repeat", "x"}, {"count", 200000}}},
               {"/files/huge-chunked.mlut", {{"status", 200}, {"repeat", "x"}, {"count", 200000}, {"chunked", true}}},
               {"/files/paced.mlut", {{"status", 200}, {"repeat", "p"}, {"count", 1 << 20}, {"pace", 0.2}}}}}});
    user_ = *platform::UserHolder::create(kContainer, 0);
    // Asking with false yields the folder's name without creating it; the first download test
    // depends on the folder being absent.
    folder_ = user_->get_film_profiles_folder(false);
  }

  /// An item as the client hands it on: its address signed.
  ProfileInfoProtocol item(const std::string& id, const std::string& path, std::uint64_t size) {
    ProfileInfoProtocol p;
    p.id = id;
    p.url = signed_url(service_->url(path), "Cu1d", "S1gnature");
    // This is the size the item declares, independent of what the service sends. Tests set the two
    // apart on purpose to reach the size limit.
    p.file_size = size;
    return p;
  }

  /// What messages show of an item's address: encoded, without its signature.
  static std::string shown(const ProfileInfoProtocol& item) {
    // Encoding first still lets the signature be found, because encode_url leaves '?', '&' and '='
    // alone. The check below makes every expected message also prove that the signature is gone.
    const std::string url = without_signature(encode_url(item.url));
    EXPECT_EQ(url.find("S1gnature"), std::string::npos);
    return url;
  }

  /// Runs the items to completion with the film folder and file names.
  void run(Fetcher& fetcher, ProfileItems items, RunRecorder& recorder,
           Fetcher::PathFunction path = nullptr) {
    // The default path function returns the form made with true, the same one that a finished item
    // reports as its local_path.
    if (!path) path = [this](const std::string& id) { return platform::get_film_profile_path(*user_, id, true); };
    auto handle = fetcher.download(std::move(items), [this] { return folder_; }, path);
    recorder.attach(handle.deferred());
    handle.start();
    // A fatal assertion needs a function returning void, and it leaves run() only: the calling
    // test continues with its own checks.
    ASSERT_TRUE(recorder.wait());
  }

  // The form made with false is the one the tests open on disk, unlike the form handed to the
  // fetcher.
  std::string file_of(const std::string& id) { return platform::get_film_profile_path(*user_, id, false); }

  // Members are destroyed in reverse order, so this one outlasts the user and the service, and
  // temp_ outlasts the service that reads its files.
  ScopedUserLocal local_;
  TempFolder temp_;
  std::string files_;
  std::unique_ptr<StandInService> service_;
  std::shared_ptr<platform::UserHolder> user_;
  std::string folder_;
};

TEST_F(FetcherTest, DownloadsIntoNewFoldersWithProgress) {
  ASSERT_FALSE(std::filesystem::exists(folder_));
  Fetcher fetcher(kContainer, 20, {service_->ca_file()});
  auto items = std::make_shared<std::vector<ProfileInfoProtocol>>(
      std::vector{item("a", "/files/a.mlut", 100), item("b", "/files/b.mlut", 300)});
  RunRecorder recorder;
  // Stays empty if the completion handler does not run, which a plain zero could not be told from.
  std::optional<std::size_t> running_at_end;
  // The count is taken inside the handler because after run() returns it could have dropped to
  // zero later than the announcement.
  recorder.at_complete = [&] { running_at_end = fetcher.running(); };
  run(fetcher, items, recorder);

  EXPECT_EQ(recorder.order, (std::vector<std::string>{"begin:a", "next:a", "begin:b", "next:b", "complete"}));
  EXPECT_EQ(running_at_end, 0u) << "the run leaves the running list before it announces its end";
  EXPECT_EQ(read_file(file_of("a")), std::string(100, 'a'));
  EXPECT_EQ(read_file(file_of("b")), std::string(300, 'b'));
  // The signal carries the path function's result unchanged, not the path on disk.
  EXPECT_EQ(recorder.next[0].local_path, platform::get_film_profile_path(*user_, "a", true));
  ASSERT_FALSE(recorder.progress.empty());
  for (const auto& [total, done, count, items_done] : recorder.progress) {
    EXPECT_EQ(total, 400u);
    EXPECT_EQ(count, 2u);
    // Bytes are counted across the whole run: 150 of 400 means that a's 100 are in and 50 of b's
    // have arrived, so one item is done. At exactly 100 the count is still 0, since a's last bytes
    // are reported before a is finished.
    EXPECT_EQ(items_done, done <= 100 ? 0u : 1u);
  }
  // For the same reason the last report shows 400 of 400 bytes with only one of two items done.
  EXPECT_EQ(recorder.progress.back(), (RunRecorder::Progress{400, 400, 2, 1}));
  EXPECT_EQ(fetcher.running(), 0u);
}

TEST_F(FetcherTest, FailedItemsAreRemovedAndTheRunGoesOn) {
  Fetcher fetcher(kContainer, 60, {service_->ca_file()});
  // No other item here uses this path, so any request for it seen at the end could only have come
  // from the plain HTTP address.
  auto plain_http = item("plain", "/files/a.mlut", 100);
  // Swaps the five characters of "https" for "http" and leaves host, port and query as they were.
  plain_http.url.replace(0, 5, "http");
  // The space in "none dir" makes the expected message show that addresses are reported encoded,
  // as "none+dir".
  auto items = std::make_shared<std::vector<ProfileInfoProtocol>>(std::vector{
      item("missing", "/files/none dir/x.mlut", 10), item("cut", "/files/cut.mlut", 50), plain_http,
      item("b", "/files/b.mlut", 300)});
  RunRecorder recorder;
  run(fetcher, items, recorder);

  // Error 400 stands for a failed transfer and 403 for an answer without a success status. The
  // missing file gets a 403 alone, and the cut one a 400 alone because its status 200 had already
  // arrived. The plain address is refused before any status exists, so it gets both.
  EXPECT_EQ(recorder.order,
            (std::vector<std::string>{"begin:missing", "error:403", "begin:cut", "error:400", "begin:plain",
                                      "error:400", "error:403", "begin:b", "next:b", "complete"}));
  EXPECT_EQ(recorder.errors[0].message(),
            "Lumivane error: Resource " + shown(items->at(0)) + " could not be retrieved...");
  // The transfer failures say what went wrong with which profile, and what the user can do.
  EXPECT_EQ(recorder.errors[1].message(),
            "Lumivane error: Profile \"cut\" could not be downloaded. The server broke off the connection. Check the "
            "network connection and try again later.");
  EXPECT_EQ(recorder.errors[2].message(),
            "Lumivane error: Profile \"plain\" could not be downloaded. The server is not at an https address. Contact "
            "the profile service's support.");
  for (const char* id : {"missing", "cut", "plain"}) EXPECT_FALSE(std::filesystem::exists(file_of(id))) << id;
  EXPECT_EQ(read_file(file_of("b")), std::string(300, 'b'));
  // Only the service's files were asked for: nothing went out over plain HTTP.
  for (const auto& request : service_->requests()) EXPECT_NE(request["path"], "/files/a.mlut");
}

TEST_F(FetcherTest, AFailedDownloadKeepsTheOldFileAndASuccessfulOneReplacesIt) {
  const char* ids[] = {"missing", "cut", "huge", "huge-chunked", "b"};
  // Each old file names its own id, so a file kept under the wrong name would show as well.
  for (const char* id : ids) write_file(file_of(id), std::string("old ") + id);
  Fetcher fetcher(kContainer, 60, {service_->ca_file()});
  // "huge" declares 100 bytes and sends 200000: more than the declared size and its margin,
  // whether the answer declares its length (refused before it arrives) or not (stopped on the way).
  auto items = std::make_shared<std::vector<ProfileInfoProtocol>>(std::vector{
      item("missing", "/files/none.mlut", 10), item("cut", "/files/cut.mlut", 50),
      item("huge", "/files/huge.mlut", 100), item("huge-chunked", "/files/huge-chunked.mlut", 100),
      item("b", "/files/b.mlut", 300)});
  RunRecorder recorder;
  run(fetcher, items, recorder);

  ASSERT_EQ(recorder.order, (std::vector<std::string>{"begin:missing", "error:403", "begin:cut", "error:400",
                                                      "begin:huge", "error:400", "begin:huge-chunked", "error:400",
                                                      "begin:b", "next:b", "complete"}));
  // Each of the first four items fails with exactly one error, so the same index fits both errors
  // and items; 2 and 3 are the two huge ones. Their limit is 100 + 65536 = 65636 bytes, well below
  // the 200000 sent.
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(recorder.errors[i].message(),
              "Lumivane error: Resource " + shown(items->at(i)) + " is larger than its declared size of 100 bytes");
  }
  for (const char* id : {"missing", "cut", "huge", "huge-chunked"}) {
    EXPECT_EQ(read_file(file_of(id)), std::string("old ") + id) << id;
  }
  EXPECT_EQ(read_file(file_of("b")), std::string(300, 'b'));
  // Nothing of the downloads is left beside the profiles.
  std::vector<std::string> names;
  // The listing must match the five profiles exactly, so a temporary left by either a failed or a
  // successful download fails the test. Both lists are sorted because a directory is read in no
  // fixed order.
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected;
  for (const char* id : ids) expected.push_back(std::filesystem::path(file_of(id)).filename());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// A download may take its declared size and the margin, or the fixed cap when it declares none:
// the limit itself is stored and one byte more is refused, whether the answer declares its length
// or sends chunks. An answer that declares more than the limit is refused on its declaration:
// those below declare a length but send a few bytes only, which read on would fail as a broken
// transfer, not as one too large.
TEST_F(FetcherTest, DownloadsTakeTheirLimitAndNotAByteMore) {
  constexpr std::uint64_t kDeclared = 100;
  // For 100 declared bytes the limit is 65636; a declared size of 0 means none was given and
  // selects the cap of 268435456 bytes.
  const std::uint64_t limit = download_size_limit(kDeclared);
  const std::uint64_t cap = download_size_limit(0);
  EXPECT_EQ(limit, kDeclared + 64 * 1024);
  EXPECT_EQ(cap, std::uint64_t{256} << 20);
  // The largest size a record may declare keeps a limit libcurl reads as a positive size.
  constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
  // The margin is added without passing the largest signed 64-bit value. From kLargest - 65536
  // upwards the result stays at kLargest; one byte less gives kLargest - 1, the first sum below
  // that ceiling.
  EXPECT_EQ(download_size_limit(kLargest), kLargest);
  EXPECT_EQ(download_size_limit(kLargest - 64 * 1024), kLargest);
  EXPECT_EQ(download_size_limit(kLargest - 64 * 1024 - 1), kLargest - 1);
  const auto sent = [](std::uint64_t bytes) { return json{{"status", 200}, {"repeat", "x"}, {"count", bytes}}; };
  const auto declared = [](std::uint64_t bytes) {
    return json{{"status", 200}, {"body", "a few bytes"}, {"declare", bytes}};
  };
  // Both failures raise error 400, so only the message tells too_large from broken.
  enum Outcome { stored, too_large, broken };
  struct Case {
    const char* id;
    std::uint64_t file_size;
    json answer;
    Outcome outcome;
  };
  std::vector<Case> cases = {
      {"limit", kDeclared, sent(limit), stored},
      {"past-limit", kDeclared, sent(limit + 1), too_large},
      {"limit-chunked", kDeclared, sent(limit), stored},
      {"past-limit-chunked", kDeclared, sent(limit + 1), too_large},
      {"declares-limit", kDeclared, declared(limit), broken},
      {"declares-past-limit", kDeclared, declared(limit + 1), too_large},
      {"undeclared-declares-cap", 0, declared(cap), broken},
      {"undeclared-declares-past-cap", 0, declared(cap + 1), too_large},
  };
  // These indexes mean the two rows named "-chunked"; a row inserted above them would shift the
  // setting to the wrong cases.
  cases[2].answer["chunked"] = true;
  cases[3].answer["chunked"] = true;
  json files = json::object();
  auto items = std::make_shared<std::vector<ProfileInfoProtocol>>();
  std::vector<std::string> expected_order;
  // Answers, items and expected signals are built in one pass, which keeps items->at(i) and
  // cases[i] on the same case in the checks below.
  for (const Case& c : cases) {
    files["/files/" + std::string(c.id) + ".mlut"] = c.answer;
    items->push_back(item(c.id, "/files/" + std::string(c.id) + ".mlut", c.file_size));
    expected_order.push_back(std::string("begin:") + c.id);
    expected_order.push_back(c.outcome == stored ? std::string("next:") + c.id : "error:400");
  }
  expected_order.push_back("complete");
  // The answers must be in place before the run starts, as these paths are not among those from
  // SetUp.
  service_->set_scenario({{"files", files}});
  Fetcher fetcher(kContainer, 60, {service_->ca_file()});
  RunRecorder recorder;
  run(fetcher, items, recorder);

  ASSERT_EQ(recorder.order, expected_order);
  // Advances only for failing cases, each of which raises one error, so it falls behind i by the
  // number of stored ones.
  std::size_t error = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.id);
    if (c.outcome == stored) {
      EXPECT_EQ(read_file(file_of(c.id)).size(), limit);
      continue;
    }
    EXPECT_FALSE(std::filesystem::exists(file_of(c.id)));
    const std::string message = recorder.errors.at(error++).message();
    if (c.outcome == too_large) {
      // The message quotes the item's own size even when the cap applied:
      // "undeclared-declares-past-cap" is expected to say 0 bytes.
      EXPECT_EQ(message, "Lumivane error: Resource " + without_signature(encode_url(items->at(i).url)) +
                             " is larger than its declared size of " + std::to_string(c.file_size) + " bytes");
    } else {
      // A declared length equal to the limit is accepted, so this failure must come from the body
      // ending early and not from the size check.
      EXPECT_EQ(message.find("larger than"), std::string::npos) << message;
    }
  }
}

// The service holds the answer back until the client gives up, so the time-out is what ends the
// transfer however long the machine takes to get there.
TEST_F(FetcherTest, ATransferPastTheTimeOutFailsAndKeepsTheOldFile) {
  write_file(file_of("stalled"), "old stalled");
  // The second argument is the time-out in seconds, and the message expected below repeats it in
  // the singular.
  Fetcher fetcher(kContainer, 1, {service_->ca_file()});
  RunRecorder recorder;
  auto items =
      std::make_shared<std::vector<ProfileInfoProtocol>>(std::vector{item("stalled", "/files/stalled.mlut", 10)});
  run(fetcher, items, recorder);
  // No status arrived: the time-out and then the missing answer.
  EXPECT_EQ(recorder.order, (std::vector<std::string>{"begin:stalled", "error:400", "error:403", "complete"}));
  EXPECT_EQ(recorder.errors.at(0).message(),
            "Lumivane error: Profile \"stalled\" could not be downloaded. The server did not answer within 1 second. "
            "Check the network connection and try again later.");
  EXPECT_EQ(read_file(file_of("stalled")), "old stalled");
}

// What killed downloads left anywhere in the profile folders goes when a run starts, whichever
// files the run itself fetches; a temporary that a running download holds stays.
TEST_F(FetcherTest, ARunRemovesTheTemporariesOfEndedDownloadsAndKeepsThoseInUse) {
  // The names to be removed have six characters after ".part-", as does the one in use, so only
  // the lock sets that one apart. "notes" has five and does not count as a temporary.
  const std::string abandoned[] = {
      file_of("b") + ".part-Ab3dEf",
      file_of("other") + ".part-Cd4eFg",
      platform::get_camera_profile_path(*user_, "camera", false) + ".part-Hi5jKl",
      platform::get_print_profile_path(*user_, "print", false) + ".part-Mn6oPq",
  };
  const std::string in_use = file_of("other") + ".part-InUse1";
  const std::string not_a_temporary = file_of("other") + ".part-notes";
  for (const std::string& path : abandoned) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_file(path, "half a profile");
  }
  write_file(in_use, "being written");
  write_file(not_a_temporary, "a user's file");
  // A flock lock belongs to the open file description, so it conflicts with one tried through
  // another descriptor even in the same process. That lets the test play the part of a second
  // download. Closing the descriptor after the run gives the lock up.
  const int held = ::open(in_use.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  Fetcher fetcher(kContainer, 20, {service_->ca_file()});
  RunRecorder recorder;
  run(fetcher, std::make_shared<std::vector<ProfileInfoProtocol>>(std::vector{item("b", "/files/b.mlut", 300)}),
      recorder);
  ::close(held);
  EXPECT_EQ(recorder.order, (std::vector<std::string>{"begin:b", "next:b", "complete"}));
  for (const std::string& path : abandoned) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::exists(in_use));
  EXPECT_TRUE(std::filesystem::exists(not_a_temporary));
}

TEST_F(FetcherTest, ARunDoesNotOutliveItsFetcher) {
  write_file(file_of("paced"), "old paced");
  // Held by pointer so that the test can choose the moment of destruction. TlsSettings is spelled
  // out because make_unique cannot deduce a type from bare braces.
  auto fetcher = std::make_unique<Fetcher>(kContainer, 60, TlsSettings{service_->ca_file()});
  auto items = std::make_shared<std::vector<ProfileInfoProtocol>>(
      std::vector{item("paced", "/files/paced.mlut", 1 << 20), item("b", "/files/b.mlut", 300)});
  RunRecorder recorder;
  auto handle = fetcher->download(items, [this] { return folder_; },
                                  [this](const std::string& id) { return platform::get_film_profile_path(*user_, id, true); });
  recorder.attach(handle.deferred());
  handle.start();
  {
    // Waits until bytes have arrived, so the fetcher is destroyed in the middle of a transfer. The
    // block ends before the reset because the reset waits for the run's thread, which could not
    // finish if it needed this mutex for its last signals.
    std::unique_lock lock(recorder.mutex);
    ASSERT_TRUE(recorder.done.wait_for(lock, std::chrono::seconds(30), [&] { return !recorder.progress.empty(); }));
  }
  fetcher.reset();  // stops the transfer and waits for the thread
  std::lock_guard lock(recorder.mutex);
  // Being stopped still counts as an end: completion is announced exactly once, b is not begun,
  // and the partial data does not replace the old file.
  EXPECT_EQ(recorder.completions, 1);
  EXPECT_LT(std::get<1>(recorder.progress.back()), std::size_t{1} << 20) << "the transfer was stopped, not waited out";
  EXPECT_EQ(recorder.order.front(), "begin:paced");
  EXPECT_EQ(recorder.order.back(), "complete");
  EXPECT_EQ(std::count(recorder.order.begin(), recorder.order.end(), "begin:b"), 0);
  EXPECT_EQ(read_file(file_of("paced")), "old paced");
}

TEST_F(FetcherTest, PathsOutsideTheLutFolderAreRefused) {
  Fetcher fetcher(kContainer, 20, {service_->ca_file()});
  auto items = std::make_shared<std::vector<ProfileInfoProtocol>>(
      std::vector{item("a", "/files/a.mlut", 100), item("b", "/files/b.mlut", 300)});
  RunRecorder recorder;
  // The first path resolves to "/escaped.mlut" and the second, read with '\' as a separator, to
  // "/LUTs/x.mlut"; both lie outside the film folder.
  run(fetcher, items, recorder, [](const std::string& id) {
    return id == "a" ? std::string("/LUTs/film/../../escaped.mlut") : std::string("/LUTs/film\\..\\x.mlut");
  });
  // No "begin" appears, so the path is checked before an item is announced or requested. One
  // refusal does not end the run, since b is judged as well.
  EXPECT_EQ(recorder.order, (std::vector<std::string>{"error:605", "error:605", "complete"}));
  EXPECT_FALSE(std::filesystem::exists(user_->get_user_folder() + "/../escaped.mlut"));
  EXPECT_TRUE(service_->requests().empty());
}

TEST_F(FetcherTest, EmptyAndMissingListsComplete) {
  Fetcher fetcher(kContainer, 20, {service_->ca_file()});
  RunRecorder empty;
  run(fetcher, std::make_shared<std::vector<ProfileInfoProtocol>>(), empty);
  EXPECT_EQ(empty.order, std::vector<std::string>{"complete"});

  RunRecorder missing;
  // A null list is reported as an error, while an empty one is not. Both must still complete, as
  // run() waits for that signal.
  run(fetcher, nullptr, missing);
  EXPECT_EQ(missing.order, (std::vector<std::string>{"error:400", "complete"}));
  EXPECT_EQ(missing.errors[0].message(), "Lumivane error: Null pointer");
}

// A failure thrown inside a run (here by the caller's path function) is reported, and the run
// still ends instead of taking the program down with its thread.
TEST_F(FetcherTest, AnExceptionInsideARunIsReportedAndTheRunEnds) {
  Fetcher fetcher(kContainer, 20, {service_->ca_file()});
  auto items = std::make_shared<std::vector<ProfileInfoProtocol>>(
      std::vector{item("a", "/files/a.mlut", 100), item("b", "/files/b.mlut", 300)});
  RunRecorder recorder;
  run(fetcher, items, recorder, [](const std::string&) -> std::string { throw std::runtime_error("no path"); });
  // The error appears once for two items: the exception raised for a ends the whole run and b is
  // not tried, unlike a refused path. The text is that of the exception, without the "Lumivane
  // error: " prefix.
  EXPECT_EQ(recorder.order, (std::vector<std::string>{"error:400", "complete"}));
  ASSERT_EQ(recorder.errors.size(), 1u);
  EXPECT_EQ(recorder.errors[0].message(), "no path");
  EXPECT_EQ(fetcher.running(), 0u);
}

// The count goes from 0 to 1 with error "x" and to 2 with the first completion. That completion
// drops both handlers, so error "y" and the second completion add nothing. Handlers may hold
// references, as these do to calls, and are not run again once the end is announced.
TEST(DeferredSlots, CompleteClearsTheHandlers) {
  Deferred<const ProfileInfoProtocol> deferred;
  int calls = 0;
  deferred.on_error([&](const Error&) { ++calls; }).on_complete([&] { ++calls; });
  deferred.emit_error(Error());  // success is not a failure
  deferred.emit_error(Error(kFailure, "x"));
  deferred.emit_complete();
  deferred.emit_error(Error(kFailure, "y"));
  deferred.emit_complete();
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace lumivane::network
