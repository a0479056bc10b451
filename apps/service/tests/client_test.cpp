#include "lumivane/service/client.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "nesting_cases.hpp"
#include "support/service_keys.hpp"
#include "support/stand_in_service.hpp"

namespace lumivane::network {
namespace {

using nlohmann::json;
using namespace service_test;

constexpr const char* kContainer = "client-test";

class ClientTest : public ::testing::Test {
 protected:
  void start(const json& rpc) { service_ = std::make_unique<StandInService>(json{{"rpc", rpc}}); }

  std::shared_ptr<Client> make_client(TlsSettings tls) {
    return std::make_shared<Client>(service_->url(), kContainer, application_key(), "Lumivane Film Ofx", 10, tls);
  }
  std::shared_ptr<Client> make_client() { return make_client({service_->ca_file()}); }

  void store_token(const json& token) {
    auto user = platform::UserHolder::create(kContainer, 0);
    ASSERT_FALSE((*user)->set_preference(token, kAccessTokenKey));
  }
  json stored_token() { return *(*platform::UserHolder::create(kContainer, 0))->get_preference(kAccessTokenKey); }
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (auto& r : service_->rpc_requests()) out.push_back(r["method"]);
    return out;
  }

  ScopedUserLocal local_;
  std::unique_ptr<StandInService> service_;
};

json film_record(const std::string& id, const std::string& url) {
  return {{"id", id},   {"author", "a"},    {"caption", "Film " + id}, {"maintainer", "m"},
          {"revision", 1}, {"url", url}, {"file_size", 10}, {"datetime", 0}};
}

TEST_F(ClientTest, LoginWithoutTokenFetchesASignedTokenAndStoresIt) {
  start({{"get-auth-token", {result_answer("token-1")}}});
  for (bool check : {false, true}) {
    SCOPED_TRACE(check);
    ASSERT_FALSE((*platform::UserHolder::create(kContainer, 0))->set_preference(nullptr, kAccessTokenKey));
    auto client = make_client();
    auto login = client->login(check);
    ASSERT_TRUE(login.is_resolved()) << login.rejection().to_error().message();
    EXPECT_EQ(login.value(), client);
    EXPECT_EQ(client->get_access_token(), "token-1");
    EXPECT_EQ(stored_token(), "token-1");
  }
  // The token and the device's private key are kept as text: only the owner may read the file.
  struct stat info {};
  ASSERT_EQ(::stat(make_client()->get_user()->get_preferences_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);
  EXPECT_EQ(methods(), (std::vector<std::string>{"get-auth-token", "get-auth-token"}));

  const json request = service_->rpc_requests().front();
  EXPECT_EQ(request["id"], "0");
  const json params = request["params"];
  EXPECT_EQ(params.size(), 4u);
  EXPECT_EQ(params["api-access-token"], application_public_key());
  EXPECT_EQ(params["cuid"], make_client()->get_container().get_identity().public_key);
  // The digest covers a fresh random seed, so only its signature can be checked.
  ed25519::Digest digest([](ed25519::Digest::Calculator&) {});
  ed25519::ProtectedData<32> digest_bytes;
  ASSERT_TRUE(digest_bytes.decode(params["digest"].get<std::string>()));
  std::memcpy(digest.data(), digest_bytes.data(), 32);
  EXPECT_TRUE(verifies(application_public_key(), params["signature"], digest));
  EXPECT_EQ(service_->requests().front()["raw"].get<std::string>().rfind(
                R"({"id":"0","jsonrpc":"2.0","method":"get-auth-token","params":{"api-access-token":)", 0),
            0u);
}

TEST_F(ClientTest, StoredTokenIsUsedOrCheckedAsAsked) {
  start({{"get-cuid-state", {result_answer(true), result_answer(false)}},
         {"get-auth-token", {result_answer("token-new")}},
         {"set-user-info", {result_answer(nullptr)}}});
  store_token("token-old");

  auto quiet = make_client();
  ASSERT_TRUE(quiet->login(false).is_resolved());
  EXPECT_EQ(quiet->get_access_token(), "token-old");
  EXPECT_TRUE(methods().empty());

  auto accepted = make_client();
  ASSERT_TRUE(accepted->login(true).is_resolved());
  EXPECT_EQ(accepted->get_access_token(), "token-old");
  EXPECT_EQ(methods(), std::vector<std::string>{"get-cuid-state"});
  const json state = service_->rpc_requests().back();
  const std::string cuid = accepted->get_container().get_identity().public_key;
  EXPECT_EQ(state["params"], (json{{"cuid", cuid}, {"signature", state["params"]["signature"]}}));
  EXPECT_TRUE(verifies(cuid, state["params"]["signature"], text_digest("token-old", cuid)));

  auto refused = make_client();
  ASSERT_TRUE(refused->login(true).is_resolved());
  EXPECT_EQ(refused->get_access_token(), "token-new");
  EXPECT_EQ(stored_token(), "token-new");
  ASSERT_TRUE(refused->set_user_info().is_resolved());
  auto requests = service_->rpc_requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1]["id"], "0");
  EXPECT_EQ(requests[2]["id"], "1");
  EXPECT_EQ(requests[3]["id"], "2");
  const json info = requests[3]["params"];
  EXPECT_EQ(info["client-name"], "Lumivane Film Ofx");
  EXPECT_EQ(info["client-version"], "180");
  EXPECT_EQ(info["name"], refused->get_user()->get_user_id());
  EXPECT_TRUE(verifies(cuid, info["signature"], text_digest("token-new", cuid)));
}

