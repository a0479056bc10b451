#pragma once
// The film grain tool: size, amount, film resolution, tonal amounts, chroma, film type and
// generator mode, or a shipped grain preset with the amount and the Enabled switch on top; two
// clustering parameters stay hidden.

#include <lumivane/ofx/contexts/tool_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class GrainContext : public ProfiledToolContext<&State::grain_options, states::detail::GrainProfileList> {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::grain);

  GrainContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
               support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  // The amount, which applies over a preset, takes the preset's value too.
  void apply_profile(const states::Grain& profile, bool as_defaults) const override;

  Sliders sliders_;
  std::unique_ptr<support::DoubleParam> cluster_size_;
  std::unique_ptr<support::BooleanParam> clustered_;
  std::unique_ptr<support::ChoiceParam> film_type_;
  std::unique_ptr<support::ChoiceParam> generator_;
};

}  // namespace lumivane::ofx
