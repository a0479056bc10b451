#pragma once
// The vignette tool: exposure, size, feather, aspect ratio and centre of the darkening, the flag
// the centre overlay raises while it is dragged, the mask preview and the Enabled switch.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class VignetteContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::vignette);

  VignetteContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
                  support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  // Reads the overscan record of the same render, so it must run after the overscan tool.
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  std::unique_ptr<support::BooleanParam> enabled_;
  std::unique_ptr<support::BooleanParam> mask_mode_;
  std::unique_ptr<support::Double2DParam> position_;
  std::unique_ptr<support::BooleanParam> dragging_;
  Sliders sliders_;
};

}  // namespace lumivane::ofx
