#pragma once
// The "LUT Generator" tool: the LUT size and the switch that leaves the input transform out of
// the exported LUT, written into the State's export_options at every render, and the export
// action behind the "Export LUT" button, which hands the current State to the LUT generator as
// a state preset file.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>

#include <ctime>

namespace lumivane::ofx {

// What the export action needs of the plug-in's surroundings.
struct LutGeneratorSetup {
  std::string installation_path;
  // Empty in the OpenCL build; still passed, as an empty argument.
  std::string gpu_library_path;
  // Where the state preset is written; the user's temporary folder when empty.
  std::string preset_folder;
};

// The user's temporary folder (TMPDIR, else /tmp) followed by '/'.
std::string default_preset_folder();

// Creates a new, empty preset file "<folder><container>_<seconds>.lvpreset", readable by its
// owner only. When another export of the same second holds that name (two instances pressing
// at once), "_<n>" is added before the extension. An uncreatable file still yields the plain
// name, so that the caller goes on as with any failed write.
std::string create_preset_file(const std::string& folder, const std::string& container, std::time_t seconds);

class ExportContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::export_options);
  static constexpr const char* kExportButton = "exportButton";

  ExportContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
                support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State update_state(State state, const support::RenderArguments& args) override;

  // The "Export LUT" button: writes `current` as a state preset, runs the LUT generator with it
  // until the program exits, then deletes the preset. Blocks the calling thread for the whole
  // run. Failures reach the host as error messages of this context's effect.
  void open_lut_generator(const State& current, const LutGeneratorSetup& setup) const;

 private:
  void report(const std::string& text) const;

  std::unique_ptr<support::PushButtonParam> export_button_;
  std::unique_ptr<support::ChoiceParam> size_;
  std::unique_ptr<support::BooleanParam> disable_input_transform_;
};

}  // namespace lumivane::ofx
