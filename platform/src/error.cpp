#include "lumivane/platform/error.hpp"

#include <cstdarg>
#include <cstdio>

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

namespace {

std::string vformat(const char* format, va_list args) {
  char buffer[1024] = {};
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return buffer;
}

}  // namespace

std::string error_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return "Lumivane error: " + text;
}

std::string string_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

}  // namespace lumivane
