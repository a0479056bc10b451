#include "lumivane/platform/error.hpp"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string_view>

namespace lumivane {

const ErrorCategory& ErrorCategory::instance() {
  static const ErrorCategory category;
  return category;
}

const char* ErrorCategory::name() const noexcept { return "Lumivane"; }

std::string ErrorCategory::message(int value) const {
  switch (value) {
    case kOk: return "OK";
    case kNotSupportedFormat: return "Not supported format";
    default: return "Unknown error";
  }
}

bool ErrorCategory::equivalent(const std::error_code& code, int condition) const noexcept {
  return code.value() == condition;
}

std::error_code make_error_code(int value) noexcept { return {value, ErrorCategory::instance()}; }

std::string Error::message() const { return text_.empty() ? code_.category().message(code_.value()) : text_; }

std::string exception_text(const std::exception& exception) {
  const char* text = exception.what();
  return text && *text ? text : "unknown";
}

std::string exception_text(const std::exception_ptr& exception) noexcept {
  // The one place that looks into an exception of any type: the boundaries that must let nothing
  // escape (entry points, thread bodies, destructors, a promise's rejection) report through it.
  // "unknown" fits the string's own buffer, so that answer cannot fail to allocate.
  std::string text = "unknown";
  try {
    if (exception) std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    try {
      text = exception_text(e);
    } catch (const std::bad_alloc&) {
      // No room for the text: "unknown" stands.
    }
  } catch (...) {
    // Not a standard exception: there is no text to read.
  }
  return text;
}

Error exception_error(const std::exception& exception, int code) { return Error(code, exception_text(exception)); }

namespace {

std::string vformat(const char* format, va_list args) {
  char buffer[1024] = {};
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return buffer;
}

}  // namespace

namespace {
constexpr std::string_view kErrorPrefix = "Lumivane error: ";
}

std::string error_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return std::string(kErrorPrefix) + text;
}

std::string error_reason(const Error& error) {
  std::string text = error.message();
  if (text.rfind(kErrorPrefix, 0) == 0) text.erase(0, kErrorPrefix.size());
  return text;
}

std::string string_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

}  // namespace lumivane
