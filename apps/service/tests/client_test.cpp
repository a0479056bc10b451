/*
 * Runs the profile service client against a local TLS service and checks what it sends, what it
 * returns and what it leaves stored. A test scripts the answers per method with start() or
 * set_scenario(), builds clients with make_client() and then reads the requests the service
 * recorded. The container's secrets are shared state: a token stored by one client is found by the
 * next, so tests set or clear it before each login. start() has to come before make_client(),
 * which needs the service's address and CA file. The envelope, reply limit and address scheme are
 * tested on HttpRpc directly, without a client.
 */
#include "lumivane/service/client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "nesting_cases.hpp"
#include "support/service_keys.hpp"
#include "support/stand_in_service.hpp"

namespace lumivane::network {
namespace {

using nlohmann::json;
using namespace service_test;

// Clients and user() all name this container, which is how a test sees what a client stored and
// prepares what the next one finds.
constexpr const char* kContainer = "client-test";

class ClientTest : public ::testing::Test {
 protected:
  // The answers of a method are given out in order, and the last one goes on serving further
  // calls. One "token-1" is therefore enough for two logins.
  void start(const json& rpc) { service_ = std::make_unique<StandInService>(json{{"rpc", rpc}}); }

  // The 10 is the time-out in seconds.
  std::shared_ptr<Client> make_client(TlsSettings tls, bool use_previous_identity = false) {
    return std::make_shared<Client>(service_->url(), kContainer, application_key(), "Lumivane Film Ofx",
                                    use_previous_identity, 10, tls);
  }
  // Trusts the CA of the local service, so certificate verification stays on in these tests too.
  std::shared_ptr<Client> make_client() { return make_client({service_->ca_file()}); }

  std::shared_ptr<platform::UserHolder> user() { return *platform::UserHolder::create(kContainer, 0); }
  // A null token counts as none, so storing nullptr makes the next login ask the service.
  void store_token(const json& token) { ASSERT_FALSE(user()->set_secret(token, kAccessTokenKey)); }
  // Reads through user(), not through a client, so it shows what was stored and not what a client
  // holds in memory.
  json stored_token() { return *user()->get_secret(kAccessTokenKey); }
  // Lists the called methods in the order of the requests, which lets a test prove that a call was
  // not made.
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (auto& r : service_->rpc_requests()) out.push_back(r["method"]);
    return out;
  }

