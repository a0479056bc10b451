#pragma once
// MD5 side files: "<profile file>.md5" holds the lower-case hexadecimal MD5 of the profile file
// and marks it as verified.

#include <string>

#include "lumivane/platform/expected.hpp"

namespace lumivane::network {

std::string side_file_path(const std::string& profile_path);
/// The lower-case hexadecimal MD5 of the whole file; 602 when it cannot be read.
expected<std::string> file_md5_hex(const std::string& path);
/// Whether the side file holds exactly the file's MD5 text (no line break, lower case).
bool side_file_matches(const std::string& profile_path);
/// Writes the file's MD5 text into its side file.
Error write_side_file(const std::string& profile_path);

}  // namespace lumivane::network
