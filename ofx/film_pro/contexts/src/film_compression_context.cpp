/*
 * Offers four sliders and a switch for film compression and copies them into the State for each
 * render. The slider table ties each host parameter to its State field, and the constructor,
 * describe and update_state all work from it, so a slider is added or changed in that one place.
 * No profiles are involved.
 */
#include <lumivane/ofx/contexts/film_compression_context.hpp>

#include <array>

namespace lumivane::ofx {
namespace {

constexpr const char* kEnabled = "filmCompressionGroupEnabled";

// The label doubles as the hint for every slider of this tool.
const std::array<SliderSpec, 4> kSliders{{
    {"compressionLevel", "Impact", "Impact", 0.1,
     [](State& s) { return slider_field(s.film_compression.impact); }},
    {"compressionWhitePoint", "White Point", "White Point", 0.1,
     [](State& s) { return slider_field(s.film_compression.white_point); }},
    {"compressionToneRange", "Tonal Range", "Tonal Range", 0.1,
     [](State& s) { return slider_field(s.film_compression.range); }},
    {"compressionPreserveSaturation", "Color Density", "Color Density", 0.1,
     [](State& s) { return slider_field(s.film_compression.color_density); }},
}};

}  // namespace

FilmCompressionContext::FilmCompressionContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                               std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : SwitchedToolContext(tools_mask, default_enabled_mask, std::move(user), effect, kEnabled),
      sliders_(effect, kSliders) {}

void FilmCompressionContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                                      support::Context) {
  const State& defaults = default_state();
  auto group = define_tool_group(desc, "filmCompressionGroup",
                                 {"Film Compression", "Film Compression", "Processing Film Compression"},
                                 "Film Compression", false);
  define_sliders(desc, page, group, kSliders, defaults);
  // The default-enabled mask is not consulted: film compression starts off in every build.
  define_switch_param(desc, kEnabled, "Enabled", page, group, defaults.film_compression.enabled);
}

State FilmCompressionContext::update_state(State state, const support::RenderArguments& args) {
  // Sampled at the frame's time, so a keyed switch can turn the tool on and off within a clip. A
  // missing switch counts as off.
  state.film_compression.enabled = enabled_ && enabled_->value_at(args.time);
  // The sliders are read even while the tool is off, so the State carries their current values
  // either way.
  sliders_.read_into(state, args.time);
  // The base update gets the State last, with this tool's values already in it.
  return EffectContext::update_state(std::move(state), args);
}

}  // namespace lumivane::ofx
