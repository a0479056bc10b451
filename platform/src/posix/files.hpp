#pragma once
// File-system calls shared by the POSIX implementations.

#include <sys/types.h>

#include <string>

#include "lumivane/platform/error.hpp"

namespace lumivane::platform::posix {

/// Creates the folder and every missing parent, each new level with the given mode (less the
/// umask); an existing folder is success, anything else in the way is 400 with the system message.
Error create_directories(const std::string& path, mode_t mode);

/// The operating system's text for an errno value.
std::string system_message(int error_number);

}  // namespace lumivane::platform::posix