TEST_F(ClientTest, StoredTokenValuesThatCount) {
  start({{"get-auth-token", {result_answer("fresh")}}});
  store_token("");
  auto client = make_client();
  ASSERT_TRUE(client->login(false).is_resolved());
  EXPECT_EQ(client->get_access_token(), "");
  EXPECT_TRUE(methods().empty());

  for (const json& empty : {json::object(), json::array()}) {
    store_token(empty);
    auto fresh = make_client();
    ASSERT_TRUE(fresh->login(false).is_resolved());
    EXPECT_EQ(fresh->get_access_token(), "fresh");
  }

  store_token(12);
  auto login = make_client()->login(false);
  ASSERT_TRUE(login.is_rejected());
  const Error error = login.rejection().to_error();
  EXPECT_TRUE(login.rejection().is_error());
  EXPECT_EQ(error.value(), kFailure);
  EXPECT_NE(error.message().find("type must be string"), std::string::npos);
}

TEST_F(ClientTest, ReplyFailuresBecomeErrors) {
  struct Case {
    const char* name;
    json answer;
    int login_code;      // the login's rejection
    int list_code;       // the film list's rejection; -1: the exception itself
    std::string text;    // part of the login's message
  } cases[] = {
      {"error object with HTTP 500", error_answer({{"code", -40001}, {"message", "denied"}}, 500), -40001, -40001,
       "denied"},
      {"error without code", error_answer({{"message", "no code"}}), 500, 500, "no code"},
      {"neither result nor error", {{"status", 200}, {"json", {{"jsonrpc", "2.0"}}}}, kNotFound, kFailure,
       "Access token has not been found..."},
      {"not an object", {{"status", 200}, {"json", json::array({1})}}, kNotFound, kFailure, "Access token"},
      {"body is not JSON", {{"status", 502}, {"body", "<html>bad gateway</html>"}}, kFailure, -1, "parse error"},
      {"empty body", {{"status", 200}, {"body", ""}}, kFailure, -1, "parse error"},
      {"error of the wrong shape", error_answer("text"), kFailure, -1, ""},
  };
  start({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->set_scenario({{"rpc", {{"get-auth-token", {c.answer}}, {"get-film-profile-list", {c.answer}}}}});
    store_token(nullptr);
    auto client = make_client();
    auto login = client->login(false);
    ASSERT_TRUE(login.is_rejected());
    const Error error = login.rejection().to_error();
    EXPECT_EQ(error.value(), c.login_code);
    EXPECT_NE(error.message().find(c.text), std::string::npos) << error.message();
    EXPECT_TRUE(client->get_access_token().empty());

    auto list = client->get_film_profile_list();
    ASSERT_TRUE(list.is_rejected());
    if (c.list_code == -1) {
      EXPECT_FALSE(list.rejection().is_error());
    } else {
      EXPECT_EQ(list.rejection().to_error().value(), c.list_code);
    }
  }
}

TEST_F(ClientTest, RepliesNestedDeeperThanTheLimitAreParseErrors) {
  start({});
  for (const auto& c : nesting_test::kNestingCases) {
    SCOPED_TRACE(c.depth);
    // A member the client does not read, nesting the reply as deep as the case (the envelope
    // object is the first level).
    const std::string value = c.depth == 1 ? "0" : nesting_test::json_arrays(c.depth - 1);
    const json answer = {{"status", 200}, {"body", R"({"jsonrpc":"2.0","id":"0","result":"token-1","extra":)" + value + "}"}};
    service_->set_scenario({{"rpc", {{"get-auth-token", {answer}}}}});
    store_token(nullptr);
    auto client = make_client();
    auto login = client->login(false);
    if (c.accepted) {
      ASSERT_TRUE(login.is_resolved()) << login.rejection().to_error().message();
      EXPECT_EQ(client->get_access_token(), "token-1");
    } else {
      ASSERT_TRUE(login.is_rejected());
      EXPECT_EQ(login.rejection().to_error().value(), kFailure);
      EXPECT_NE(login.rejection().to_error().message().find("nested deeper than 64"), std::string::npos);
    }
  }
}

TEST_F(ClientTest, TransportFailuresKeepVerificationOn) {
  start({{"get-auth-token", {result_answer("t")}}});
  TempFolder other;
  const Certificates stranger = make_certificates(other.path(), "stranger");
  for (const TlsSettings& tls : {TlsSettings{stranger.ca_file}, TlsSettings{}}) {
    auto login = make_client(tls)->login(false);
    ASSERT_TRUE(login.is_rejected());
    EXPECT_EQ(login.rejection().to_error().value(), kFailure);
  }
  // A closed port on the loopback address.
  Client closed("https://127.0.0.1:1/v1/api", kContainer, application_key(), "c", 5, {service_->ca_file()});
  auto refused = closed.get_camera_references();
  ASSERT_TRUE(refused.is_rejected());
  EXPECT_EQ(refused.rejection().to_error().value(), kFailure);
  EXPECT_TRUE(methods().empty());
}

TEST_F(ClientTest, ListsAreSignedAndDecoded) {
  start({{"get-film-profile-list",
          {result_answer({film_record("a", "https://127.0.0.1/a.mlut"), film_record("b", "https://h/b?x=1")}),
           result_answer(nullptr), result_answer(json::array()),
           result_answer(json::array({{{"id", "c"}, {"url", "u"}}}))}},
         {"get-camera-profile-list", {result_answer({{{"id", "cam"}, {"url", "https://h/c.clut"}}, json::object()})}},
         {"get-camera-references",
          {result_answer({{"camera_vendors", json::array({{{"id", "v"}}})}, {"camera_formats", json::array({{{"id", "f"}}})}})}}});
  auto client = make_client();
  const std::string cuid = client->get_container().get_identity().public_key;

  auto films = client->get_film_profile_list();
  ASSERT_TRUE(films.is_resolved());
  ASSERT_EQ(films.value().size(), 2u);
  const json params = service_->rpc_requests().back()["params"];
  EXPECT_EQ(params["all"], true);
  const std::string query = "?cuid=" + cuid + "&signature=" + params["signature"].get<std::string>();
  EXPECT_EQ(films.value()[0].url, "https://127.0.0.1/a.mlut" + query);
  EXPECT_EQ(films.value()[1].url, "https://h/b?x=1" + query);
  // Before login the digest covers the empty token.
  EXPECT_TRUE(verifies(cuid, params["signature"], text_digest("", cuid)));

  EXPECT_TRUE(client->get_film_profile_list().value().empty());
  EXPECT_TRUE(client->get_film_profile_list().value().empty());
  auto incomplete = client->get_film_profile_list();
  ASSERT_TRUE(incomplete.is_rejected());
  EXPECT_FALSE(incomplete.rejection().is_error());

  auto cameras = client->get_camera_profile_list();
  ASSERT_TRUE(cameras.is_resolved());
  ASSERT_EQ(cameras.value().size(), 2u);
  EXPECT_EQ(cameras.value()[0].url, "https://h/c.clut?cuid=" + cuid + "&signature=" +
                                        service_->rpc_requests().back()["params"]["signature"].get<std::string>());
  EXPECT_EQ(cameras.value()[1], camera::ProfileInfo{});

  auto references = client->get_camera_references();
  ASSERT_TRUE(references.is_resolved());
  EXPECT_EQ(references.value().vendors.size(), 1u);
  EXPECT_EQ(references.value().formats.size(), 1u);
  EXPECT_EQ(service_->rpc_requests().back()["params"].size(), 2u);
}

TEST(HttpRpcEnvelope, CompactOrderedAndRawUtf8) {
  EXPECT_EQ(HttpRpc::envelope("m", {{"name", "J\xc3\xbcrgen"}, {"all", true}}, 7),
            "{\"id\":\"7\",\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":{\"all\":true,\"name\":\"J\xc3\xbcrgen\"}}");
  EXPECT_THROW(HttpRpc::envelope("m", {{"name", "\xff"}}, 0), json::type_error);
}

}  // namespace
}  // namespace lumivane::network
