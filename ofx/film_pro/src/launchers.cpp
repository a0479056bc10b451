// The instance's buttons that start sibling programs of the bundle.
#include <lumivane/ofx/identity.hpp>
#include <lumivane/ofx/interaction.hpp>

#include <lumivane/platform/launcher.hpp>

#if defined(LUMIVANE_OFX_PROFILES)
#include <lumivane/profiles/profile_luts.hpp>
#endif
#if defined(LUMIVANE_OFX_CONTEXTS)
#include <lumivane/ofx/contexts/export_context.hpp>
#endif

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace lumivane::ofx {
namespace {

// Leads the text of each failure message that open_profile_fetcher sends, whether it comes from a
// returned Error or a caught exception.
constexpr const char* kFetcherPrefix = "Profile fetcher: ";

}  // namespace

// The test variable counts by presence alone, so even an empty value adds --published-mode. Print
// media is switched off when its bit is missing from the mask: a mask of 0 adds
// --disable-print-media.
std::vector<std::string> profile_fetcher_arguments(const std::string& container, std::uint32_t tools_mask) {
  std::vector<std::string> arguments{"--container", container, "--title", "Lumivane Pro", "--scale-mode-off"};
  if (std::getenv("LUMIVANE_TEST_MODE_PROFILES")) arguments.push_back("--published-mode");
  if ((tools_mask & bits(ToolBit::print_media)) == 0) arguments.push_back("--disable-print-media");
  return arguments;
}

void Interaction::open_profile_fetcher() {
  const auto report = [this](const std::string& text) { send_message(support::MessageType::error, text, text); };
  try {
    platform::Launcher launcher;
    const std::string executable = installation_path() + "/Contents/apps/Quillmoor";
    if (Error error = launcher.set_executable(executable)) {
      report(launch_failure(kFetcherPrefix, error.message(), executable));
      return;
    }
    if (!user_) return;
    launcher.set_arguments(profile_fetcher_arguments(user_->get_container_name(), tools_mask_));
    // Captures nothing, so it needs neither this instance nor the local launcher to exist when it
    // runs. Both arguments are ignored: the caches are emptied whatever values arrive.
    launcher.set_completion_handler([](int, int) {
#if defined(LUMIVANE_OFX_PROFILES)
      // The next render loads the profiles the program may have changed.
      camera_profile_cache().clear();
      // Film and print stages both look up their profiles in this cache, so one clear covers the
      // two.
      film_profile_cache().clear();
#endif
    });
    // For the program only: the host process's environment is not ours to change.
    launcher.set_environment_variable("QT_SCALE_FACTOR", "1");
    if (Error error = launcher.launch()) report(launch_failure(kFetcherPrefix, error.message(), executable));
  } catch (const std::exception& e) {
    report(kFetcherPrefix + exception_text(e));
  }
}

void Interaction::open_lut_generator() {
#if defined(LUMIVANE_OFX_CONTEXTS)
  // The cast gives null for an empty slot as well as for another context type, and the button then
  // does nothing. Without LUMIVANE_OFX_CONTEXTS the whole body is empty.
  if (auto* exporter = dynamic_cast<ExportContext*>(slots_[static_cast<std::size_t>(Tool::export_options)].get()))
    exporter->open_lut_generator(current_, LutGeneratorSetup{installation_path(), gpu_library_path(), {}});
#endif
}

}  // namespace lumivane::ofx
