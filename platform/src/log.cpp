#include "lumivane/platform/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

  char line[1024] = {};
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  const std::size_t size = length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 2);
  line[size] = '\n';

  const std::lock_guard<std::mutex> lock(mutex);
  // The log lives in a folder that others can write to: it is opened without following a link
  // planted there, kept to its owner, and left alone when it belongs to someone else.
  const int file = ::open(log_file_path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) return;
  struct stat info {};
  if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
    if ((info.st_mode & 077) != 0) ::fchmod(file, 0600);
    (void)!::write(file, line, size + 1);
  }
  ::close(file);
}

}  // namespace lumivane::log
