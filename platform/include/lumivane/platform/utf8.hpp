#pragma once
// Text, path and environment helpers. Every text of the system, paths included, is UTF-8 in
// std::string; the wide forms exist for interfaces that take wide characters (on this platform a
// wchar_t holds one Unicode code point).

#include <fstream>
#include <ios>
#include <string>

#include "lumivane/platform/error.hpp"

namespace lumivane::platform {

/// The code points of a UTF-8 text; empty when the text is empty or not valid UTF-8.
std::wstring utf8_to_wide(const std::string& text);
/// The same for a zero-terminated string; a null pointer gives an empty result.
std::wstring utf8_to_wide_n(const char* text);
/// The UTF-8 form of a wide text; empty when the text is empty or holds a value that is no
/// Unicode scalar value (a surrogate or a value above U+10FFFF).
std::string wide_to_utf8(const std::wstring& text);

/// The value of an environment variable; an unset variable and an empty value both give "".
std::string get_env_utf8(const std::string& name);

/// Access modes of is_accessible and check_file_access.
enum FileAccess : int {
  kFileExists = 0,
  kFileReadable = 4,
  kFileReadWrite = 6,
};

/// True when the path (file or folder) exists and passes the access test of the mode; an empty
/// path never does.
bool is_accessible(const std::string& path, int mode);

/// The same test as an error value, for a caller that reports it: success when the path passes,
/// else 605 with the formatted "File %s could not be found or has no certain permissions".
Error check_file_access(const std::string& path, int mode);

/// Creates the folder and every missing parent; an existing folder is success. A failure is 400
/// with the operating system's message.
Error make_directories(const std::string& path);

/// True when `path`, once "." and ".." are resolved lexically, lies strictly inside `folder`; an
/// empty path or folder never does. Both are '/' separated: a '\\' is part of a name.
bool path_is_inside(const std::string& path, const std::string& folder);

namespace utf8 {

/// Streams opened by UTF-8 path. Nothing on this platform locks a file, so another process may
/// read and write the file while the stream holds it.
class ifstream : public std::ifstream {
 public:
  ifstream() = default;
  explicit ifstream(const std::string& path, std::ios_base::openmode mode = std::ios_base::in);
  void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::in);
};

class ofstream : public std::ofstream {
 public:
  ofstream() = default;
  explicit ofstream(const std::string& path, std::ios_base::openmode mode = std::ios_base::out);
  void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::out);
};

/// Open an already constructed standard stream the same way.
void open_ifstream(std::ifstream& stream, const std::string& path, std::ios_base::openmode mode = std::ios_base::in);
void open_ofstream(std::ofstream& stream, const std::string& path, std::ios_base::openmode mode = std::ios_base::out);

}  // namespace utf8
}  // namespace lumivane::platform
