#pragma once
// File-system calls shared by the POSIX implementations.

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "lumivane/platform/error.hpp"

namespace lumivane::platform::posix {

/// Creates the folder and every missing parent, each new level with the given mode (less the
/// umask); an existing folder is success, anything else in the way is 400 with the system message.
Error create_directories(const std::string& path, mode_t mode);

/// The operating system's text for an errno value.
std::string system_message(int error_number);

/// An open file descriptor, closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace lumivane::platform::posix
