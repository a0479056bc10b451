/*
 * Stores a JSON document in a file as MessagePack, with a carriage return added before each line
 * feed byte. Single-key reads, checks and updates share one mutex within the process, and an
 * update also holds a lock file from its read to its write, so that other processes cannot
 * interleave. Readers skip the lock file: an update renames a finished file into place, so they
 * open either the old document or the new one. Exceptions from parsing or changing the document
 * are turned into errors before they reach the caller.
 */
#include "posix/preferences.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>

#include "lumivane/platform/atomic_file.hpp"
#include "lumivane/platform/log.hpp"
#include "lumivane/platform/nesting.hpp"
#include "lumivane/platform/utf8.hpp"
#include "posix/files.hpp"

namespace lumivane::platform::posix {

namespace {

constexpr char kCarriageReturn = 0x0D;
constexpr char kLineFeed = 0x0A;

// One mutex serves every path. It is not recursive, so code that runs under it, such as the change
// passed to update_document, must not call back into the functions that take it.
std::mutex& preferences_mutex() {
  static std::mutex mutex;
  return mutex;
}

Error not_accessible(const std::string& path) {
  return Error(kNotAccessible, error_format("File %s could not be found or has no certain permissions", path.c_str()));
}

// A read-only caller gets an error for a missing folder, since nothing may be created for it.
// Otherwise the missing levels are made for the owner alone.
Error ensure_folder(const std::string& folder, bool read_only) {
  if (is_accessible(folder, kFileReadable)) return {};
  if (read_only) return Error(kNotAccessible, error_format("dir %s could not be created", folder.c_str()));
  if (Error error = create_directories(folder, 0700)) {
    return Error(kNotAccessible, error_format("dir %s could not be created: %s", folder.c_str(), error.message().c_str()));
  }
  return {};
}

// Only a missing file means "no preferences yet"; a file that exists but cannot be read is a
// failure, or the next write would replace everything stored in it with a single key.
expected<std::string> read_stored_bytes(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT) return std::string();
    return make_unexpected(not_accessible(path));
  }
  std::string stored;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return make_unexpected(not_accessible(path));
    }
    stored.append(buffer, static_cast<std::size_t>(count));
  }
  return stored;
}

// A missing or empty file gives a null document, because zero bytes are not valid MessagePack.
// Damaged content throws from parse_msgpack, so callers run this inside guarded.
expected<nlohmann::json> read_document(const std::string& path) {
  auto stored = read_stored_bytes(path);
  if (!stored) return make_unexpected(stored.error());
  if (stored->empty()) return nlohmann::json();
  return parse_msgpack(from_stored_bytes(*stored));
}

// Held across a read-modify-write so that two processes updating the same file one key each
// both keep their key. The lock file is never removed: removing it would let two writers lock
// two different files.
class InterProcessLock {
 public:
  // Waits until the lock is free. Failing to open or lock the file leaves locked() false, and the
  // caller must check that before it touches the document.
  explicit InterProcessLock(const std::string& path)
      : file_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (!file_) return;
    while (::flock(file_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return;
    }
    locked_ = true;
  }
  InterProcessLock(const InterProcessLock&) = delete;
  InterProcessLock& operator=(const InterProcessLock&) = delete;
  ~InterProcessLock() {
    // A child forked meanwhile shares the open file, and closing this descriptor alone would leave
    // the lock held through the child's copy; the explicit unlock frees it for both.
    if (locked_) ::flock(file_.get(), LOCK_UN);
  }
  bool locked() const { return locked_; }

 private:
  FileDescriptor file_;
  bool locked_ = false;
};

// Runs the operation and turns a standard exception into the error state of the operation's own
// return type, which must therefore be constructible from make_unexpected.
template <typename Operation>
auto guarded(Operation&& operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (const std::exception& exception) {
    LUMIVANE_LOG("UserHolder::preferences: %s", exception.what());
    return decltype(operation())(make_unexpected(exception_error(exception, kParseFailed)));
  }
}

Error to_error(const expected<nlohmann::json>& result) { return result ? Error() : result.error(); }

}  // namespace

