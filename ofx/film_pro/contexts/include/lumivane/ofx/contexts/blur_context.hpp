#pragma once
// The per-channel blur tool: three radii that a Gang switch keeps equal while the user edits
// one of them, a Legacy switch and its Enabled switch, written into the State's blur record.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class BlurContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::blur);

  BlurContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
              support::ImageEffect* effect);

  // "blurGroup", unless the expand tool, which has that group identifier too, is also declared.
  std::string group_identifier() const;

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  std::unique_ptr<support::BooleanParam> enabled_;
  std::unique_ptr<support::BooleanParam> legacy_;
  std::unique_ptr<support::BooleanParam> gang_;
  Sliders radii_;
};

}  // namespace lumivane::ofx
