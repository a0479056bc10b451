#pragma once
// The film breath tool: the timing and strengths of the frame-to-frame fluctuation, or a film
// breath profile, written into the State's film_breath record at every render.

#include <lumivane/ofx/contexts/tool_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class FilmBreathContext
    : public ProfiledToolContext<&State::film_breath, states::detail::FilmBreathProfileList> {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::film_breath);

  FilmBreathContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                    std::shared_ptr<UserContainer> user, support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  void apply_profile(const states::FilmBreath& profile, bool as_defaults) const override;

  std::unique_ptr<support::IntParam> period_;
  Sliders sliders_;
};

}  // namespace lumivane::ofx
