/*
 * Checks what the program settles before any window opens: the options read from its command line,
 * the window title, and the installation settings loaded from a JSON file. A table of word lists
 * drives one parameterized test of parse_options(), while the settings tests write texts into a
 * temporary folder and compare the error codes that come back. Some tests change environment
 * variables, which belong to the whole process, so they unset them again before they end.
 */
#include "lumivane/quillmoor/options.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "lumivane/quillmoor/settings.hpp"
#include "nesting_cases.hpp"
#include "support/stand_in_service.hpp"

namespace lumivane::quillmoor {
namespace {

// One command line and what parsing it must give. The members after `accepted` are compared only
// for accepted rows, so a rejected row can stop there and leave the rest at their defaults.
struct OptionCase {
  const char* name;
  std::vector<std::string> words;  ///< after the program name
  bool accepted;
  // One bit per category, 7 when nothing is disabled. Disabling cameras clears 4 and gives 3,
  // disabling print media clears 2 and gives 5, and both together leave 1.
  int mask = 0;
  // True in the rows that disable a category, so it goes with any mask other than 7.
  bool compact = false;
  std::string container = {};
  std::string title = {};
  bool scale_mode_off = false;
};

// Disabling the same category by its short and its long form still gives 3, because the bit is
// cleared and not subtracted. The container rows at the end show that it must be one plain folder
// name: empty text, "..", and anything with a slash are refused.
const OptionCase kOptionCases[] = {
    {"NoOptions", {}, true, 7, false, kDefaultContainer, "", false},
    {"DisableCamera", {"--disable-camera"}, true, 3, true, kDefaultContainer, "", false},
    {"DisablePrintMedia", {"--disable-print-media"}, true, 5, true, kDefaultContainer, "", false},
    {"DisableBoth", {"-p", "-m"}, true, 1, true, kDefaultContainer, "", false},
    {"DisableTwice", {"-p", "--disable-camera"}, true, 3, true, kDefaultContainer, "", false},
    {"ContainerAndTitle", {"--container", "org.lumivane.film", "-t", "Grade"}, true, 7, false, "org.lumivane.film", "Grade", false},
    {"LastArgumentWins", {"-c", "first", "--container=second", "--title", "a", "--title", "b"}, true, 7, false, "second", "b", false},
    {"PublishedAndScaleModeOff", {"--published-mode", "--scale-mode-off"}, true, 7, false, kDefaultContainer, "", true},
    {"OperandsIgnored", {"stray", "-p", "words"}, true, 3, true, kDefaultContainer, "", false},
    {"ShortF", {"-f"}, false},
    {"ShortO", {"-o"}, false},
    {"QtStyleOption", {"-style", "fusion"}, false},
    {"UnknownLong", {"--verbose"}, false},
    {"ContainerWithoutArgument", {"--container"}, false},
    {"ArgumentOnNoArgumentOption", {"--disable-camera=yes"}, false},
    {"ContainerLeavingTheFolder", {"--container", "../elsewhere"}, false},
    {"ContainerWithSlash", {"--container", "a/b"}, false},
    {"ContainerDotDot", {"-c", ".."}, false},
    {"EmptyContainer", {"--container", ""}, false},
};

class CommandLine : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CommandLine, ParseAsTheCommandLineTableSays) {
  const OptionCase& c = GetParam();
  // The parser is given a whole argument list with the program name in front, as argv has it, so
  // the rows can hold just the options.
  std::vector<std::string> words{"Quillmoor"};
  words.insert(words.end(), c.words.begin(), c.words.end());
  // The capture has to end before the first assertion that can return. GoogleTest allows one
  // stderr capture at a time, so one left open would abort the next case.
  testing::internal::CaptureStderr();
  const auto options = parse_options(words);
  const std::string diagnostic = testing::internal::GetCapturedStderr();
  // A fatal assertion, because the checks further down dereference `options`, which holds nothing
  // after a rejected command line.
  ASSERT_EQ(options.has_value(), c.accepted);
  if (!c.accepted) {
    EXPECT_FALSE(diagnostic.empty()) << "an option error is explained on standard error";
    return;
  }
  EXPECT_EQ(options->mask, c.mask);
  EXPECT_EQ(options->compact, c.compact);
  EXPECT_EQ(options->container, c.container);
  EXPECT_EQ(options->title, c.title);
  EXPECT_EQ(options->scale_mode_off, c.scale_mode_off);
}

// GoogleTest finds this overload through argument-dependent lookup, so a failing case is shown by
// its name and not as a dump of the struct's bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

// The lambda turns each row's name into the test's suffix, as in
// Cases/CommandLine.ParseAsTheCommandLineTableSays/ShortF. Names must therefore be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TitleText, PrefixDefaultAndTestMode) {
  EXPECT_EQ(title_text("", false), "Lumivane Profiles: Lumivane Plugin");
  EXPECT_EQ(title_text("Grade", false), "Lumivane Profiles: Grade");
  EXPECT_EQ(title_text("Grade", true), "Lumivane Profiles: Grade (profiles test mode)");
  ::setenv("LUMIVANE_TEST_MODE_PROFILES", "", 1);
  EXPECT_TRUE(profiles_test_mode()) << "defined but empty still counts";
  ::unsetenv("LUMIVANE_TEST_MODE_PROFILES");
  // True and then false within one process: the variable has to be looked up on each call, not
  // remembered from the first.
  EXPECT_FALSE(profiles_test_mode());
}

