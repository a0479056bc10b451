/*
 * Sends one JSON-RPC request per call over HTTPS and hands back the parsed reply, or an error
 * worded for the user. The request passes an address check, is wrapped in an envelope and posted
 * with a libcurl handle made for that call, so calls share no connection state. The reply is
 * gathered under a size limit and parsed only when the transfer has succeeded. The libcurl set-up
 * at the top also serves the downloads, and Rejection::to_error brings whatever ended a promise
 * chain down to one Error.
 */
#include "lumivane/service/http_rpc.hpp"

#include <cctype>
#include <mutex>
#include <string_view>

#include "curl_support.hpp"
#include "failure_texts.hpp"
#include "lumivane/platform/log.hpp"
#include "lumivane/platform/nesting.hpp"
#include "lumivane/service/promise.hpp"

namespace lumivane::network {

namespace detail {

// Threads that arrive together wait here until the first has finished the set-up, so a handle made
// after this call finds libcurl ready.
void curl_global_once() {
  static std::once_flag flag;
  std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// Applies to this handle alone, so it is needed for each new one before its transfer. The value 2
// makes libcurl compare the certificate's name with the host. With an empty ca_file libcurl keeps
// its default certificate store.
void set_tls_options(CURL* handle, const TlsSettings& tls) {
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!tls.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, tls.ca_file.c_str());
}

// libcurl takes a return value other than the number of bytes offered as a failure and ends the
// transfer.
size_t append_to_string(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace detail

namespace {

/// A reply body, read up to kReplyLimit bytes.
struct Reply {
  std::string body;
  // Tells a reply cut off for its length from other failures, since libcurl reports the short
  // write only as CURLE_WRITE_ERROR.
  bool too_long = false;
};

size_t append_to_reply(char* data, size_t size, size_t count, void* target) {
  auto* reply = static_cast<Reply*>(target);
  // Tested before appending, so the body never grows past the limit; a reply of exactly
  // kReplyLimit bytes is accepted.
  if (reply->body.size() + size * count > kReplyLimit) {
    reply->too_long = true;
    return 0;  // ends the transfer
  }
  reply->body.append(data, size * count);
  return size * count;
}

}  // namespace

bool is_https_url(const std::string& url) {
  static constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
}

Error Rejection::to_error() const {
  if (is_error()) return std::get<Error>(reason_);
  const std::exception_ptr& exception = std::get<std::exception_ptr>(reason_);
  // An Error thrown inside a chain is that error; any other exception is 400 with its text.
  try {
    // Rethrowing is how the type behind an exception_ptr is found out; Error has to be caught
    // before the general case to keep its own code.
    std::rethrow_exception(exception);
  } catch (const Error& e) {
    return e;
  } catch (...) {
    return Error(kFailure, exception_text(exception));
  }
}

HttpRpc::HttpRpc(std::string url, TlsSettings tls) : url_(std::move(url)), tls_(std::move(tls)) {}

// The id travels as a string, 7 as "7". dump() throws if a string in the parameters is not valid
// UTF-8.
std::string HttpRpc::envelope(const std::string& method, const nlohmann::json& params, std::uint64_t id) {
  const nlohmann::json request = {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}, {"id", std::to_string(id)}};
  return request.dump();
}

// Masks a copy, so the request that is sent keeps its values. Only members that are present are
// replaced; the log never shows one the request did not have.
std::string HttpRpc::loggable_envelope(const std::string& method, const nlohmann::json& params, std::uint64_t id) {
  nlohmann::json shown = params;
  if (shown.is_object()) {
    for (const char* key : {"signature", "digest", "api-access-token"}) {
      if (shown.contains(key)) shown[key] = "(withheld)";
    }
  }
  return envelope(method, shown, id);
}

expected<nlohmann::json> HttpRpc::send(const std::string& method, const nlohmann::json& params, std::uint64_t id,
                                       std::int64_t timeout) const {
  if (!is_https_url(url_)) {
    return make_unexpected(kFailure, error_format("The profile service address %s is not an https address: signed "
                                                  "requests are sent over https only",
                                                  url_.c_str()));
  }
  // libcurl does not copy CURLOPT_POSTFIELDS: this string must stay alive and unchanged until the
  // transfer is over.
  const std::string request = envelope(method, params, id);
  detail::curl_global_once();
  detail::EasyHandle handle(curl_easy_init());
  if (!handle) return nlohmann::json();
  LUMIVANE_LOG("HttpRpc::send: Sending message: %s", loggable_envelope(method, params, id).c_str());

  Reply reply;
  std::string headers;
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // Refuses a reply whose declared length is over the limit; append_to_reply stops one that
  // declares no length.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kReplyLimit));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_to_reply);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, detail::append_to_string);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  detail::set_tls_options(h, tls_);

  const CURLcode code = curl_easy_perform(h);
  // Must come before the general test: the short write of append_to_reply would otherwise be
  // explained as a disk that could not be written.
  if (reply.too_long || code == CURLE_FILESIZE_EXCEEDED) {
    return make_unexpected(kFailure, error_format("The profile service's reply is longer than %zu bytes", kReplyLimit));
  }
  if (code != CURLE_OK) {
    return make_unexpected(kFailure, error_format("%s", detail::transfer_failure_text(code, "The profile service",
                                                                                       timeout).c_str()));
  }
  try {
    // The HTTP status is not consulted here, so a JSON body is returned whatever status came with
    // it.
    return parse_json(reply.body);
  } catch (const nlohmann::json::parse_error& e) {
    // An error page of a proxy or of a service under maintenance, say.
    return make_unexpected(kFailure, error_format("The profile service's answer could not be read: %s. The service "
                                                  "may be down for maintenance: try again later.",
                                                  detail::json_failure_reason(e).c_str()));
  }
}

}  // namespace lumivane::network
