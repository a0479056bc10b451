/*
 * Checks the platform helpers for text, environment values, paths, folders and streams against
 * real files and literal expectations. Expectations mostly sit in small tables that a loop runs
 * through both directions or several modes of a helper. Tests that touch the disk make their own
 * temporary folder first and build paths under it, so they do not depend on each other's files.
 * Failures are expected as return values: empty text, an Error that converts to true, or a stream
 * that is not open.
 */
#include "lumivane/platform/utf8.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.hpp"

namespace lumivane::platform {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

TEST(Utf8, ConvertsToCodePointsAndBack) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  // Each wide string has one element per code point, so the G clef is the single value 0x1D11E.
  // This needs a wchar_t wider than 16 bits; the braced constants would not compile otherwise.
  const Case cases[] = {
      {"", L""},
      {"abc", L"abc"},
      {"\xC3\xA9", {0xE9}},                          // é, two bytes
      {"\xE2\x82\xAC", {0x20AC}},                    // €, three bytes
      {"\xF0\x9D\x84\x9E", {0x1D11E}},               // musical G clef, four bytes
      {"\xF4\x8F\xBF\xBF", {0x10FFFF}},              // the last code point
      {"a\xC3\xA9 \xE2\x82\xAC", {L'a', 0xE9, L' ', 0x20AC}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_wide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(utf8_to_wide_n(c.utf8.c_str()), c.wide) << c.utf8;
    EXPECT_EQ(wide_to_utf8(c.wide), c.utf8) << c.utf8;
  }
  // A null pointer counts as empty text, not as an error.
  EXPECT_EQ(utf8_to_wide_n(nullptr), L"");
}

TEST(Utf8, ImpossibleConversionsGiveEmptyText) {
  // One bad sequence discards the whole result, including the valid "ok". The surrogate bytes ED
  // A0 80 carry the bits 0xD, 0x20 and 0, which make 0xD800; F4 90 80 80 makes 0x110000, one past
  // the last code point.
  const std::string invalid[] = {
      "\xC3",              // cut short
      "ok\xE2\x82",        // cut short after valid text
      "\x80",              // stray continuation byte
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong '/'
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFF",
  };
  // PrintToString escapes the bytes, since printing them raw would put invalid UTF-8 into the
  // failure message.
  for (const std::string& text : invalid) EXPECT_EQ(utf8_to_wide(text), L"") << ::testing::PrintToString(text);
  // The valid 'a' is dropped along with the lone surrogate.
  EXPECT_EQ(wide_to_utf8(std::wstring{L'a', static_cast<wchar_t>(0xD800)}), "");
  EXPECT_EQ(wide_to_utf8(std::wstring{static_cast<wchar_t>(0x110000)}), "");
}

TEST(Utf8, EnvironmentValues) {
  // The guard is a named variable so that it lives until the test ends; a temporary would be
  // destroyed before the value is read.
  const ScopedEnv set("LUMIVANE_TEST_VALUE", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
  EXPECT_EQ(get_env_utf8("LUMIVANE_TEST_VALUE"), "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
  const ScopedEnv empty("LUMIVANE_TEST_EMPTY", "");
  EXPECT_EQ(get_env_utf8("LUMIVANE_TEST_EMPTY"), "");
  // An unset variable reads the same as one set to nothing, so callers cannot tell the two apart.
  const ScopedEnv unset("LUMIVANE_TEST_UNSET", std::nullopt);
  EXPECT_EQ(get_env_utf8("LUMIVANE_TEST_UNSET"), "");
}

TEST(FileAccess, ExistingFilesAndFoldersPass) {
  const TempFolder folder;
  const std::string file = folder / "f\xC3\xA9.txt";
  testing::write_bytes(file, "x");
  for (const std::string& path : {folder.path(), file}) {
    for (int mode : {kFileExists, kFileReadable, kFileReadWrite}) {
      // An Error converts to false on success, so EXPECT_FALSE means the access was granted.
      EXPECT_FALSE(check_file_access(path, mode)) << path << " mode " << mode;
    }
  }
}

TEST(FileAccess, MissingPathIsReportedWithThePath) {
  const TempFolder folder;
  const std::string missing = folder / "missing";
  // The empty path fails with the same code, and its message simply has nothing between the two
  // spaces after "File".
  for (const std::string& path : {missing, std::string()}) {
    const Error error = check_file_access(path, kFileExists);
    EXPECT_EQ(error.value(), 605);
    EXPECT_EQ(error.message(),
              "Lumivane error: File " + path + " could not be found or has no certain permissions");
  }
}

// The predicate's truth table over kinds of path and the three modes, and the error form
// failing exactly where the predicate says false.
TEST(FileAccess, IsAccessibleTruthTable) {
  const TempFolder folder;
  const std::string file = folder / "file";
  testing::write_bytes(file, "x");
  const std::string read_only = folder / "read-only";
  testing::write_bytes(read_only, "x");
  // This replaces all permission bits, leaving mode 0400, so only the write test can fail for the
  // owner.
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_read);
  const bool superuser = ::geteuid() == 0;  // passes every permission test
  struct Case {
    std::string path;
    bool exists, readable, read_write;
  };
  // A path below a regular file fails in every mode, because a file cannot serve as a folder in a
  // path.
  const Case cases[] = {
      {file, true, true, true},
      {folder.path(), true, true, true},
      {read_only, true, true, superuser},
      {folder / "missing", false, false, false},
      {file + "/below-a-file", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_accessible(c.path, kFileExists), c.exists);
    EXPECT_EQ(is_accessible(c.path, kFileReadable), c.readable);
    EXPECT_EQ(is_accessible(c.path, kFileReadWrite), c.read_write);
    for (int mode : {kFileExists, kFileReadable, kFileReadWrite}) {
      EXPECT_EQ(static_cast<bool>(check_file_access(c.path, mode)), !is_accessible(c.path, mode)) << mode;
    }
  }
}

TEST(FileAccess, ReadOnlyFileFailsTheWriteTest) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser passes every permission test";
  const TempFolder folder;
  const std::string file = folder / "read-only";
  testing::write_bytes(file, "x");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  EXPECT_FALSE(check_file_access(file, kFileReadable));
  EXPECT_EQ(check_file_access(file, kFileReadWrite).value(), 605);
}

TEST(MakeDirectories, CreatesEveryMissingLevel) {
  const TempFolder folder;
  const std::string deep = folder / "one/two/three";
  EXPECT_FALSE(make_directories(deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_FALSE(make_directories(deep));  // already there
  // Doubled and trailing slashes add no level: "a//b/" creates just a/b.
  EXPECT_FALSE(make_directories(folder / "a//b/"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "a/b"));
}

TEST(MakeDirectories, FailureCarriesTheSystemMessage) {
  const TempFolder folder;
  const std::string file = folder / "file";
  testing::write_bytes(file, "x");
  struct Case {
    std::string path;
    const char* message;
  };
  // A regular file blocks creation both as the last name and as a parent. An empty path is an
  // error too, not a request with nothing to do.
  const Case cases[] = {
      {file, "Not a directory"},
      {file + "/below", "Not a directory"},
      {"", "No such file or directory"},
  };
  for (const Case& c : cases) {
    const Error error = make_directories(c.path);
    EXPECT_EQ(error.value(), 400) << c.path;
    EXPECT_EQ(error.message(), c.message) << c.path;
  }
}

TEST(PathIsInside, ResolvesDotsLexicallyAndComparesWholeNames) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  // The folder itself is not inside itself, however it is spelled. Dots are resolved on the text
  // alone, as none of these paths is created: "/u/film/../print/1.cube" becomes "/u/print/1.cube"
  // and is outside. "/u/filmx" shows why a plain prefix comparison would not do.
  const Case cases[] = {
      {"/u/film/1.cube", "/u/film", true},
      {"/u/film/1.cube", "/u/film/", true},
      {"/u/film/sub/../1.cube", "/u/film/./", true},
      {"/x", "/", true},
      {"film/1.cube", "film", true},
      {"/u/film", "/u/film", false},
      {"/u/film/", "/u/film", false},
      {"/u/film/.", "/u/film", false},
      {"/u/film/sub/..", "/u/film", false},
      {"/u/film/../print/1.cube", "/u/film", false},
      {"/u/filmx/1.cube", "/u/film", false},
      {"/u/fil", "/u/film", false},
      {"/u/film\\..\\x", "/u/film", false},
      {"", "/u/film", false},
      {"/u/film/1.cube", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(path_is_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST(Utf8Streams, OpenByUtf8PathWhileAnotherStreamHoldsTheFile) {
  const TempFolder folder;
  const std::string path = folder / "pr\xC3\xA9s\xE2\x82\xAC.bin";
  testing::write_bytes(path, "old");
  // This reader stays open to the end of the test, so the write below must succeed while the file
  // is in use.
  utf8::ifstream holder(path, std::ios::binary);
  ASSERT_TRUE(holder.is_open());

  utf8::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.is_open());
  out << "new\r\n";
  // Closing flushes the buffered text; without it the reader below could find the file still
  // empty.
  out.close();

  std::ifstream in;
  utf8::open_ifstream(in, path, std::ios::binary);
  ASSERT_TRUE(in.is_open());
  // The exact match shows that "old" was truncated away and that "\r\n" passed through unchanged
  // in binary mode.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new\r\n");

  std::ofstream failed;
  // The parent folder does not exist and opening does not create it, so the stream is left closed
  // without an exception.
  utf8::open_ofstream(failed, folder / "missing/file");
  EXPECT_FALSE(failed.is_open());
  utf8::ifstream absent(folder / "absent");
  EXPECT_FALSE(absent.is_open());
}

}  // namespace
}  // namespace lumivane::platform