  // Declared before the service and set up before any client or user of the test opens the
  // container.
  ScopedUserLocal local_;
  std::unique_ptr<StandInService> service_;
};

// A complete film record. Tests damage one member of it to get a record the client must refuse.
json film_record(const std::string& id, const std::string& url) {
  return {{"id", id},   {"author", "a"},    {"caption", "Film " + id}, {"maintainer", "m"},
          {"revision", 1}, {"url", url}, {"file_size", 10}, {"datetime", 0}};
}

TEST_F(ClientTest, LoginWithoutTokenFetchesASignedTokenAndStoresIt) {
  start({{"get-auth-token", {result_answer("token-1")}}});
  // Without a stored token there is nothing to check, so both kinds of login go straight to
  // get-auth-token. The list of methods below shows that no get-cuid-state was sent.
  for (bool check : {false, true}) {
    SCOPED_TRACE(check);
    // Needed for the second round, since the first one stored its token.
    store_token(nullptr);
    auto client = make_client();
    auto login = client->login(check);
    ASSERT_TRUE(login.is_resolved()) << login.rejection().to_error().message();
    // A login resolves to the very client it was called on, so calls can be chained on the result.
    EXPECT_EQ(login.value(), client);
    EXPECT_EQ(client->get_access_token(), "token-1");
    EXPECT_EQ(stored_token(), "token-1");
  }
  // The token and the device's private key are kept where only the owner may read them, and
  // not in the preferences.
  struct stat info {};
  ASSERT_EQ(::stat(user()->get_secrets_path().c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string preferences = read_file(user()->get_preferences_path());
  EXPECT_EQ(preferences.find("token-1"), std::string::npos);
  // A new client reads the same stored identity, so its private key is the one the earlier clients
  // used.
  EXPECT_EQ(preferences.find(make_client()->get_container().get_identity().private_key), std::string::npos);
  EXPECT_EQ(methods(), (std::vector<std::string>{"get-auth-token", "get-auth-token"}));

  const json request = service_->rpc_requests().front();
  // The request number is sent as a string.
  EXPECT_EQ(request["id"], "0");
  const json params = request["params"];
  EXPECT_EQ(params.size(), 4u);
  EXPECT_EQ(params["api-access-token"], application_public_key());
  EXPECT_EQ(params["cuid"], make_client()->get_container().get_identity().public_key);
  // The digest covers a fresh random seed, so only its signature can be checked.
  ed25519::Digest digest([](ed25519::Digest::Calculator&) {});
  // The calculator above adds nothing: that digest is only a buffer, and the 32 bytes sent by the
  // client are copied over it.
  ed25519::ProtectedData<32> digest_bytes;
  ASSERT_TRUE(digest_bytes.decode(params["digest"].get<std::string>()));
  std::memcpy(digest.data(), digest_bytes.data(), 32);
  // This request is signed with the application's key. The later ones are signed with the device's
  // key, which is the cuid.
  EXPECT_TRUE(verifies(application_public_key(), params["signature"], digest));
  // Compares the raw text, since a parsed object would not show the member order or added spaces.
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(service_->requests().front()["raw"].get<std::string>().rfind(
                R"({"id":"0","jsonrpc":"2.0","method":"get-auth-token","params":{"api-access-token":)", 0),
            0u);
}

TEST_F(ClientTest, StoredTokenIsUsedOrCheckedAsAsked) {
  // The service first confirms the stored token and then refuses it, which gives the two checked
  // logins below their different outcomes.
  start({{"get-cuid-state", {result_answer(true), result_answer(false)}},
         {"get-auth-token", {result_answer("token-new")}},
         {"set-user-info", {result_answer(nullptr)}}});
  // Left in clear by an older version: used, and moved out of the preferences.
  ASSERT_FALSE(user()->set_preference("token-old", kAccessTokenKey));

  // A login without check takes the stored token as it is and sends nothing.
  auto quiet = make_client();
  ASSERT_TRUE(quiet->login(false).is_resolved());
  EXPECT_EQ(quiet->get_access_token(), "token-old");
  EXPECT_TRUE(methods().empty());
  EXPECT_EQ(stored_token(), "token-old");
  EXPECT_TRUE(user()->get_preference(kAccessTokenKey)->is_null());

  auto accepted = make_client();
  ASSERT_TRUE(accepted->login(true).is_resolved());
  EXPECT_EQ(accepted->get_access_token(), "token-old");
  // The accepted token is kept, so no get-auth-token follows.
  EXPECT_EQ(methods(), std::vector<std::string>{"get-cuid-state"});
  const json state = service_->rpc_requests().back();
  const std::string cuid = accepted->get_container().get_identity().public_key;
  EXPECT_EQ(state["params"], (json{{"cuid", cuid}, {"signature", state["params"]["signature"]}}));
  // The signature covers the token together with the cuid. The token itself is not among the two
  // parameters, so the service has to know it to verify the signature.
  EXPECT_TRUE(verifies(cuid, state["params"]["signature"], text_digest("token-old", cuid)));

  // A refused token is no failure of the login: the same call fetches a new one and stores it over
  // the old.
  auto refused = make_client();
  ASSERT_TRUE(refused->login(true).is_resolved());
  EXPECT_EQ(refused->get_access_token(), "token-new");
  EXPECT_EQ(stored_token(), "token-new");
  ASSERT_TRUE(refused->set_user_info().is_resolved());
  auto requests = service_->rpc_requests();
  ASSERT_EQ(requests.size(), 4u);
  // Requests are numbered per client. Index 0 belongs to the accepted client. The refused one then
  // counts from 0: the check, the new token, the user info.
  EXPECT_EQ(requests[1]["id"], "0");
  EXPECT_EQ(requests[2]["id"], "1");
  EXPECT_EQ(requests[3]["id"], "2");
  const json info = requests[3]["params"];
  EXPECT_EQ(info["client-name"], "Lumivane Film Ofx");
  EXPECT_EQ(info["client-version"], "180");
  EXPECT_EQ(info["name"], refused->get_user()->get_user_id());
  // The signature must follow the token change: it covers the new token, not the one the login
  // started with.
  EXPECT_TRUE(verifies(cuid, info["signature"], text_digest("token-new", cuid)));
}

TEST_F(ClientTest, StoredTokenValuesThatCount) {
  start({{"get-auth-token", {result_answer("fresh")}}});
  store_token("");
  auto client = make_client();
  ASSERT_TRUE(client->login(false).is_resolved());
  EXPECT_EQ(client->get_access_token(), "");
  EXPECT_TRUE(methods().empty());

  // An empty object or array counts as no token, so each login fetches one. The value is stored
  // anew in each round because the login before left "fresh" behind.
  for (const json& empty : {json::object(), json::array()}) {
    store_token(empty);
    auto fresh = make_client();
    ASSERT_TRUE(fresh->login(false).is_resolved());
    EXPECT_EQ(fresh->get_access_token(), "fresh");
  }

  // A number is neither a token nor the lack of one. The login fails and does not fetch a new
  // token, although the service would have given one.
  store_token(12);
  auto login = make_client()->login(false);
  ASSERT_TRUE(login.is_rejected());
  const Error error = login.rejection().to_error();
  EXPECT_TRUE(login.rejection().is_error());
  EXPECT_EQ(error.value(), kFailure);
  EXPECT_EQ(error.message(),
            "Lumivane error: Signing in to the profile service failed: the stored access token could not be read.");
}

// A client that holds the run's token makes no request for a login without check, whatever the
// preferences hold; a check still asks the service.
TEST_F(ClientTest, AHeldTokenServesALoginWithoutCheck) {
  start({{"get-auth-token", {result_answer("fresh")}}, {"get-cuid-state", {result_answer(true)}}});
  store_token(nullptr);
  auto client = make_client();
  // Sets the token in memory only. The stored one was cleared above, so a login that looked there
  // would have to ask the service.
  client->get_container().set_access_token("run-token");
  ASSERT_TRUE(client->login(false).is_resolved());
  EXPECT_EQ(client->get_access_token(), "run-token");
  EXPECT_TRUE(methods().empty());
  // With a check the stored token comes first: it is the one the service confirms, and it replaces
  // the one the client held.
  store_token("stored");
  ASSERT_TRUE(client->login(true).is_resolved());
  EXPECT_EQ(client->get_access_token(), "stored");
  EXPECT_EQ(methods(), std::vector<std::string>{"get-cuid-state"});
}

TEST_F(ClientTest, ReplyFailuresBecomeErrors) {
  // What the user reads of an answer that cannot be read: a plain sentence, the same for the
  // login and the list, never the JSON library's text.
  const std::string unreadable_answer =
      "Lumivane error: The profile service's answer could not be read: it is not JSON. The service may be down for "
      "maintenance: try again later.";
  const std::string unreadable_refusal =
      "Lumivane error: The profile service refused the request, and its reason could not be read: one of its "
      "members has the wrong type. Try again later.";
  // Each answer is given to both methods because they read it differently. An object with no
  // result means a missing token to the login but a plain failure to the list. An error object
  // keeps its own code, -40001 even with HTTP status 500, and one without a code gets 500.
  struct Case {
    const char* name;
    json answer;
    int login_code;      // the login's rejection
    int list_code;       // the film list's rejection
    std::string text;    // part of the login's message
    std::string list_text;  // the list's whole message, when it is the program's own
  } cases[] = {
      {"error object with HTTP 500", error_answer({{"code", -40001}, {"message", "denied"}}, 500), -40001, -40001,
       "denied", ""},
      {"error without code", error_answer({{"message", "no code"}}), 500, 500, "no code", ""},
      {"neither result nor error", {{"status", 200}, {"json", {{"jsonrpc", "2.0"}}}}, kNotFound, kFailure,
       "Access token has not been found...", ""},
      {"not an object", {{"status", 200}, {"json", json::array({1})}}, kNotFound, kFailure, "Access token", ""},
      {"body is not JSON", {{"status", 502}, {"body", "<html>bad gateway</html>"}}, kFailure, kFailure,
       unreadable_answer, unreadable_answer},
      {"empty body", {{"status", 200}, {"body", ""}}, kFailure, kFailure, unreadable_answer, unreadable_answer},
      {"error of the wrong shape", error_answer("text"), kFailure, kFailure, unreadable_refusal, unreadable_refusal},
      {"token of the wrong type", result_answer(5), kFailure, kParseFailed,
       "Lumivane error: Signing in to the profile service failed: its answer could not be read: one of its members "
       "has the wrong type. Try again later.",
       "Lumivane error: The film profile list from the profile service could not be read: it is not a list. Try "
       "again later."},
  };
  // Starts with an empty script, as each case sets its own below.
  start({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->set_scenario({{"rpc", {{"get-auth-token", {c.answer}}, {"get-film-profile-list", {c.answer}}}}});
    // With a stored token the login would succeed without seeing the case's answer.
    store_token(nullptr);
    auto client = make_client();
    auto login = client->login(false);
    ASSERT_TRUE(login.is_rejected());
    const Error error = login.rejection().to_error();
    EXPECT_EQ(error.value(), c.login_code);
    EXPECT_NE(error.message().find(c.text), std::string::npos) << error.message();
    // A failed login must not leave a token in the client.
    EXPECT_TRUE(client->get_access_token().empty());

    // The list can be asked for without a successful login, so the same client is used on.
    auto list = client->get_film_profile_list();
    ASSERT_TRUE(list.is_rejected());
    EXPECT_TRUE(list.rejection().is_error());
    EXPECT_EQ(list.rejection().to_error().value(), c.list_code);
    // An empty text means that only the code is checked for this case.
    if (!c.list_text.empty()) {
      EXPECT_EQ(list.rejection().to_error().message(), c.list_text);
    }
  }
}

TEST_F(ClientTest, RepliesNestedDeeperThanTheLimitAreParseErrors) {
  start({});
  for (const auto& c : nesting_test::kNestingCases) {
    // The depth counts the reply's own object as level one. For a depth of 3 the extra member
    // therefore holds two nested arrays, and for a depth of 1 a plain number, which adds no level.
    SCOPED_TRACE(c.depth);
    // A member the client does not read, nesting the reply as deep as the case (the envelope
    // object is the first level).
    const std::string value = c.depth == 1 ? "0" : nesting_test::json_arrays(c.depth - 1);
    // The result is valid in every case, so a rejection can only come from the nesting of the
    // extra member. The limit thus applies to the whole reply, not just to what the client uses.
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
      EXPECT_NE(login.rejection().to_error().message().find("The profile service's answer could not be read"),
                std::string::npos);
    }
  }
}

// Each transport failure says what went wrong and what the user can do, in the words of the
// program, not of the transfer library.
TEST_F(ClientTest, TransportFailuresKeepVerificationOnAndSayWhatToDo) {
  start({{"get-auth-token", {result_answer("t")}}, {"get-camera-references", {{{"hold", true}}}}});
  TempFolder other;
  // A CA that has nothing to do with the local service's certificate.
  const Certificates stranger = make_certificates(other.path(), "stranger");
  const std::string untrusted =
      "Lumivane error: The profile service could not prove its identity, so no secure connection was made. Check "
      "that the computer's date and time are right, then try again; on a network that inspects secure connections, "
      "try another network.";
  // The second settings name no CA file. The local service's certificate is not accepted under
  // either, and the user reads the same text for both.
  for (const TlsSettings& tls : {TlsSettings{stranger.ca_file}, TlsSettings{}}) {
    auto login = make_client(tls)->login(false);
    ASSERT_TRUE(login.is_rejected());
    EXPECT_EQ(login.rejection().to_error().value(), kFailure);
    EXPECT_EQ(login.rejection().to_error().message(), untrusted);
  }
  // The connection ends at the certificate, before a request with its key and signature is sent.
  EXPECT_TRUE(methods().empty());
  const std::string try_later = " Check the network connection and try again later.";
  // A closed port on the loopback address, and a service that holds its answer past the time-out.
  Client closed("https://127.0.0.1:1/v1/api", kContainer, application_key(), "c", false, 5, {service_->ca_file()});
  // The time-out of 1 second keeps the test short and also appears in the expected message.
  Client hung(service_->url(), kContainer, application_key(), "c", false, 1, {service_->ca_file()});
  const std::pair<Client*, std::string> cases[] = {
      {&closed, "Lumivane error: The profile service could not be reached." + try_later},
      {&hung, "Lumivane error: The profile service did not answer within 1 second." + try_later},
  };
  // Both clients go through the camera references, the method for which the service holds its
  // answer. The closed port is refused before any answer matters.
  for (const auto& [client, text] : cases) {
    auto refused = client->get_camera_references();
    ASSERT_TRUE(refused.is_rejected());
    EXPECT_EQ(refused.rejection().to_error().value(), kFailure);
    EXPECT_EQ(refused.rejection().to_error().message(), text);
  }
}

TEST_F(ClientTest, ListsAreSignedAndDecoded) {
  // The film list answers three calls in turn: two records, then null, then an empty array.
  start({{"get-film-profile-list",
          {result_answer({film_record("a", "https://127.0.0.1/a.mlut"), film_record("b", "https://h/b?x=1")}),
           result_answer(nullptr), result_answer(json::array())}},
         {"get-camera-profile-list", {result_answer({{{"id", "cam"}, {"url", "https://h/c.clut"}}, json::object()})}},
         {"get-camera-references",
          {result_answer({{"camera_vendors", json::array({{{"id", "v"}}})}, {"camera_formats", json::array({{{"id", "f"}}})}})}}});
  auto client = make_client();
  const std::string cuid = client->get_container().get_identity().public_key;

  auto films = client->get_film_profile_list();
  ASSERT_TRUE(films.is_resolved());
  ASSERT_EQ(films.value().size(), 2u);
  const json params = service_->rpc_requests().back()["params"];
  // The film list request asks for all profiles in addition to naming and signing for the device.
  EXPECT_EQ(params["all"], true);
  // The download addresses carry the same cuid and signature as the request that fetched them, so
  // the expected query is built from the recorded parameters.
  const std::string query = "cuid=" + cuid + "&signature=" + params["signature"].get<std::string>();
  // An address without a query gets its first parameter after a question mark.
  EXPECT_EQ(films.value()[0].url, "https://127.0.0.1/a.mlut?" + query);
  EXPECT_EQ(films.value()[1].url, "https://h/b?x=1&" + query);  // after the address's own query
  // Before login the digest covers the empty token.
  EXPECT_TRUE(verifies(cuid, params["signature"], text_digest("", cuid)));

  // Null and an empty array both mean that there are no profiles, and neither is an error.
  EXPECT_TRUE(client->get_film_profile_list().value().empty());
  EXPECT_TRUE(client->get_film_profile_list().value().empty());
  // A list that is not an array is no list at all, not an empty one.
  for (const json& result : {json("a text"), json{{"id", "f"}, {"url", "https://h/f.mlut"}}, json(5)}) {
    SCOPED_TRACE(result.dump());
    // This replaces the whole script, so the camera methods have no answers until they are set
    // again below.
    service_->set_scenario({{"rpc", {{"get-film-profile-list", {result_answer(result)}}}}});
    auto list = client->get_film_profile_list();
    ASSERT_TRUE(list.is_rejected());
    EXPECT_EQ(list.rejection().to_error().value(), kParseFailed);
    EXPECT_NE(list.rejection().to_error().message().find("film profile list from the profile service could not be "
                                                         "read: it is not a list"),
              std::string::npos);
  }
  service_->set_scenario({{"rpc",
                           {{"get-camera-profile-list",
                             {result_answer({{{"id", "cam"}, {"url", "https://h/c.clut"}}, json::object()})}},
                            {"get-camera-references",
                             {result_answer({{"camera_vendors", json::array({{{"id", "v"}}})},
                                             {"camera_formats", json::array({{{"id", "f"}}})}})}}}}});

  auto cameras = client->get_camera_profile_list();
  ASSERT_TRUE(cameras.is_resolved());
  ASSERT_EQ(cameras.value().size(), 2u);
  EXPECT_EQ(cameras.value()[0].url, "https://h/c.clut?cuid=" + cuid + "&signature=" +
                                        service_->rpc_requests().back()["params"]["signature"].get<std::string>());
  // A camera record may lack all its members and then equals a default one. Its empty address
  // stays empty and gets no query added.
  EXPECT_EQ(cameras.value()[1], camera::ProfileInfo{});

  // The answer names only vendors and formats, and the references are still read.
  auto references = client->get_camera_references();
  ASSERT_TRUE(references.is_resolved());
  EXPECT_EQ(references.value().vendors.size(), 1u);
  EXPECT_EQ(references.value().formats.size(), 1u);
  // Unlike the film list, this request has no further parameter besides the two used for signing.
  EXPECT_EQ(service_->rpc_requests().back()["params"].size(), 2u);
}

TEST_F(ClientTest, UnreadableRecordsAreReportedAndTheRestOfTheListKept) {
  // A film record must have this member. A camera record is read with an id alone, as "ok" shows
  // below.
  json missing_datetime = film_record("no-date", "https://h/n.mlut");
  missing_datetime.erase("datetime");
  json wrong_type = film_record("bad-size", "https://h/s.mlut");
  wrong_type["file_size"] = "ten";
  // A negative size would wrap into a huge one, and the download's size limit with it.
  json negative_size = film_record("negative-size", "https://h/m.mlut");
  negative_size["file_size"] = -65537;
  // Six entries, of which only "a" and "b" can be read. The other four must each be reported
  // without ending the list.
  start({{"get-film-profile-list",
          {result_answer({film_record("a", "https://h/a.mlut"), missing_datetime, wrong_type, "not a record",
                          negative_size, film_record("b", "https://h/b.mlut")})}},
         {"get-camera-profile-list",
          {result_answer({{{"id", "cam"}, {"tags", json::array()}}, {{"id", "ok"}}, {{"id", "minus"}, {"file_size", -1}}})}}});
  auto client = make_client();
  std::vector<Error> unreadable;
  // Gathers the reports in the order of the list, so the positions below match the order of the
  // bad entries.
  const auto collect = [&](const Error& e) { unreadable.push_back(e); };

  auto films = client->get_film_profile_list(collect);
  ASSERT_TRUE(films.is_resolved());
  ASSERT_EQ(films.value().size(), 2u);
  EXPECT_EQ(films.value()[0].id, "a");
  EXPECT_EQ(films.value()[1].id, "b");
  ASSERT_EQ(unreadable.size(), 4u);
  for (const Error& e : unreadable) EXPECT_EQ(e.value(), kParseFailed);
  EXPECT_EQ(unreadable[0].message(),
            "Lumivane error: The film profile \"no-date\" from the profile service cannot be read: its member "
            "\"datetime\" is missing. It is left out; the other profiles are still fetched.");
  EXPECT_EQ(unreadable[1].message(),
            "Lumivane error: The film profile \"bad-size\" from the profile service cannot be read: one of its "
            "members has the wrong type. It is left out; the other profiles are still fetched.");
  // Index 2 belongs to the plain text entry, so the negative size is at 3. A value out of range
  // has its own wording, apart from a wrong type.
  EXPECT_EQ(unreadable[3].message(),
            "Lumivane error: The film profile \"negative-size\" from the profile service cannot be read: one of "
            "its members holds a value it cannot have. It is left out; the other profiles are still fetched.");

  // The collector is shared by both lists, so the film errors have to go before the camera ones
  // are counted.
  unreadable.clear();
  auto cameras = client->get_camera_profile_list(collect);
  ASSERT_TRUE(cameras.is_resolved());
  ASSERT_EQ(cameras.value().size(), 1u);
  EXPECT_EQ(cameras.value()[0].id, "ok");
  ASSERT_EQ(unreadable.size(), 2u);
  // "cam" fails on its tags, which are an array, and "minus" on its negative size. Each report
  // names the record it is about.
  EXPECT_NE(unreadable[0].message().find("camera profile \"cam\""), std::string::npos);
  EXPECT_NE(unreadable[1].message().find("camera profile \"minus\""), std::string::npos);
}

// A device whose keys changed keeps the pair it had before as its previous identity. A client
// asked to use it carries and signs with that pair; asked to use it where there is none, or not
// asked, the client is the current identity.
TEST_F(ClientTest, ThePreviousIdentitySignsWhenAskedForAndPresent) {
  start({{"get-film-profile-list", {result_answer(json::array({film_record("a", "https://h/a.mlut")}))}}});
  // Makes a key pair from a phrase in the same encoded form in which a stored identity holds it.
  const auto pair_of = [](const std::string& phrase) {
    auto pair = ed25519::keys::Pair::from_secret_phrase(phrase);
    return platform::IdentityKeys{pair->public_key().encode(), pair->private_key().encode()};
  };
  const platform::IdentityKeys older = pair_of("a pair from an older version");
  // Derives the keys that belong to this device secret. The test relies on getting the same pair
  // each time, both to store it and to compare with it.
  const auto current_of = [&] { return platform::Identity::derive_identity_keys(*user(), "device secret"); };

  // Combines what is stored with what the client is asked for. The first case alone satisfies both
  // conditions, and only there the older pair signs.
  struct Case {
    const char* label;
    bool with_previous;
    bool use_previous;
    bool signs_as_older;
  } const cases[] = {
      {"asked, with a previous pair", true, true, true},
      {"not asked", true, false, false},
      {"asked, without a previous pair", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both secrets are written again for each case, so that nothing an earlier client left behind
    // decides the result.
    ASSERT_FALSE(user()->set_secret("device secret", platform::kDeviceSecretKey));
    // A stored pair that differs from the derived one becomes the previous identity. Storing the
    // derived pair itself means that the keys did not change and there is no previous one.
    const platform::IdentityKeys stored = c.with_previous ? older : current_of();
    ASSERT_FALSE(user()->set_secret({{"__PK__", stored.public_key}, {"__PVK__", stored.private_key}},
                                    platform::kIdentityKey));
    // The secrets must be in place by now, because the identity is checked right after the client
    // is made.
    auto client = make_client({service_->ca_file()}, c.use_previous);
    const std::string cuid = c.signs_as_older ? older.public_key : current_of().public_key;
    EXPECT_EQ(client->get_container().get_identity().public_key, cuid);

    auto films = client->get_film_profile_list();
    ASSERT_TRUE(films.is_resolved());
    const json params = service_->rpc_requests().back()["params"];
    EXPECT_EQ(params["cuid"], cuid);
    // No login took place, so the signature covers the empty token. It must verify with the key
    // that is sent as cuid, or the two would come from different pairs.
    EXPECT_TRUE(verifies(cuid, params["signature"], text_digest("", cuid)));
    // The address added to a film must name the same identity as the request.
    EXPECT_NE(films.value().at(0).url.find("cuid=" + cuid + "&"), std::string::npos);
  }
}

TEST_F(ClientTest, DamagedIdentityFailsEveryRequestAndSendsNothing) {
  start({{"get-auth-token", {result_answer("token")}}, {"get-film-profile-list", {result_answer(json::array())}}});
  // The public key is a number and the private key is absent, so the stored identity cannot be
  // read.
  ASSERT_FALSE(user()->set_secret({{"__PK__", 5}}, platform::kIdentityKey));
  auto client = make_client();
  // Making the client still works and leaves it without keys. The error shows up in each request
  // instead.
  EXPECT_TRUE(client->get_container().get_identity().public_key.empty());
  auto login = client->login(false);
  auto list = client->get_film_profile_list();
  ASSERT_TRUE(login.is_rejected());
  ASSERT_TRUE(list.is_rejected());
  for (const Error& e : {login.rejection().to_error(), list.rejection().to_error()}) {
    EXPECT_EQ(e.value(), kParseFailed);
    // The message names the file that holds the identity, so the user knows which one is damaged.
    EXPECT_NE(e.message().find("The device identity stored in " + user()->get_secrets_path() + " is damaged"),
              std::string::npos)
        << e.message();
  }
  // Looks at all requests, not only the RPC ones: nothing may leave the device without a valid
  // identity.
  EXPECT_TRUE(service_->requests().empty());
}

// The JSON library keeps object members sorted by name, so "all" comes before "name" although it
// was given second. Text outside ASCII is written as its UTF-8 bytes and not as escapes.
TEST(HttpRpcEnvelope, CompactOrderedAndRawUtf8) {
  EXPECT_EQ(HttpRpc::envelope("m", {{"name", "J\xc3\xbcrgen"}, {"all", true}}, 7),
            "{\"id\":\"7\",\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":{\"all\":true,\"name\":\"J\xc3\xbcrgen\"}}");
  // The byte 0xff cannot occur in UTF-8. The envelope throws here, so a caller with unchecked text
  // has to expect an exception.
  EXPECT_THROW(HttpRpc::envelope("m", {{"name", "\xff"}}, 0), json::type_error);

  // What the log may show of a request: no signature, digest or key.
  const std::string logged = HttpRpc::loggable_envelope(
      "get-auth-token", {{"api-access-token", "K3y"}, {"cuid", "C1"}, {"signature", "S1g"}, {"digest", "D1g"}}, 0);
  // The hidden members stay visible by name, and the cuid is shown in full because it is a public
  // key.
  EXPECT_EQ(logged, HttpRpc::envelope("get-auth-token", {{"api-access-token", "(withheld)"}, {"cuid", "C1"},
                                                         {"signature", "(withheld)"}, {"digest", "(withheld)"}},
                                      0));
}

TEST_F(ClientTest, RepliesAreReadUpToTheLimitAndNoFurther) {
  // Two brackets and the spaces between them come to exactly the limit, and the whole still parses
  // as an empty array. A space more is also valid JSON, so only the length can cause the refusal.
  const std::string at_limit = "[" + std::string(kReplyLimit - 2, ' ') + "]";
  const std::string past_limit = at_limit + " ";
  // With the limit of 16777216 bytes this is 2097153. The far larger replies use a third more,
  // 2796204 repeats of a 7-byte text, which makes 19573428 bytes.
  const std::size_t count = kReplyLimit / 8 + 1;
  // Both ways of sending a body are covered because a chunked reply declares no length: its size
  // can only be noticed while it arrives.
  const struct Case {
    const char* what;
    json answer;
    bool read;
  } cases[] = {
      {"the limit with its length declared", {{"status", 200}, {"body", at_limit}}, true},
      {"the limit in chunks", {{"status", 200}, {"body", at_limit}, {"chunked", true}}, true},
      {"one byte more with its length declared", {{"status", 200}, {"body", past_limit}}, false},
      {"one byte more in chunks", {{"status", 200}, {"body", past_limit}, {"chunked", true}}, false},
      // Declares one byte more than the limit, sends the limit and breaks off: refused on its
      // declaration, before the body, or it would fail as a broken transfer.
      {"the limit declared one byte longer", {{"status", 200}, {"body", at_limit}, {"cut", true}}, false},
      {"far more with its length declared", {{"status", 200}, {"repeat", "[1,2,3,"}, {"count", count + count / 3}}, false},
      {"far more in chunks",
       {{"status", 200}, {"repeat", "[1,2,3,"}, {"count", count + count / 3}, {"chunked", true}},
       false},
  };
  start({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service_->set_scenario({{"rpc", {{"get-film-profile-list", {c.answer}}}}});
    // Uses HttpRpc directly to see the reply itself, before a client turns it into a list. The 20
    // seconds leave time for the large bodies.
    const auto reply = HttpRpc(service_->url(), {service_->ca_file()}).send("get-film-profile-list", nullptr, 0, 20);
    if (c.read) {
      ASSERT_TRUE(reply.has_value()) << reply.error().message();
      EXPECT_EQ(*reply, json::array());
    } else {
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error().value(), kFailure);
      // The text is the same for a declared and a counted length, so the cause of the refusal does
      // not depend on how the service sends.
      EXPECT_EQ(reply.error().message(), "Lumivane error: The profile service's reply is longer than 16777216 bytes");
    }
  }
}

TEST(HttpRpcScheme, OnlyHttpsIsSpokenAndNothingElseIsSent) {
  // A plain listener where the address points: it must not even be connected to.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Bound to the loopback address only, so no other machine can connect and disturb the result.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still zero here, which lets the system choose a free one. getsockname then reads
  // which it was.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  // Once it listens, the system completes connections and queues them without an accept call, so
  // even a brief connection would be noticed at the end.
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  // Covers plain HTTP in both cases, another protocol and an address with no scheme at all.
  for (const std::string scheme : {"http", "HTTP", "ftp", ""}) {
    const std::string url = (scheme.empty() ? "" : scheme + "://") + "127.0.0.1:" + port + "/v1/api";
    SCOPED_TRACE(url);
    EXPECT_FALSE(is_https_url(url));
    // The signature in the parameters is the kind of value that must not travel unencrypted. The
    // call has to fail on the address alone.
    const auto reply = HttpRpc(url).send("get-auth-token", {{"signature", "s"}}, 0, 5);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().value(), kFailure);
    EXPECT_NE(reply.error().message().find("is not an https address"), std::string::npos) << reply.error().message();
  }
  // A waiting connection makes a listening socket readable. A result of 0 means that none came
  // within 300 milliseconds.
  pollfd waiting{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&waiting, 1, 300), 0) << "a connection reached the plain listener";
  ::close(listener);
  // The scheme is compared without regard to case, as URLs require, so capital letters do not shut
  // out a valid address.
  EXPECT_TRUE(is_https_url("HTTPS://h/v1/api"));
}

}  // namespace
}  // namespace lumivane::network

