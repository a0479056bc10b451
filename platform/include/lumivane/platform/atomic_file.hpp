#pragma once
// Whole-file replacement that readers and interrupted writers cannot corrupt: the preferences
// file, other small stores of the user folder and the profile caches are all written this way.

#include <sys/types.h>

#include <functional>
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

/// What a long write that others may find half done names its temporary after: "<file>.part-"
/// and six random characters, beside the file it is to replace.
inline constexpr std::string_view kPartInfix = ".part-";

/// Makes a new temporary "<path><infix>XXXXXX" (six random characters) and holds it locked
/// (flock) for as long as the returned descriptor stays open: the lock is what tells a live
/// temporary from one whose writer was killed (remove_unlocked_temporaries). The caller owns the
/// descriptor; `name` receives the temporary's path. -1 with errno set when it cannot be made.
int create_locked_temporary(const std::string& path, std::string_view infix, std::string& name);

/// Whether `name` is "<file><infix>" followed by six letters or digits, as create_locked_temporary
/// names a temporary of <file>.
bool is_temporary_name(std::string_view name, std::string_view infix);

/// Removes each regular file of `folder` that `is_temporary` accepts by its name and that no
/// open descriptor holds locked: the temporaries of writers that ended before renaming them.
/// Those of running writers, in this process or another, stay. Returns how many were removed.
std::size_t remove_unlocked_temporaries(const std::string& folder,
                                        const std::function<bool(std::string_view name)>& is_temporary);

}  // namespace lumivane::platform
