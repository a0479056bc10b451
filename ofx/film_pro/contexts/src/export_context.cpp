/*
 * Exports the current look as a LUT by handing it to a separate generator program, and supplies
 * the two host controls that shape the export. On a render, update_state copies the size and input
 * transform controls into the State's export options; open_lut_generator writes the State its
 * caller passes into a temporary preset and starts the generator with that path on its command
 * line. The preset is removed by the completion handler, or by the catch block when an exception
 * cuts the export short. Problems are shown to the user as host error messages.
 */
#include <lumivane/ofx/contexts/export_context.hpp>

#include <lumivane/ofx/identity.hpp>
#include <lumivane/platform/launcher.hpp>
#include <lumivane/platform/utf8.hpp>
#include <lumivane/profiles/resolvers.hpp>
#include <lumivane/profiles/user.hpp>
#include <lumivane/state/settings.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace lumivane::ofx {
namespace {

// Hosts store project values under parameter names, so renaming one detaches the values already
// saved for it.
constexpr const char* kSize = "sizeSelector";
constexpr const char* kDisableInputTransform = "exportDisableInputTransform";
constexpr const char* kMessagePrefix = "LUT Generator: ";

}  // namespace

// Ends the result in a slash so that a file name can be appended directly: "/var/tmp" becomes
// "/var/tmp/". The empty case is replaced first because back() on an empty string is undefined.
std::string default_preset_folder() {
  std::string folder = platform::get_env_utf8("TMPDIR");
  if (folder.empty()) folder = "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Expects a folder that already ends in a slash, as the parts are simply joined. For "/tmp/",
// "main" and 1000 it tries /tmp/main_1000.lvpreset, then /tmp/main_1000_1.lvpreset and so on up to
// _99. Two exports within the same second therefore get different files.
std::string create_preset_file(const std::string& folder, const std::string& container, std::time_t seconds) {
  const std::string stem = folder + container + "_" + std::to_string(seconds);
  const std::string plain = stem + ".lvpreset";
  for (int n = 0; n < 100; ++n) {
    const std::string path = n == 0 ? plain : stem + "_" + std::to_string(n) + ".lvpreset";
    // Exclusive creation: never write through a name someone else placed in a shared folder.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only the creation matters here: the empty file reserves the name, and the caller opens it
    // again by path to write.
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Another suffix helps only when the name is taken; a missing folder or denied access would
    // fail the same way each time.
    if (errno != EEXIST) break;
  }
  return plain;
}

ExportContext::ExportContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                             std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : EffectContext(tools_mask, default_enabled_mask, std::move(user), effect),
      export_button_(fetch_param<support::PushButtonParam>(effect, kExportButton)),
      size_(fetch_param<support::ChoiceParam>(effect, kSize)),
      disable_input_transform_(fetch_param<support::BooleanParam>(effect, kDisableInputTransform)) {}

void ExportContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                             support::Context) {
  auto group = define_tool_group(desc, "exportGroup", "LUT Generator", "LUT Generator Group", false);
  // Both values matter only to the export, so changing them requests no render.
  define_switch_param(desc, kDisableInputTransform, "Disable Input Transform", page, group,
                      !default_state().export_options.enabled.camera_profile, false);
  auto size = define_choice_param(desc, kSize, "LUT Size", "LUT Size", page, &group);
  size.set_evaluate_on_change(false);
  size.set_animates(false);
  // The position of an option is what update_state later uses as an index into lut_size_values, so
  // captions and values must keep the same order.
  for (const auto& caption : lut_size_captions) size.append_option(caption, caption);
  auto button = desc.define_push_button_param(kExportButton);
  button.set_label("Export LUT");
  button.set_hint(
      "LUT includes all currently enabled plugin settings (except Grain, Bloom, Halation and Vignette effects).");
  button.set_enabled(true);
  button.set_parent(group);
  if (page) page->add_child(button);
}

State ExportContext::update_state(State state, const support::RenderArguments& args) {
  // Without the control index 0 is used; an index outside the table leaves the resolution the
  // State came with.
  const int index = size_ ? size_->value_at(args.time) : 0;
  if (index >= 0 && index < static_cast<int>(lut_size_values.size()))
    state.export_options.options.resolution = lut_size_values[index];
  // The control is worded as a negative and the State as a positive, hence the inversion here and
  // in the default that describe declares: a ticked box stores camera_profile as false.
  if (disable_input_transform_)
    state.export_options.enabled.camera_profile = !disable_input_transform_->value();
  return EffectContext::update_state(std::move(state), args);
}

void ExportContext::report(const std::string& text) const {
  if (effect()) effect()->send_message(support::MessageType::error, text, text);
}

void ExportContext::open_lut_generator(const State& current, const LutGeneratorSetup& setup) const {
  // Declared outside the try block so that the handler below can tell whether there is a file to
  // remove; empty means none was named yet.
  std::string preset;
  try {
    auto launcher = std::make_unique<platform::Launcher>();
    const std::string executable = setup.installation_path + "/Contents/apps/Pellinore";
    if (Error error = launcher->set_executable(executable)) {
      report(launch_failure(kMessagePrefix, error.message(), executable));
      return;
    }
    // Checked before the preset is created, so the early returns leave no file behind.
    if (!user()) {
      report(launch_failure(kMessagePrefix, "user container error", executable));
      return;
    }
    std::string folder = setup.preset_folder.empty() ? default_preset_folder() : setup.preset_folder;
    // A configured folder may lack the final slash that create_preset_file relies on.
    if (folder.back() != '/') folder += '/';
    if (Error error = platform::make_directories(folder))
      report(launch_failure(kMessagePrefix, error.message(), executable));

    const std::string container = user()->get_container_name();
    // The writer resolves the State's profiles through the container's profile storages; a
    // container without them has its profiles written as the State holds them.
    auto* storages = dynamic_cast<platform::User*>(user().get());
    preset = create_preset_file(folder, container, std::time(nullptr));
    {
      // A failed write still starts the generator: it reports the unreadable preset itself.
      std::ofstream stream;
      // The enclosing block closes the stream, which flushes it, before the generator is launched
      // on the file.
      platform::utf8::open_ofstream(stream, preset, std::ios::out | std::ios::trunc | std::ios::binary);
      if (stream) (void)export_state_preset(current, stream, storages);
    }

    launcher->set_arguments({"-c", container, "--title", "Lumivane LUT Generator", "--gpu-lib-path",
                             setup.gpu_library_path, "--installation-path", setup.installation_path,
                             "--profile-state-file", preset, "--scale-mode-off"});
    // Captures the path by copy, so the handler does not depend on this function's local. It is
    // set before the launch so that even a generator that ends at once finds it in place.
    launcher->set_completion_handler([preset](int, int) { std::remove(preset.c_str()); });
    // Only the generator's environment: changing the host process's own environment while its
    // other threads run is unsafe.
    launcher->set_environment_variable("QT_SCALE_FACTOR", "1");
    if (Error error = launcher->launch()) report(launch_failure(kMessagePrefix, error.message(), executable));
  } catch (const std::exception& e) {
    if (!preset.empty()) std::remove(preset.c_str());
    report(kMessagePrefix + exception_text(e));
  }
}

}  // namespace lumivane::ofx
