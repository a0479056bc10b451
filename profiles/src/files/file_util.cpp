/*
 * Small path, file and environment helpers that the profile storages and the import caches build
 * on; failures come back as empty results or false.
 */
#include "files/file_util.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "lumivane/platform/atomic_file.hpp"

namespace lumivane::profiles::detail {

std::string to_posix_separators(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream.is_open()) return std::nullopt;
  std::ostringstream content;
  // An empty file inserts no characters, which sets the fail bit on content and not on stream, so
  // the result is an empty string rather than nothing.
  content << stream.rdbuf();
  if (stream.bad()) return std::nullopt;
  return std::move(content).str();
}

// The result of replace_file is true on failure, hence the negation.
bool write_file_replacing(const std::string& path, std::string_view bytes) {
  // Caches are checked against their source on every read, so they skip the flush to disk.
  return !platform::replace_file(path, bytes, {.mode = 0666, .durable = false, .writers_locked_out = false});
}

std::string join_folder(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool env_is_set(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace lumivane::profiles::detail
