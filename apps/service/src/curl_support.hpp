#pragma once
// libcurl set-up shared by the service calls and the downloads.

#include <curl/curl.h>

#include <memory>
#include <string>

#include "lumivane/service/http_rpc.hpp"

namespace lumivane::network::detail {

/// curl_global_init once per process.
void curl_global_once();

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

/// Certificate chain and host name verified, against the configured CA file when one is given.
void set_tls_options(CURL* handle, const TlsSettings& tls);

size_t append_to_string(char* data, size_t size, size_t count, void* target);

}  // namespace lumivane::network::detail
