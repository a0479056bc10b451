#pragma once
// The error value shared by every subsystem: a code in the "Lumivane" category plus a text.

#include <exception>
#include <string>
#include <system_error>

namespace lumivane {

/// Code values in use; no other value is ever produced.
enum ErrorCode : int {
  kOk = 0,
  kNotSupportedFormat = 300,  // an image or LUT format the operation cannot take
  kFailure = 400,             // a general failure or a caught exception (its text)
  kDownloadFailed = 403,      // a remote resource was not retrieved
  kProcessFailed = 500,       // a program failed to start, or a service step failed without a code
  kNotFound = 602,            // something looked up was not found
  kMemoryTooSmall = 603,      // a buffer or memory object is missing or too small
  kParseFailed = 604,         // content failed to parse, or a write to a read-only store
  kNotAccessible = 605,       // a file or folder is not accessible
};

class ErrorCategory final : public std::error_category {
 public:
  static const ErrorCategory& instance();

  const char* name() const noexcept override;
  std::string message(int value) const override;
  bool equivalent(const std::error_code& code, int condition) const noexcept override;
  using std::error_category::equivalent;
};

std::error_code make_error_code(int value) noexcept;

/// Success is code 0; the text plays no part in that test. A returned Error is looked at, or
/// dropped with (void) where a comment says why nothing follows from it.
class [[nodiscard]] Error {
 public:
  Error() = default;
  Error(const std::error_code& code, const std::string& text) : code_(code), text_(text) {}
  Error(int code, const std::string& text) : Error(make_error_code(code), text) {}

  const std::error_code& code() const noexcept { return code_; }
  int value() const noexcept { return code_.value(); }
  /// The stored text, or the category's text for the code when none was stored.
  std::string message() const;
  /// The stored text as given, possibly empty.
  const std::string& text() const noexcept { return text_; }

  explicit operator bool() const noexcept { return code_.value() != 0; }

 private:
  std::error_code code_{make_error_code(0)};
  std::string text_;
};

/// The text a caught exception is reported with: its what(), or "unknown" when that is empty.
std::string exception_text(const std::exception& exception);
/// The same for a held exception, or by default the one being handled: a standard exception's
/// text, "unknown" for anything else (and for no exception at all). Never throws.
std::string exception_text(const std::exception_ptr& exception = std::current_exception()) noexcept;
/// What a value-returning boundary gives for a caught exception: `code` (400 unless told) with
/// the exception's text.
Error exception_error(const std::exception& exception, int code = kFailure);

/// printf-style text behind the prefix "Lumivane error: ", cut at 1023 characters.
std::string error_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The same formatting without the prefix.
std::string string_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The error's message without that prefix, to be quoted inside another error's text.
std::string error_reason(const Error& error);

}  // namespace lumivane
