#pragma once
// File helpers private to the profile library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::profiles::detail {

/// A stored path with '\' separators turned into '/'.
std::string to_posix_separators(std::string_view path);

/// The whole content of a file, or nothing when it cannot be opened or read.
std::optional<std::string> read_file(const std::string& path);

/// Writes the bytes to a temporary file beside `path` and renames it over `path`, so a reader
/// never sees a half-written file, removing what killed writers of `path` left behind. Returns
/// false when either step fails (the temporary is removed).
bool write_file_replacing(const std::string& path, std::string_view bytes);

/// `folder` followed by '/' unless it already ends with one, then `name`.
std::string join_folder(const std::string& folder, const std::string& name);

/// True when the environment variable is set, whatever its value (empty included).
bool env_is_set(const char* name);

}  // namespace lumivane::profiles::detail
