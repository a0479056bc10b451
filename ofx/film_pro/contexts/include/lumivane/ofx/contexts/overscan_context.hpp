#pragma once
// The overscan tool: the film gate and perforations drawn around the picture. It offers the
// built-in gates and the shapes of the chosen gate, and resets the process-wide gates cache when
// the user switches the tool off.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>

namespace lumivane::ofx {

class OverscanContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::overscan);

  OverscanContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
                  support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  // Leaves the gates cache alone.
  State disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  void fill_gate_selector();
  // Every refill selects the gate's first shape; an unknown gate leaves no options.
  // The gate's shapes; `kept` stays chosen when the gate has it, else the first shape is.
  void fill_shape_selector(const std::string& gate_id, const std::string& kept);

  std::unique_ptr<support::BooleanParam> enabled_;
  std::unique_ptr<support::BooleanParam> static_gate_;
  std::unique_ptr<support::BooleanParam> flip_;
  std::unique_ptr<support::ChoiceParam> perforation_;
  std::unique_ptr<support::ChoiceParam> orientation_;
  Sliders sliders_;
  std::unique_ptr<support::DoubleParam> exposure_;
  std::unique_ptr<support::StrChoiceParam> gate_;
  std::unique_ptr<support::StrChoiceParam> shape_;
};

}  // namespace lumivane::ofx
