/*
 * Turns the command line into Options and supplies the window title. Switches for cameras and
 * print media clear their bit in the mask and ask for the compact window. The container name is
 * checked after the scan, so the last one given counts, and a refusal is printed as well as
 * returned.
 */
#include "lumivane/quillmoor/options.hpp"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "lumivane/platform/user.hpp"

namespace lumivane::quillmoor {

namespace {

// Starts above the range of character codes, so these values cannot collide with 'c', 't', 'p' or
// 'm'.
enum LongOnly : int { kPublishedMode = 1000, kScaleModeOff };

}  // namespace

expected<Options> parse_options(int argc, char** argv) {
  static const option kLongOptions[] = {
      {"container", required_argument, nullptr, 'c'},
      {"title", required_argument, nullptr, 't'},
      {"disable-camera", no_argument, nullptr, 'p'},
      {"disable-print-media", no_argument, nullptr, 'm'},
      {"published-mode", no_argument, nullptr, kPublishedMode},
      {"scale-mode-off", no_argument, nullptr, kScaleModeOff},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  optind = 0;  // a fresh scan, also when called more than once in a process
  for (;;) {
    const int result = getopt_long(argc, argv, "c:t:pm", kLongOptions, nullptr);
    if (result == -1) break;
    switch (result) {
      case 'c': options.container = optarg; break;
      case 't': options.title = optarg; break;
      case 'p':
        options.mask &= ~cameras;
        options.compact = true;
        break;
      case 'm':
        options.mask &= ~prints;
        options.compact = true;
        break;
      case kPublishedMode: break;
      case kScaleModeOff: options.scale_mode_off = true; break;
      default: return make_unexpected(kFailure, "invalid command line");
    }
  }
  // The container name becomes a folder name under the user's data folder.
  if (const Error refused = platform::UserHolder::check_container_name(options.container)) {
    std::fprintf(stderr, "%s\n", refused.message().c_str());
    return make_unexpected(refused);
  }
  return options;
}

// getopt_long needs writable, null-terminated arguments, hence the copies, which must live until
// the call returns. The scan begins at index 1, so the first word has to be the program name.
expected<Options> parse_options(const std::vector<std::string>& words) {
  std::vector<std::string> copies = words;
  std::vector<char*> argv;
  for (auto& word : copies) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parse_options(static_cast<int>(copies.size()), argv.data());
}

std::string title_text(const std::string& title, bool test_mode) {
  std::string text = "Lumivane Profiles: " + (title.empty() ? std::string("Lumivane Plugin") : title);
  if (test_mode) text += " (profiles test mode)";
  return text;
}

// Only the presence of the variable counts; an empty value also turns the mode on.
bool profiles_test_mode() { return std::getenv("LUMIVANE_TEST_MODE_PROFILES") != nullptr; }

}  // namespace lumivane::quillmoor
