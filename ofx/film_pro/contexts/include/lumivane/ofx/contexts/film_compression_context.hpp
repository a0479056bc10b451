#pragma once
// The film compression tool: four sliders and its switch, copied into the State's
// film_compression record at every render.

#include <lumivane/ofx/contexts/tool_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class FilmCompressionContext : public SwitchedToolContext<&State::film_compression> {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::film_compression);

  FilmCompressionContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                         std::shared_ptr<UserContainer> user, support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  Sliders sliders_;
};

}  // namespace lumivane::ofx
