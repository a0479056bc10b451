#pragma once
// The Input tool: the source colour space, the camera vendor, model and profile choices for
// camera footage (kept as ids in three hidden persistent texts, since the choices' options are
// filled at run time), exposure, temperature and tint compensation, and the purple defringe.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>
#include <lumivane/processor/stream_input_plugin.hpp>

namespace lumivane::ofx {

class InputContext : public EffectContext {
 public:
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::input);
  // The source and camera parameters; the defringe ones.
  static constexpr std::uint32_t kSourceBit = bits(ToolBit::camera);
  static constexpr std::uint32_t kDefringeBit = bits(ToolBit::ca_reduction);

  InputContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
               support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  // Switches off the defringe only; the colour space and camera choice stay.
  State disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  // Refills the camera choices from the store the download program may have changed.
  State profiles_updated(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const support::RenderArguments& args) override;

 private:
  void update_selectors();
  const LMVN_StreamSpace& selected_space() const;
  std::string stored_id(const std::unique_ptr<support::StringParam>& param) const;

  std::unique_ptr<support::BooleanParam> defringe_enabled_;
  std::unique_ptr<support::DoubleParam> defringe_amount_;
  std::unique_ptr<support::DoubleParam> defringe_radius_;
  std::unique_ptr<support::StrChoiceParam> source_;
  std::unique_ptr<support::ChoiceParam> vendor_;
  std::unique_ptr<support::ChoiceParam> model_;
  std::unique_ptr<support::ChoiceParam> format_;
  std::unique_ptr<support::PushButtonParam> download_;
  std::unique_ptr<support::StringParam> vendor_id_;
  std::unique_ptr<support::StringParam> model_id_;
  std::unique_ptr<support::StringParam> format_id_;
  std::unique_ptr<support::DoubleParam> exposure_;
  std::unique_ptr<support::DoubleParam> temperature_;
  std::unique_ptr<support::DoubleParam> tint_;
  std::shared_ptr<processor::video::StreamInputPlugin> spaces_;
};

}  // namespace lumivane::ofx
