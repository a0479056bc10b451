#pragma once
// The bloom tool: its sliders or a bloom profile, written into the State's bloom record at every
// render.

#include <lumivane/ofx/contexts/tool_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class BloomContext : public ProfiledToolContext<&State::bloom_options, states::detail::BloomProfileList> {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::bloom);

  BloomContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
               support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  void apply_profile(const states::Bloom& profile, bool as_defaults) const override;

  Sliders sliders_;
  std::unique_ptr<support::BooleanParam> mask_mode_;
};

}  // namespace lumivane::ofx
