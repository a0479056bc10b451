#pragma once
// Trace log. The calls stay in the code at every interesting step, but a build writes no log
// unless it is configured with LUMIVANE_ENABLE_LOG; otherwise LUMIVANE_LOG compiles to nothing
// (its arguments are still type-checked, never evaluated).
//
// Texts begin with " **** " or name the class and method followed by a colon, e.g.
//   LUMIVANE_LOG("Launcher::launch: %s", command_line.c_str());

#include <string>

namespace lumivane::log {

/// Where the log goes: LUMIVANE_LOGFILE when set and not empty, else "lumivane.log" in the
/// temporary folder (TMPDIR, else /tmp).
std::string log_file_path();

/// Appends one printf-style line to the log file, which only its owner may read (0600); a log
/// path that is a link, or a file of another user, is not written. Reached only through
/// LUMIVANE_LOG. Texts that pass through it carry no signature, token or key.
void write(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lumivane::log

#if defined(LUMIVANE_ENABLE_LOG) && LUMIVANE_ENABLE_LOG
#define LUMIVANE_LOG(...) ::lumivane::log::write(__VA_ARGS__)
#else
#define LUMIVANE_LOG(...)                                     \
  do {                                                        \
    if constexpr (false) ::lumivane::log::write(__VA_ARGS__); \
  } while (false)
#endif
