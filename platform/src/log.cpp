#include "lumivane/platform/log.hpp"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "lumivane/platform/utf8.hpp"

namespace lumivane::log {

std::string log_file_path() {
  if (std::string path = platform::get_env_utf8("LUMIVANE_LOGFILE"); !path.empty()) return path;
  std::string folder = platform::get_env_utf8("TMPDIR");
  if (folder.empty()) folder = "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder + "lumivane.log";
}

void write(const char* format, ...) {
  static std::mutex mutex;
  static const std::string path = log_file_path();

  char line[1024] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);

  const std::lock_guard<std::mutex> lock(mutex);
  if (std::FILE* file = std::fopen(path.c_str(), "a")) {
    std::fprintf(file, "%s\n", line);
    std::fclose(file);
  }
}

}  // namespace lumivane::log
