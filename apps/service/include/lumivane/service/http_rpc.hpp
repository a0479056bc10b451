#pragma once
// One JSON-RPC 2.0 request as one HTTPS POST, answered by one JSON text, in the calling thread.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "lumivane/platform/expected.hpp"

namespace lumivane::network {

/// How TLS peers are verified: the system's trusted certificates, or those of `ca_file`.
struct TlsSettings {
  std::string ca_file;
};

class HttpRpc {
 public:
  HttpRpc(std::string url, TlsSettings tls = {});
  virtual ~HttpRpc() = default;

  /// The request text: {"id":"<id>","jsonrpc":"2.0","method":...,"params":...}, compact.
  static std::string envelope(const std::string& method, const nlohmann::json& params, std::uint64_t id);

  /// The parsed reply body whatever the HTTP status; 400 with libcurl's text when the transfer
  /// fails; JSON null when no transfer could be set up. A body that is not JSON throws the JSON
  /// library's parse error.
  expected<nlohmann::json> send(const std::string& method, const nlohmann::json& params, std::uint64_t id,
                                std::int64_t timeout) const;

  const std::string& get_url() const noexcept { return url_; }
  const TlsSettings& get_tls() const noexcept { return tls_; }

 private:
  std::string url_;
  TlsSettings tls_;
};

}  // namespace lumivane::network
