#pragma once
// The download program's command line.

#include <string>
#include <vector>

#include "lumivane/platform/expected.hpp"

namespace lumivane {

/// Profile categories of one run.
enum fetcher_mask_mode : int {
  films = 1,
  prints = 2,
  cameras = 4,
};

}  // namespace lumivane

namespace lumivane::quillmoor {

/// Used when the command line names no container; the plug-in always passes one.
inline constexpr const char* kDefaultContainer = "lumivane.fetcher.test";

struct Options {
  std::string container = kDefaultContainer;
  std::string title;
  int mask = films | prints | cameras;
  bool compact = false;  ///< a category was disabled: the shorter window
  bool scale_mode_off = false;
};

/// Reads the options with getopt_long (argv may be permuted). An unknown option, a missing
/// argument or a refused container name gives an Error whose text has been written to standard
/// error; the program then ends with status 0.
expected<Options> parse_options(int argc, char** argv);
/// The same over words (the program name first), for callers that hold strings.
expected<Options> parse_options(const std::vector<std::string>& words);

/// "Lumivane Profiles: <title or Lumivane Plugin>", with " (profiles test mode)" when asked.
std::string title_text(const std::string& title, bool test_mode);
/// Whether LUMIVANE_TEST_MODE_PROFILES is defined (any value, also empty).
bool profiles_test_mode();

}  // namespace lumivane::quillmoor