// Three codes are told apart: 602 for a required key that is absent or empty, 604 for content that
// cannot be used, and 605 for a file that does not exist.
TEST(InstallationSettings, RequiresTheServiceAndTheSigningKey) {
  service_test::TempFolder folder;
  const std::string path = folder.path() + "/" + kSettingsFileName;
  struct Case {
    const char* text;
    int code;  ///< 0: accepted
    // Text that must occur somewhere in the error message; not looked at for accepted rows.
    const char* mentions;
  };
  // The row with "u" and 5 has two faults, an address without https and a key of the wrong type.
  // It expects the message to name application_key, so types are checked before the address is
  // judged.
  const Case cases[] = {
      {R"({"service_url": "https://profiles.example/v1/api", "application_key": "key", "site_url": "https://example"})", 0, ""},
      {R"({"service_url": "https://profiles.example/v1/api"})", 602, "application_key"},
      {R"({"service_url": "https://profiles.example/v1/api", "application_key": ""})", 602, "application_key"},
      {R"({"application_key": "key"})", 602, "service_url"},
      {R"({"service_url": "http://profiles.example/v1/api", "application_key": "key"})", 604, "not an https address"},
      {R"({"service_url": "profiles.example/v1/api", "application_key": "key"})", 604, "not an https address"},
      {R"({"service_url": "u", "application_key": 5})", 604, "application_key"},
      {R"([1, 2])", 604, "JSON object"},
      {"not json", 604, "JSON object"},
  };
  for (const auto& c : cases) {
    // All cases share one path, so each load must see the text written just before it.
    service_test::write_file(path, c.text);
    const auto settings = load_installation_settings(path);
    if (c.code == 0) {
      ASSERT_TRUE(settings.has_value()) << c.text;
      EXPECT_EQ(settings->application_key, "key");
      EXPECT_EQ(settings->site_url, "https://example");
      continue;
    }
    ASSERT_FALSE(settings.has_value()) << c.text;
    EXPECT_EQ(settings.error().value(), c.code) << c.text;
    EXPECT_NE(settings.error().message().find(c.mentions), std::string::npos) << settings.error().message();
  }
  const auto missing = load_installation_settings(folder.path() + "/none.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().value(), 605);
}

TEST(InstallationSettings, FilesNestedDeeperThanTheLimitAreNotJsonObjects) {
  service_test::TempFolder folder;
  const std::string path = folder.path() + "/" + kSettingsFileName;
  for (const auto& c : nesting_test::kNestingCases) {
    SCOPED_TRACE(c.depth);
    // The surrounding object is itself one level, so the arrays supply the other depth - 1: depth
    // 1 takes the plain value 0, and depth 3 takes two nested arrays.
    const std::string value = c.depth == 1 ? "0" : nesting_test::json_arrays(c.depth - 1);
    service_test::write_file(path, R"({"service_url": "https://profiles.test/v1/api", "application_key": "key", "extra": )" + value + "}");
    const auto settings = load_installation_settings(path);
    if (c.accepted) {
      // The streamed error() is evaluated only when the assertion fails, so it is not touched
      // while `settings` holds a value.
      ASSERT_TRUE(settings.has_value()) << settings.error().message();
      EXPECT_EQ(settings->application_key, "key");
    } else {
      ASSERT_FALSE(settings.has_value());
      EXPECT_EQ(settings.error().value(), 604);
      EXPECT_NE(settings.error().message().find("JSON object"), std::string::npos);
    }
  }
}

// The variable is cleared first so that a value inherited from the shell cannot decide the default
// case. When set, it replaces the whole path, folder included, and is not joined to the folder
// passed in.
TEST(InstallationSettings, EnvironmentNamesAnotherFile) {
  ::unsetenv(kSettingsEnvironment);
  EXPECT_EQ(settings_path("/opt/bundle/Contents/apps"), std::string("/opt/bundle/Contents/apps/") + kSettingsFileName);
  ::setenv(kSettingsEnvironment, "/etc/lumivane/fetcher.json", 1);
  EXPECT_EQ(settings_path("/opt/bundle/Contents/apps"), "/etc/lumivane/fetcher.json");
  ::unsetenv(kSettingsEnvironment);
}

}  // namespace
}  // namespace lumivane::quillmoor
