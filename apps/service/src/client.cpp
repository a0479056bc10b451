/*
 * Signs requests to the profile service, sends them and turns the replies into records or Errors.
 * ClientContainer holds the keys and the access token and makes the calls; Client wraps them in
 * promises and reads the JSON. Login comes first, because the token it sets is part of what the
 * user info, reference and list requests sign. The application's key signs just the request for a
 * token, and the device's identity key signs the others.
 */
#include "lumivane/service/client.hpp"

#include "failure_texts.hpp"
#include "lumivane/platform/ed25519.hpp"
#include "lumivane/platform/log.hpp"

namespace lumivane::network {

namespace {

// Null, {} and [] count as empty; an empty string, 0 and false do not.
bool is_empty_value(const nlohmann::json& value) {
  return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

// The fields are appended in the given order, which is part of what gets signed: the requests made
// with a token put the token before the public key.
ed25519::Digest digest_of(const std::vector<ed25519::Digest::Field>& fields) {
  return ed25519::Digest([&](ed25519::Digest::Calculator& c) {
    for (const auto& field : fields) c.append(field);
  });
}

/// The signature text of the digest under the key; an undecodable key signs with zero bytes,
/// which the service refuses.
std::string sign_text(const std::string& private_key, const ed25519::Digest& digest) {
  auto pair = ed25519::keys::Pair::from_private_key(private_key);
  if (!pair) return ed25519::Signature().encode();
  return pair->sign(digest).encode();
}

}  // namespace

namespace impl {

// The previous identity is taken only when it is asked for and has a public key; otherwise the
// current one is used. identity_ reads user_, so the class must declare user_ before it: members
// are initialised in the order of their declaration.
ClientContainer::ClientContainer(const std::string& url, const std::string& container,
                                 const std::string& application_key, const std::string& client_name,
                                 bool use_previous_identity, std::int64_t timeout, TlsSettings tls)
    : HttpRpc(url, std::move(tls)),
      user_(std::make_shared<platform::User>(container, 0)),
      identity_(use_previous_identity && !user_->get_previous_identity_keys().public_key.empty()
                    ? user_->get_previous_identity_keys()
                    : user_->get_identity_keys()),
      client_name_(client_name),
      timeout_(timeout) {
  // A key that cannot be decoded does not fail the construction; the two key texts are just not
  // assigned.
  if (auto pair = ed25519::keys::Pair::from_private_key(application_key)) {
    application_public_ = pair->public_key().encode();
    application_private_ = pair->private_key().encode();
  }
}

// Sorts a reply into three cases: "result" is returned, even when it is null; otherwise "error"
// becomes an Error; a reply with neither gives `fallback`. An error from send is passed on
// unchanged.
expected<nlohmann::json> ClientContainer::call(const std::string& method, const nlohmann::json& params,
                                               const Error& fallback) {
  // Without its identity the device cannot sign; an empty cuid is never sent.
  if (const Error& damaged = user_->get_identity_error()) return make_unexpected(damaged);
  // fetch_add returns the value before the increment in one atomic step, so calls made at the same
  // time get different ids.
  const std::uint32_t id = counter_.fetch_add(1);
  auto reply = send(method, params, id, timeout_);
  if (!reply) return reply;
  if (reply->is_object() && reply->contains("result")) return (*reply)["result"];
  if (reply->is_object() && reply->contains("error")) {
    const nlohmann::json& error = (*reply)["error"];
    try {
      // An error of {"message": "x"} gives kProcessFailed with the text "x". One without a
      // message, or one that is not an object, makes at() throw and ends in the catch below as
      // kFailure.
      const int code = error.contains("code") ? error["code"].get<int>() : kProcessFailed;
      return make_unexpected(code, error.at("message").get<std::string>());
    } catch (const nlohmann::json::exception& e) {
      return make_unexpected(kFailure, error_format("The profile service refused the request, and its reason could "
                                                    "not be read: %s. Try again later.",
                                                    detail::json_failure_reason(e).c_str()));
    }
  }
  return make_unexpected(fallback);
}

// A fresh random seed goes into the digest, so it differs from one login request to the next. The
// seed is not among the parameters, which is why the digest itself is sent too.
expected<nlohmann::json> ClientContainer::get_auth_token_request() {
  Error no_seed;
  const auto seed = ed25519::Seed::random([&](const Error& error) { no_seed = error; });
  if (!seed) {
    return make_unexpected(kFailure, error_format("The login request cannot be signed: %s", no_seed.message().c_str()));
  }
  const ed25519::Digest digest = digest_of({*seed, client_name_});
  const nlohmann::json params = {{"api-access-token", application_public_},
                                 {"cuid", identity_.public_key},
                                 {"signature", sign_text(application_private_, digest)},
                                 {"digest", digest.encode()}};
  auto result = call("get-auth-token", params, Error(kNotFound, "Access token has not been found..."));
  if (!result) return result;
  // get throws when the result is not a string; login catches that. The outcome of storing the
  // token is ignored, so this run can use the token even if it was not saved.
  const std::string token = result->get<std::string>();
  (void)user_->set_secret(nlohmann::json(token), kAccessTokenKey);
  return nlohmann::json(token);
}

// Takes the token as a parameter because login asks about a stored token before setting it as the
// access token. The token is not sent in plain form; it only enters the signed digest.
expected<nlohmann::json> ClientContainer::get_cuid_state_request(const std::string& token) {
  const ed25519::Digest digest = digest_of({token, identity_.public_key});
  const nlohmann::json params = {{"cuid", identity_.public_key},
                                 {"signature", sign_text(identity_.private_key, digest)}};
  return call("get-cuid-state", params, Error(kNotFound, "User token has not been accepted..."));
}

// Signs with access_token_, so login must have set it before.
expected<nlohmann::json> ClientContainer::set_user_info_request() {
  const ed25519::Digest digest = digest_of({access_token_, identity_.public_key});
  const nlohmann::json params = {{"cuid", identity_.public_key},
                                 {"signature", sign_text(identity_.private_key, digest)},
                                 {"name", user_->get_user_id()},
                                 {"full-name", user_->get_user_name()},
                                 {"client-name", client_name_},
                                 {"client-version", kClientVersion}};
  return call("set-user-info", params, Error(kFailure, "Sending user info error..."));
}

// One signature serves both the call and the download addresses in its result. Members of `extra`
// are merged last and would replace "cuid" or "signature" if they had those names.
expected<nlohmann::json> ClientContainer::get_request(const std::string& method, const nlohmann::json& extra) {
  const ed25519::Digest digest = digest_of({access_token_, identity_.public_key});
  const std::string signature = sign_text(identity_.private_key, digest);
  nlohmann::json params = {{"cuid", identity_.public_key}, {"signature", signature}};
  // update() throws on a null value, and get_camera_references passes null for "no further
  // parameters".
  if (!is_empty_value(extra)) params.update(extra);
  auto result = call(method, params, Error(kFailure, "Getting profile list error..."));
  if (!result) return result;
  // A null result has no elements and passes through. For an object the loop visits its member
  // values, and lists among them stay as they are.
  for (auto& element : *result) {
    if (element.is_object() && element.contains("url") && element["url"].is_string()) {
      element["url"] = signed_url(element["url"].get<std::string>(), identity_.public_key, signature);
    }
  }
  return result;
}

}  // namespace impl

Client::Client(const std::string& url, const std::string& container, const std::string& application_key,
               const std::string& client_name, bool use_previous_identity, std::int64_t timeout, TlsSettings tls)
    : container_(std::make_shared<impl::ClientContainer>(url, container, application_key, client_name,
                                                         use_previous_identity, timeout, std::move(tls))) {}

// Without a stored token a new one is fetched. A stored token is used as it is when `check` is
// false; otherwise the service is asked about it, and a refused token is replaced by a new one.
// The promise yields this client itself, so the object must be owned by a shared_ptr.
Promise<std::shared_ptr<Client>> Client::login(bool check) {
  return execute<std::shared_ptr<Client>>([this, check](Defer<std::shared_ptr<Client>> defer) {
    auto& c = *container_;
    // The run's login has been made already: its token serves every later login without check.
    if (!check && !c.get_access_token().empty()) return defer.resolve(shared_from_this());
    const auto stored = c.get_user()->get_secret(kAccessTokenKey);
    // A stored value such as 42 is refused here, before anything is sent. The log names its type
    // and not its content.
    if (stored && !is_empty_value(*stored) && !stored->is_string()) {
      LUMIVANE_LOG("Client::login: the stored access token is a %s", stored->type_name());
      return defer.reject(Error(kFailure, error_format("Signing in to the profile service failed: the stored access "
                                                       "token could not be read.")));
    }
    try {
      std::string token;
      // Rejects the promise itself on failure, so its callers only have to return; `token` is
      // changed on success alone.
      auto fetch = [&]() -> bool {
        auto result = c.get_auth_token_request();
        if (!result) {
          defer.reject(result.error());
          return false;
        }
        token = result->get<std::string>();
        return true;
      };
      if (!stored || is_empty_value(*stored)) {
        if (!fetch()) return;
      } else if (check) {
        const std::string current = stored->get<std::string>();
        auto state = c.get_cuid_state_request(current);
        if (!state) return defer.reject(state.error());
        // An answer that is not a boolean makes get throw, which leads to the rejection at the
        // end.
        if (state->get<bool>()) {
          token = current;
        } else if (!fetch()) {
          return;
        }
      } else {
        token = stored->get<std::string>();
      }
      // Set before resolving, because a handler of the promise may go straight on to requests that
      // sign this token.
      c.set_access_token(token);
      defer.resolve(shared_from_this());
    } catch (const std::exception& e) {
      defer.reject(Error(kFailure, error_format("Signing in to the profile service failed: its answer could not be "
                                                "read: %s. Try again later.",
                                                detail::json_failure_reason(e).c_str())));
    }
  });
}

// The content of the service's answer is not used; success yields the client again, so further
// calls can be chained.
Promise<std::shared_ptr<Client>> Client::set_user_info() {
  return execute<std::shared_ptr<Client>>([this](Defer<std::shared_ptr<Client>> defer) {
    auto result = container_->set_user_info_request();
    if (!result) return defer.reject(result.error());
    defer.resolve(shared_from_this());
  });
}

Promise<camera::References> Client::get_camera_references() {
  return execute<camera::References>([this](Defer<camera::References> defer) {
    auto result = container_->get_request("get-camera-references", nullptr);
    if (!result) return defer.reject(result.error());
    try {
      defer.resolve(camera::references_from_json(*result));
    } catch (const nlohmann::json::exception& e) {
      defer.reject(Error(kParseFailed, error_format("The camera makers, models and formats from the profile service "
                                                    "could not be read: %s. Try again later.",
                                                    detail::json_failure_reason(e).c_str())));
    }
  });
}

// Converts each element on its own, so a bad one costs only itself: of three elements with an
// unreadable second, the handler hears of one and the promise yields the other two in order.
// Without a handler the bad element is dropped silently. `kind` appears only in messages.
template <typename Record>
Promise<std::vector<Record>> Client::get_list(const std::string& method, const char* kind,
                                              const RecordErrorHandler& unreadable) {
  return execute<std::vector<Record>>([this, method, kind, &unreadable](Defer<std::vector<Record>> defer) {
    auto result = container_->get_request(method, {{"all", true}});
    if (!result) return defer.reject(result.error());
    // Null is let through and gives an empty list. An object has to be refused here, since the
    // loop below would take its member values for records.
    if (!result->is_array() && !result->is_null()) {
      LUMIVANE_LOG("Client::get_list: %s: the result is a %s", method.c_str(), result->type_name());
      return defer.reject(Error(kParseFailed, error_format("The %s list from the profile service could not be read: "
                                                           "it is not a list. Try again later.",
                                                           kind)));
    }
    std::vector<Record> records;
    for (const auto& element : *result) {
      try {
        records.push_back(Record(element));
      } catch (const std::exception& e) {
        if (!unreadable) continue;
        // end() stands for "no id". The name carries its own trailing space, so the message reads
        // 'The film profile "x" from' with an id and 'The film profile from' without one.
        const auto id = element.is_object() ? element.find("id") : element.end();
        const std::string name = id != element.end() && id->is_string() ? "\"" + id->get<std::string>() + "\" " : "";
        unreadable(Error(kParseFailed, error_format("The %s %sfrom the profile service cannot be read: %s. It is "
                                                    "left out; the other profiles are still fetched.",
                                                    kind, name.c_str(), detail::json_failure_reason(e).c_str())));
      }
    }
    defer.resolve(std::move(records));
  });
}

namespace {
// Gives camera records the construction from a JSON element that get_list relies on, by way of
// from_json.
struct CameraRecord : camera::ProfileInfo {
  explicit CameraRecord(const nlohmann::json& json) { from_json(json, *this); }
};
}  // namespace

Promise<std::vector<camera::ProfileInfo>> Client::get_camera_profile_list(const RecordErrorHandler& unreadable) {
  return get_list<CameraRecord>("get-camera-profile-list", "camera profile", unreadable)
      .then([](const std::vector<CameraRecord>& records) {
        // Copies the base part of each record; nothing is lost, because CameraRecord adds no
        // fields.
        return std::vector<camera::ProfileInfo>(records.begin(), records.end());
      });
}

// These records are built from JSON directly, so the list needs no conversion step like the camera
// one.
Promise<std::vector<common::profile::ProfileInfo>> Client::get_film_profile_list(
    const RecordErrorHandler& unreadable) {
  return get_list<common::profile::ProfileInfo>("get-film-profile-list", "film profile", unreadable);
}

Promise<std::vector<common::profile::ProfileInfo>> Client::get_print_profile_list(
    const RecordErrorHandler& unreadable) {
  return get_list<common::profile::ProfileInfo>("get-print-profile-list", "print media profile", unreadable);
}

}  // namespace lumivane::network
