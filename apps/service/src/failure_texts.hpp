#pragma once
// What the user reads when a transfer or a reply fails: plain sentences that say what went wrong
// and what can be done about it. The libraries' own texts go to the log only.

#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <string>

namespace lumivane::network::detail {

/// Two sentences for a failed libcurl transfer, the first about `peer` ("The profile service",
/// "The server"): "The profile service did not answer within 60 seconds. Check the network
/// connection and try again later." `timeout` is the transfer's limit in seconds.
std::string transfer_failure_text(CURLcode code, const char* peer, std::int64_t timeout);

/// Why a JSON value could not be read, as a clause about it: "its member \"datetime\" is
/// missing", "one of its members has the wrong type", "it is not JSON".
std::string json_failure_reason(const std::exception& e);

}  // namespace lumivane::network::detail
