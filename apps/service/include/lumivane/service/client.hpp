#pragma once
// The download program's client of the profile service: login with an access token, the user
// report, the camera references and the three profile lists. Every request is signed: the
// login's token request with the application key, the others with the device identity.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumivane/profiles/user.hpp"
#include "lumivane/service/http_rpc.hpp"
#include "lumivane/platform/identity.hpp"
#include "lumivane/service/promise.hpp"
#include "lumivane/service/records.hpp"

namespace lumivane::network {

inline constexpr const char* kAccessTokenKey = "__ACCESS_TOKEN__";
inline constexpr const char* kClientVersion = "180";

namespace impl {

class ClientContainer : public HttpRpc {
 public:
  /// `application_key` is the Base58Check text of the application's expanded private key, an
  /// installation setting. With `use_previous_identity` the device signs as its previous identity
  /// when it has one (the pair it had before its keys last changed), else as its current one.
  /// Throws std::invalid_argument for a refused container name.
  ClientContainer(const std::string& url, const std::string& container, const std::string& application_key,
                  const std::string& client_name, bool use_previous_identity, std::int64_t timeout,
                  TlsSettings tls = {});

  expected<nlohmann::json> get_auth_token_request();
  expected<nlohmann::json> get_cuid_state_request(const std::string& token);
  expected<nlohmann::json> set_user_info_request();
  expected<nlohmann::json> get_request(const std::string& method, const nlohmann::json& params);

  /// The identity the requests carry and are signed with.
  const platform::IdentityKeys& get_identity() const noexcept { return identity_; }
  const std::shared_ptr<platform::User>& get_user() const noexcept { return user_; }
  const std::string& get_application_public_key() const noexcept { return application_public_; }
  const std::string& get_access_token() const noexcept { return access_token_; }
  void set_access_token(std::string token) { access_token_ = std::move(token); }

 private:
  /// Sends with the next request id; the reply's "result", its "error" as an Error, or
  /// `fallback` when it has neither.
  expected<nlohmann::json> call(const std::string& method, const nlohmann::json& params, const Error& fallback);

  std::shared_ptr<platform::User> user_;
  platform::IdentityKeys identity_;
  std::string application_public_;
  std::string application_private_;
  std::string client_name_;
  std::int64_t timeout_;
  std::atomic<std::uint32_t> counter_{0};
  std::string access_token_;
};

}  // namespace impl

/// Told about each record of a list that cannot be read; the list goes on without it.
using RecordErrorHandler = std::function<void(const Error&)>;

class Client : public std::enable_shared_from_this<Client> {
 public:
  /// See ClientContainer; the download program signs as the device's current identity.
  Client(const std::string& url, const std::string& container, const std::string& application_key,
         const std::string& client_name, bool use_previous_identity, std::int64_t timeout, TlsSettings tls = {});

  Promise<std::shared_ptr<Client>> login(bool check);
  Promise<std::shared_ptr<Client>> set_user_info();
  Promise<camera::References> get_camera_references();
  /// The lists hold the records that can be read; each one that cannot (a member missing or of
  /// the wrong type) goes to `unreadable` as a 604 naming it, and is left out.
  Promise<std::vector<camera::ProfileInfo>> get_camera_profile_list(const RecordErrorHandler& unreadable = {});
  Promise<std::vector<common::profile::ProfileInfo>> get_film_profile_list(const RecordErrorHandler& unreadable = {});
  Promise<std::vector<common::profile::ProfileInfo>> get_print_profile_list(const RecordErrorHandler& unreadable = {});

  const std::shared_ptr<platform::User>& get_user() const noexcept { return container_->get_user(); }
  const std::string& get_access_token() const noexcept { return container_->get_access_token(); }
  impl::ClientContainer& get_container() noexcept { return *container_; }

 private:
  template <typename Record>
  Promise<std::vector<Record>> get_list(const std::string& method, const char* kind,
                                        const RecordErrorHandler& unreadable);

  std::shared_ptr<impl::ClientContainer> container_;
};

}  // namespace lumivane::network
