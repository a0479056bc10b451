#include "lumivane/service/fetcher.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "lumivane/platform/user.hpp"
#include "support/run_recorder.hpp"
#include "support/stand_in_service.hpp"

namespace lumivane::network {
namespace {

using nlohmann::json;
using namespace service_test;

constexpr const char* kContainer = "fetcher-test";

TEST(FetcherText, UrlEncodingKeepsQueries) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://h/a b", "https://h/a+b"},
      {"https://h/x?cuid=A1&signature=z9", "https://h/x?cuid=A1&signature=z9"},
      {"100%", "100%25"},
      {"\xc3\xa9", "%c3%a9"},
      {"!'()*-._~", "!'()*-._~"},
      {"#+,;@[]", "%23%2b%2c%3b%40%5b%5d"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(encode_url(text), encoded) << text;
}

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

class FetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = temp_.path();
    write_file(files_ + "/a", std::string(100, 'a'));
    write_file(files_ + "/b", std::string(300, 'b'));
    service_ = std::make_unique<StandInService>(
        json{{"files",
              {{"/files/a.mlut", {{"status", 200}, {"file", files_ + "/a"}}},
               {"/files/b.mlut", {{"status", 200}, {"file", files_ + "/b"}}},
               {"/files/slow.mlut", {{"status", 200}, {"body", "partial"}, {"delay", 4}}}}}});
    user_ = *platform::UserHolder::create(kContainer, 0);
    folder_ = user_->get_film_profiles_folder(false);
  }

  ProfileInfoProtocol item(const std::string& id, const std::string& path, std::uint64_t size) {
    ProfileInfoProtocol p;
    p.id = id;
    p.url = service_->url(path);
    p.file_size = size;
    return p;
  }

  /// Runs the items to completion with the film folder and file names.
  void run(Fetcher& fetcher, ProfileItems items, RunRecorder& recorder,
           Fetcher::PathFunction path = nullptr) {
    if (!path) path = [this](const std::string& id) { return platform::get_film_profile_path(*user_, id, true); };
    auto handle = fetcher.download(std::move(items), [this] { return folder_; }, path);
    recorder.attach(handle.deferred());
    handle.start();
    ASSERT_TRUE(recorder.wait());
  }

  std::string file_of(const std::string& id) { return platform::get_film_profile_path(*user_, id, false); }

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
  run(fetcher, items, recorder);

  EXPECT_EQ(recorder.order, (std::vector<std::string>{"begin:a", "next:a", "begin:b", "next:b", "complete"}));
  EXPECT_EQ(read_file(file_of("a")), std::string(100, 'a'));
  EXPECT_EQ(read_file(file_of("b")), std::string(300, 'b'));
  EXPECT_EQ(recorder.next[0].local_path, platform::get_film_profile_path(*user_, "a", true));
  ASSERT_FALSE(recorder.progress.empty());
  for (const auto& [total, done, count, items_done] : recorder.progress) {
    EXPECT_EQ(total, 400u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(items_done, done <= 100 ? 0u : 1u);
  }
  EXPECT_EQ(recorder.progress.back(), (RunRecorder::Progress{400, 400, 2, 1}));
  EXPECT_EQ(fetcher.running(), 0u);
}

TEST_F(FetcherTest, FailedItemsAreRemovedAndTheRunGoesOn) {
  Fetcher fetcher(kContainer, 1, {service_->ca_file()});
  auto plain_http = item("plain", "/files/a.mlut", 100);
  plain_http.url.replace(0, 5, "http");
  auto items = std::make_shared<std::vector<ProfileInfoProtocol>>(std::vector{
      item("missing", "/files/none dir/x.mlut", 10), item("slow", "/files/slow.mlut", 50), plain_http,
      item("b", "/files/b.mlut", 300)});
  RunRecorder recorder;
  run(fetcher, items, recorder);

  EXPECT_EQ(recorder.order,
            (std::vector<std::string>{"begin:missing", "error:403", "begin:slow", "error:400", "begin:plain",
                                      "error:400", "error:403", "begin:b", "next:b", "complete"}));
  EXPECT_EQ(recorder.errors[0].message(),
            "Lumivane error: Resource " + encode_url(items->at(0).url) + " could not be retrieved...");
  for (const char* id : {"missing", "slow", "plain"}) EXPECT_FALSE(std::filesystem::exists(file_of(id))) << id;
  EXPECT_EQ(read_file(file_of("b")), std::string(300, 'b'));
  // Only the service's files were asked for: nothing went out over plain HTTP.
  for (const auto& request : service_->requests()) EXPECT_NE(request["path"], "/files/a.mlut");
}

TEST_F(FetcherTest, PathsOutsideTheLutFolderAreRefused) {
  Fetcher fetcher(kContainer, 20, {service_->ca_file()});
  auto items = std::make_shared<std::vector<ProfileInfoProtocol>>(
      std::vector{item("a", "/files/a.mlut", 100), item("b", "/files/b.mlut", 300)});
  RunRecorder recorder;
  run(fetcher, items, recorder, [](const std::string& id) {
    return id == "a" ? std::string("/LUTs/film/../../escaped.mlut") : std::string("/LUTs/film\\..\\x.mlut");
  });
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
  run(fetcher, nullptr, missing);
  EXPECT_EQ(missing.order, (std::vector<std::string>{"error:400", "complete"}));
  EXPECT_EQ(missing.errors[0].message(), "Lumivane error: Null pointer");
}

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
