#include "lumivane/platform/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <utility>

#include "posix/files.hpp"

namespace lumivane::platform {

namespace {

using posix::FileDescriptor;

constexpr const char* kTemporaryMark = ".tmp";
/// Longer than any write of these files takes: a temporary this old has no live writer, even
/// when its process id now belongs to another program.
constexpr std::time_t kAbandonedAfterSeconds = 60 * 60;
/// The random characters mkstemp ends a temporary's name with.
constexpr std::size_t kRandomSuffixLength = 6;

struct SplitPath {
  std::string folder;  // with its trailing '/', or empty for the working folder
  std::string name;
};

SplitPath split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

/// The writer's process id of "<name>.tmp<pid>_<n>", or -1 for any other name.
pid_t writer_of(std::string_view entry, std::string_view name) {
  const std::string_view mark(kTemporaryMark);
  if (entry.size() <= name.size() + mark.size() || entry.substr(0, name.size()) != name) return -1;
  std::string_view rest = entry.substr(name.size());
  if (rest.substr(0, mark.size()) != mark) return -1;
  rest.remove_prefix(mark.size());
  const std::size_t underscore = rest.find('_');
  if (underscore == std::string_view::npos || underscore > 9) return -1;
  const std::string_view pid = rest.substr(0, underscore);
  if (!all_digits(pid) || !all_digits(rest.substr(underscore + 1))) return -1;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

/// "<name>.XXXXXX": what mkstemp made before temporaries carried their writer's id. A suffix of
/// lower-case letters only reads as a word ("backup") someone chose, and is left alone.
bool is_legacy_temporary(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + 1 + kRandomSuffixLength || entry.substr(0, name.size()) != name ||
      entry[name.size()] != '.')
    return false;
  bool word = true;
  for (char c : entry.substr(name.size() + 1)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    word = word && std::islower(static_cast<unsigned char>(c));
  }
  return !word;
}

bool process_runs(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

bool older_than_any_write(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && std::time(nullptr) - info.st_mtime > kAbandonedAfterSeconds;
}

bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

bool all_alphanumeric(std::string_view text) {
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

int lock_file(int fd, int operation) {
  int result = 0;
  do result = ::flock(fd, operation);
  while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

int create_locked_temporary(const std::string& path, std::string_view infix, std::string& name) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    name = path + std::string(infix) + "XXXXXX";
    FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
    if (!file) return -1;
    // A sweep that found the new file before it was locked may remove it: the lock waits for
    // that sweep, which holds it only to unlink, and a temporary found unlinked is made anew.
    // Where the file system has no such locks, sweeps cannot lock it either and leave it alone.
    if (lock_file(file.get(), LOCK_EX) != 0) return file.release();
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && info.st_nlink > 0) return file.release();
  }
  errno = EEXIST;
  return -1;
}

bool is_temporary_name(std::string_view name, std::string_view infix) {
  if (name.size() <= infix.size() + kRandomSuffixLength) return false;
  const std::size_t mark = name.size() - kRandomSuffixLength - infix.size();
  return name.substr(mark, infix.size()) == infix && all_alphanumeric(name.substr(name.size() - kRandomSuffixLength));
}

std::size_t remove_unlocked_temporaries(const std::string& folder,
                                        const std::function<bool(std::string_view name)>& is_temporary) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (!is_temporary(entry->d_name)) continue;
    const std::string candidate = folder + "/" + entry->d_name;
    FileDescriptor file(::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    if (!file || ::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (lock_file(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is at work
    // Unlinked only while it is still the file that was locked, not one renamed into its place.
    struct stat named {};
    if (::lstat(candidate.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
        ::unlink(candidate.c_str()) == 0) {
      ++removed;
    }
  }
  ::closedir(listing);
  return removed;
}

std::size_t remove_stale_temporaries(const std::string& path, bool writers_locked_out) {
  const SplitPath parts = split(path);
  DIR* folder = ::opendir(parts.folder.empty() ? "." : parts.folder.c_str());
  if (!folder) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    const pid_t writer = writer_of(name, parts.name);
    const bool legacy = writer < 0 && is_legacy_temporary(name, parts.name);
    if (writer < 0 && !legacy) continue;
    const std::string candidate = parts.folder + std::string(name);
    bool stale = writers_locked_out;
    if (!stale && writer >= 0) stale = !process_runs(writer) || older_than_any_write(candidate);
    if (stale && ::unlink(candidate.c_str()) == 0) ++removed;
  }
  ::closedir(folder);
  return removed;
}

Error replace_file(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
  static std::atomic<unsigned> counter{0};
  remove_stale_temporaries(path, options.writers_locked_out);

  const std::string temporary =
      path + kTemporaryMark + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode));
  if (!file) return Error(kNotFound, error_format("file %s could not be opened or found", path.c_str()));

  const auto fail = [&](int error_number) {
    ::unlink(temporary.c_str());
    return Error(kNotAccessible, error_format("file %s could not be written: %s", path.c_str(),
                                              posix::system_message(error_number).c_str()));
  };
  if (!write_all(file.get(), bytes)) return fail(errno);
  if (options.durable && ::fsync(file.get()) != 0) return fail(errno);
  if (::close(file.release()) != 0) return fail(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace lumivane::platform