// Existing carriage returns are not escaped, yet the form stays reversible: 0D 0A is stored as 0D
// 0D 0A, and reading drops only the 0D directly before the 0A.
std::string to_stored_bytes(const std::vector<std::uint8_t>& encoding) {
  std::string stored;
  stored.reserve(encoding.size() + encoding.size() / 8);
  for (std::uint8_t byte : encoding) {
    if (byte == static_cast<std::uint8_t>(kLineFeed)) stored.push_back(kCarriageReturn);
    stored.push_back(static_cast<char>(byte));
  }
  return stored;
}

std::vector<std::uint8_t> from_stored_bytes(const std::string& stored) {
  std::vector<std::uint8_t> encoding;
  encoding.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // Drops one carriage return for each line feed. A carriage return elsewhere, or as the last
    // byte, is data and is kept.
    if (stored[i] == kCarriageReturn && i + 1 < stored.size() && stored[i + 1] == kLineFeed) continue;
    encoding.push_back(static_cast<std::uint8_t>(stored[i]));
  }
  return encoding;
}

// Takes no lock itself; get_preference and check_preferences call it with the mutex held.
expected<nlohmann::json> read_preferences(const std::string& path, const std::string& folder, bool read_only) {
  if (Error error = ensure_folder(folder, read_only)) return make_unexpected(error);
  return read_document(path);
}

// A missing file, a missing key and a document that is not an object all give null, so a stored
// null cannot be told from an absent key.
expected<nlohmann::json> get_preference(const std::string& path, const std::string& folder, bool read_only,
                                        const std::string& key) {
  const std::lock_guard<std::mutex> lock(preferences_mutex());
  return guarded([&]() -> expected<nlohmann::json> {
    auto document = read_preferences(path, folder, read_only);
    if (!document) return document;
    if (document->is_object()) {
      if (auto found = document->find(key); found != document->end()) return *found;
    }
    return nlohmann::json();
  });
}

Error update_document(const std::string& path, const std::string& folder,
                      const std::function<bool(nlohmann::json&)>& change) {
  const std::lock_guard<std::mutex> lock(preferences_mutex());
  return to_error(guarded([&]() -> expected<nlohmann::json> {
    if (Error error = ensure_folder(folder, false)) return make_unexpected(error);
    // The lock is on a separate file because replace_file renames a new file over the path, and a
    // lock on the old one would no longer keep out a writer opening the new one. The folder comes
    // first, as opening the lock file does not create it.
    const InterProcessLock file_lock(path + ".lock");
    if (!file_lock.locked()) {
      return make_unexpected(kNotFound, error_format("file %s could not be opened or found", path.c_str()));
    }
    auto document = read_document(path);
    // An unreadable document ends the update before the change runs, so it is never overwritten.
    if (!document) return document;
    // A change that returns false succeeds without writing; one that throws also leaves the file
    // as it was, but its error is returned.
    if (!change(*document)) return nlohmann::json();
    // Every writer holds the lock file, so any temporary beside the file is a killed writer's.
    const ReplaceOptions options{.mode = 0600, .durable = true, .writers_locked_out = true};
    if (Error error = replace_file(path, to_stored_bytes(nlohmann::json::to_msgpack(*document)), options)) {
      return make_unexpected(error);
    }
    // The value is a placeholder that to_error discards; only success or failure leaves this
    // function.
    return nlohmann::json();
  }));
}

Error set_preference(const std::string& path, const std::string& folder, const nlohmann::json& value,
                     const std::string& key) {
  return update_document(path, folder, [&](nlohmann::json& document) {
    document[key] = value;  // a document that is neither null nor an object throws here
    return true;
  });
}

// The check is a full read and parse, so a damaged file fails while a missing one passes. Unless
// read_only is set, it also creates a missing folder.
Error check_preferences(const std::string& path, const std::string& folder, bool read_only) {
  const std::lock_guard<std::mutex> lock(preferences_mutex());
  return to_error(guarded([&] { return read_preferences(path, folder, read_only); }));
}

}  // namespace lumivane::platform::posix
