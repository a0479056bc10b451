#pragma once
// The expand tool: black and white point correction with a blending colour mode, copied into
// the State's expand record at every render.

#include <lumivane/ofx/contexts/tool_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class FilmExpandContext : public SwitchedToolContext<&State::expand> {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::film_expand);
  // Shared with the blur tool, which takes another identifier when both tools are declared.
  static constexpr const char* kGroup = "blurGroup";

  FilmExpandContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
                    support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  Sliders sliders_;
  std::unique_ptr<support::ChoiceParam> color_mode_;
};

}  // namespace lumivane::ofx
