/*
 * Turns libcurl result codes and JSON exceptions into sentences a user can act on, while the
 * library's own wording goes to the log. A transfer code is first tested for a timeout, which
 * needs the number of seconds, then looked up in a table of reasons and advice, and otherwise gets
 * a general sentence. A JSON exception is sorted by its dynamic type into a clause that the caller
 * sets into its own sentence.
 */
#include "failure_texts.hpp"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "lumivane/platform/error.hpp"
#include "lumivane/platform/log.hpp"

namespace lumivane::network::detail {

namespace {

constexpr const char* kTryLater = "Check the network connection and try again later.";

struct TransferFailure {
  std::initializer_list<CURLcode> codes;
  // A clause without subject or full stop, because the text is put together as "<peer> <reason>.
  // <advice>".
  const char* reason;  ///< follows the peer's name
  const char* advice;
};

// The first row that holds the code wins, so a code belongs in one row only. CURLE_WRITE_ERROR
// also results when a write callback refuses data for its size; callers with such a limit must
// test for that first, or the user reads about a full disk.
const TransferFailure kTransferFailures[] = {
    {{CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_RESOLVE_PROXY}, "could not be found at its address", kTryLater},
    {{CURLE_COULDNT_CONNECT}, "could not be reached", kTryLater},
    {{CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_CONNECT_ERROR, CURLE_SSL_CACERT_BADFILE, CURLE_SSL_ISSUER_ERROR,
      CURLE_SSL_CERTPROBLEM, CURLE_SSL_INVALIDCERTSTATUS, CURLE_SSL_PINNEDPUBKEYNOTMATCH},
     "could not prove its identity, so no secure connection was made",
     "Check that the computer's date and time are right, then try again; on a network that inspects secure "
     "connections, try another network."},
    {{CURLE_RECV_ERROR, CURLE_SEND_ERROR, CURLE_PARTIAL_FILE, CURLE_GOT_NOTHING, CURLE_HTTP2, CURLE_HTTP2_STREAM},
     "broke off the connection", kTryLater},
    {{CURLE_WRITE_ERROR}, "sent data that could not be written to the disk",
     "Check that the disk has free space, then try again."},
    {{CURLE_UNSUPPORTED_PROTOCOL}, "is not at an https address", "Contact the profile service's support."},
};

}  // namespace

std::string transfer_failure_text(CURLcode code, const char* peer, std::int64_t timeout) {
  LUMIVANE_LOG("transfer_failure_text: %s: %s", peer, curl_easy_strerror(code));
  // With a timeout of 1 the text reads "within 1 second", with 60 "within 60 seconds".
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return string_format("%s did not answer within %lld second%s. %s", peer, static_cast<long long>(timeout),
                         timeout == 1 ? "" : "s", kTryLater);
  }
  for (const auto& failure : kTransferFailures) {
    if (std::find(failure.codes.begin(), failure.codes.end(), code) != failure.codes.end()) {
      return string_format("%s %s. %s", peer, failure.reason, failure.advice);
    }
  }
  return string_format("%s did not complete the transfer. %s", peer, kTryLater);
}

std::string json_failure_reason(const std::exception& e) {
  LUMIVANE_LOG("json_failure_reason: %s", exception_text(e).c_str());
  // nlohmann's out_of_range derives from std::exception but not from std::out_of_range, so the std
  // test further down does not catch it. Its other ids end in the last, general clause.
  if (const auto* missing = dynamic_cast<const nlohmann::json::out_of_range*>(&e); missing && missing->id == 403) {
    // "[json.exception.out_of_range.403] key 'datetime' not found"
    const std::string text = missing->what();
    const auto begin = text.find("key '");
    const auto end = text.rfind("' not found");
    // In the message above, "key '" starts at 34 and the closing quote is at 47, so substr(39, 8)
    // gives datetime. An empty key fails the test and gets the general clause.
    if (begin != std::string::npos && end != std::string::npos && end > begin + 5) {
      return "its member \"" + text.substr(begin + 5, end - begin - 5) + "\" is missing";
    }
  }
  if (dynamic_cast<const nlohmann::json::type_error*>(&e)) return "one of its members has the wrong type";
  if (dynamic_cast<const nlohmann::json::parse_error*>(&e)) return "it is not JSON";
  // The record readers' own refusal of a value of the right type, such as a negative file size.
  if (dynamic_cast<const std::out_of_range*>(&e)) return "one of its members holds a value it cannot have";
  return "it is not in the form the program reads";
}

}  // namespace lumivane::network::detail
