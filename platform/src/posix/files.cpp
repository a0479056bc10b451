/*
 * Creates folders level by level, checks access to files and compares paths for the POSIX side.
 * Failures come back as Error values, with the system's message where a folder could not be made.
 */
#include "posix/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "lumivane/platform/utf8.hpp"

namespace lumivane::platform {

namespace posix {

std::string system_message(int error_number) { return std::generic_category().message(error_number); }

namespace {

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Error make_one(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return {};
  const int failure = errno;
  // Another process may create the same level at the same moment; only a non-folder is in the way.
  if (failure == EEXIST && is_directory(path)) return {};
  // EEXIST here means something other than a folder holds the name, so the message says "not a
  // directory" instead of "exists".
  return Error(kFailure, system_message(failure == EEXIST ? ENOTDIR : failure));
}

}  // namespace

Error create_directories(const std::string& path, mode_t mode) {
  if (path.empty()) return Error(kFailure, system_message(ENOENT));
  if (is_directory(path)) return {};
  // The search starts at 1 so the root is never created. For "/a//b" the loop makes "/a", skips
  // the second slash, and the last call makes the full path.
  for (std::size_t end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1)) {
    if (path[end - 1] == '/') continue;  // doubled separators name no new level
    if (Error error = make_one(path.substr(0, end), mode)) return error;
  }
  // With a trailing slash the loop has already made the last level.
  if (path.back() == '/') return {};
  return make_one(path, mode);
}

}  // namespace posix

bool is_accessible(const std::string& path, int mode) {
  int how = F_OK;
  if (mode & kFileReadable) how |= R_OK;
  if (mode & 2) how |= W_OK;
  return !path.empty() && ::access(path.c_str(), how) == 0;
}

Error check_file_access(const std::string& path, int mode) {
  if (is_accessible(path, mode)) return {};
  return Error(kNotAccessible, error_format("File %s could not be found or has no certain permissions", path.c_str()));
}

Error make_directories(const std::string& path) { return posix::create_directories(path, 0777); }

bool path_is_inside(const std::string& path, const std::string& folder) {
  const std::string inner = std::filesystem::path(path).lexically_normal().string();
  std::string outer = std::filesystem::path(folder).lexically_normal().string();
  if (outer.empty()) return false;
  // The closing slash keeps "/data2" from counting as inside "/data". The folder itself is not
  // inside either, since the inner path must be longer.
  if (outer.back() != '/') outer += '/';
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0;
}

}  // namespace lumivane::platform
