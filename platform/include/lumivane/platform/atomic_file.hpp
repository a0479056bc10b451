#pragma once
// Whole-file replacement that readers and interrupted writers cannot corrupt: the preferences
// file, other small stores of the user folder and the profile caches are all written this way.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "lumivane/platform/error.hpp"

namespace lumivane::platform {

struct ReplaceOptions {
  /// Permissions of a newly written file, less the umask.
  mode_t mode = 0600;
  /// Flush the new content to the disk before it takes the old one's place, so a power cut
  /// leaves one of the two; caches that are checked on every read can skip it.
  bool durable = true;
  /// The caller holds a lock that every writer of the file takes, so every temporary of the
  /// file is a leftover, also those of writers from earlier versions (named "<file>.XXXXXX").
  bool writers_locked_out = false;
};

/// Writes `bytes` to a temporary beside `path` ("<file>.tmp<pid>_<n>") and renames it over
/// `path`: a reader meets the old content or the new, never part of either, and a failed write
/// leaves the old file. Temporaries that earlier writers of `path` left behind when they were
/// killed are removed first (see remove_stale_temporaries).
/// 602 "file %s could not be opened or found" when the temporary cannot be made; 605 "file %s
/// could not be written: %s" when writing or renaming it fails.
Error replace_file(const std::string& path, std::string_view bytes, const ReplaceOptions& options = {});

/// Removes the temporaries of `path` whose writer no longer runs, or which are older than any
/// write takes (an hour: a process id may have been reused); with `writers_locked_out`, every
/// temporary of `path`. Returns how many were removed.
std::size_t remove_stale_temporaries(const std::string& path, bool writers_locked_out);

}  // namespace lumivane::platform
