#pragma once
// The film print tool: the print medium (built-in media and the user's stored print profiles)
// with its target white, the print corrections and the YMC colour head with split toning,
// written into the State's print record at every render.

#include <lumivane/ofx/contexts/context_params.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/tools.hpp>
#include <lumivane/profiles/print_media.hpp>

#include <vector>

namespace lumivane::ofx {

class FilmPrintContext : public EffectContext {
 public:
  // The context exists for any of the print, colour head and film breath bits.
  static constexpr std::uint32_t kPrintBit = bits(ToolBit::film_print);
  static constexpr std::uint32_t kPrintMediaBit = bits(ToolBit::print_media);
  static constexpr std::uint32_t kColorHeadBit = bits(ToolBit::color_head);
  static constexpr std::uint32_t kFilmBreathBit = bits(ToolBit::film_breath);
  static constexpr std::uint32_t kToolBit = tool_bits(Tool::film_print);

  FilmPrintContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask, std::shared_ptr<UserContainer> user,
                   support::ImageEffect* effect);

  void describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                support::Context context) override;
  State disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State profiles_updated(State state, const support::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const support::RenderArguments& args) override;

  // Rebuilds the process-wide print medium list from the user's print profiles when there are
  // any, takes this instance's copy of it and refills the medium choice.
  void update_print_profiles();

 private:
  void set_filters(double value, std::initializer_list<support::DoubleParam*> filters) const;

  std::unique_ptr<support::StrChoiceParam> profile_list_;
  std::unique_ptr<support::PushButtonParam> download_button_;
  Sliders target_white_;
  Sliders print_sliders_;
  std::unique_ptr<support::BooleanParam> film_emulation_;
  std::unique_ptr<support::BooleanParam> print_enabled_;
  Sliders head_sliders_;
  std::unique_ptr<support::BooleanParam> head_enabled_;
  std::unique_ptr<support::BooleanParam> gang_;
  std::vector<platform::print::PrintMediaItem> media_;
};

}  // namespace lumivane::ofx
