/*
 * Maps the picture to a false-colour palette and, when the scale is enabled, draws legends with
 * it. The stage is itself the overlay pass for the gradient legend and owns two more passes, one
 * for the mapping and one for the scale legend. A run chains them through a PingPong, so each
 * reads the previous result. Setting the destination also chooses the legend images, so it has to
 * happen before a run that draws them.
 */
#include "lumivane/processor/false_colors.hpp"

#include <cstdint>

#include "lumivane/gpu/filter.hpp"
#include "lumivane/kernels/parameters.h"
#include "lumivane/state/settings.hpp"

namespace lumivane {

namespace {

/// The legend's mirroring follows the host's image orientation, which the load action records.
OverlayKernel::Options legend_options() {
  // Types 999 and 1000 each set one of the two flags; any other type leaves both off.
  const int type = settings::get_false_color_overlay_type();
  return OverlayKernel::Options{1.0f, type == 999, type == 1000};
}

/// The false-colour mapping over the stage's palette.
class FalseColorMapping : public Kernel {
 public:
  FalseColorMapping(const void* queue, const std::shared_ptr<TextureHolder>& texture, bool wait,
                    const std::string& library_path, const std::shared_ptr<MemoryHolder>& palette, int levels)
      : Kernel(queue, kFalseColorSignature.name, texture, texture, wait, library_path),
        palette_(palette),
        levels_(levels) {}

  void setup(CommandEncoder& encoder) override {
    gpu::bind_parameters(encoder, kFalseColorSignature,
                         {{"color_map", palette_}, {"levels", static_cast<std::int32_t>(levels_)}});
  }

 private:
  // Shared with the stage, so the palette memory lives as long as either of them holds it.
  std::shared_ptr<MemoryHolder> palette_;
  int levels_;
};

}  // namespace

FalseColorsKernel::FalseColorsKernel(const void* command_queue, const Options& options,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : OverlayKernel(command_queue, source, destination, nullptr, legend_options(), LMVN_Bicubic, wait_until_completed,
                    library_path),
      options_(options) {
  const auto& table = false_color_table();
  // The size is in bytes, hence the factor, whereas levels_ counts palette entries rather than
  // floats.
  palette_ = MemoryHolder::Make(command_queue, table.data(), table.size() * sizeof(float));
  levels_ = static_cast<int>(false_color_palette.size());
  mapping_ = std::make_shared<FalseColorMapping>(command_queue, destination, wait_until_completed, library_path,
                                                 palette_, levels_);
  scale_ = std::make_shared<OverlayKernel>(command_queue, destination, destination, nullptr, legend_options(),
                                           LMVN_Bicubic, wait_until_completed, library_path);
}

FalseColorsKernel::FalseColorsKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : FalseColorsKernel(command_queue, Options{true}, source, destination, wait_until_completed, library_path) {}

FalseColorsKernel::~FalseColorsKernel() = default;

void FalseColorsKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  OverlayKernel::set_destination(destination);
  // Without a texture there is no resolution to choose legend images by, so the current ones stay.
  if (!destination) return;
  const int resolution = overlay::resolution_index(destination);
  set_overlay(overlay::false_color_gradient_image::instance().get_texture(get_command_queue(), resolution));
  if (scale_) scale_->set_overlay(overlay::false_color_scale_image::instance().get_texture(get_command_queue(), resolution));
}

void FalseColorsKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!destination) return;
  // The gradient legend over the picture, the mapping, then the scale legend, each pass reading
  // what the one before wrote.
  PingPong turns(get_command_queue(), source ? source : destination, destination, options_.scale_enabled ? 3 : 1);
  // The gradient goes in before the mapping, so it is recoloured along with the picture; the scale
  // legend comes after and keeps its own colours. The three write() calls match the pass count
  // given to turns, as does the single one in the other branch.
  if (options_.scale_enabled) {
    // The legend fitted to the destination fits a scratch texture of its size as well.
    Kernel::set_source(turns.read());
    // The qualified call bypasses this class's set_destination, which would choose the legend
    // images again for the scratch texture.
    Kernel::set_destination(turns.write());
    OverlayKernel::process();
    // Puts the stage's own textures back, including a null source, so that the scratch ones do not
    // remain set after the run.
    Kernel::set_source(source);
    Kernel::set_destination(destination);
    // Taken in a statement of its own because C++ does not fix the order in which arguments are
    // evaluated: read() has to come before the write() of the same pass.
    const auto legend = turns.read();
    mapping_->process(legend, turns.write());
    const auto mapped = turns.read();
    scale_->process(mapped, turns.write());
  } else {
    const auto picture = turns.read();
    mapping_->process(picture, turns.write());
  }
  turns.finish(get_wait_completed(), get_library_path());
}

}  // namespace lumivane
