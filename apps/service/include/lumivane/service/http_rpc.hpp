#pragma once
// One JSON-RPC 2.0 request as one HTTPS POST, answered by one JSON text, in the calling thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "lumivane/platform/expected.hpp"

namespace lumivane::network {

/// How TLS peers are verified: the system's trusted certificates, or those of `ca_file`.
struct TlsSettings {
  std::string ca_file;
};

/// Whether the address is an https one (the scheme in any case). Requests carry signatures and
/// are sent over nothing else.
bool is_https_url(const std::string& url);

/// The largest reply body that is read; a longer one fails the call.
inline constexpr std::size_t kReplyLimit = 16 * 1024 * 1024;

class HttpRpc {
 public:
  HttpRpc(std::string url, TlsSettings tls = {});
  virtual ~HttpRpc() = default;

  /// The request text: {"id":"<id>","jsonrpc":"2.0","method":...,"params":...}, compact.
  static std::string envelope(const std::string& method, const nlohmann::json& params, std::uint64_t id);
  /// The request text as the log shows it: signatures, digests and keys withheld.
  static std::string loggable_envelope(const std::string& method, const nlohmann::json& params, std::uint64_t id);

  /// The parsed reply body whatever the HTTP status; 400 saying what went wrong and what the user
  /// can do when the transfer fails or the body is not JSON, 400 when the address is not https
  /// (nothing is sent) or the reply is longer than kReplyLimit; JSON null when no transfer could
  /// be set up. The libraries' own texts go to the log.
  expected<nlohmann::json> send(const std::string& method, const nlohmann::json& params, std::uint64_t id,
                                std::int64_t timeout) const;

  const std::string& get_url() const noexcept { return url_; }
  const TlsSettings& get_tls() const noexcept { return tls_; }

 private:
  std::string url_;
  TlsSettings tls_;
};

}  // namespace lumivane::network
