#include <lumivane/ofx/tools.hpp>

#if defined(LUMIVANE_OFX_CONTEXTS)
#include <lumivane/ofx/contexts/bloom_context.hpp>
#include <lumivane/ofx/contexts/blur_context.hpp>
#include <lumivane/ofx/contexts/color_checker_context.hpp>
#include <lumivane/ofx/contexts/export_context.hpp>
#include <lumivane/ofx/contexts/film_breath_context.hpp>
#include <lumivane/ofx/contexts/film_damage_context.hpp>
#include <lumivane/ofx/contexts/film_compression_context.hpp>
#include <lumivane/ofx/contexts/film_expand_context.hpp>
#include <lumivane/ofx/contexts/film_print_context.hpp>
#include <lumivane/ofx/contexts/film_profile_context.hpp>
#include <lumivane/ofx/contexts/gate_weave_context.hpp>
#include <lumivane/ofx/contexts/grain_context.hpp>
#include <lumivane/ofx/contexts/halation_context.hpp>
#include <lumivane/ofx/contexts/input_context.hpp>
#include <lumivane/ofx/contexts/monitor_colors_context.hpp>
#include <lumivane/ofx/contexts/output_context.hpp>
#include <lumivane/ofx/contexts/overscan_context.hpp>
#include <lumivane/ofx/contexts/vignette_context.hpp>
#endif

namespace lumivane::ofx {
namespace {

template <class C>
std::shared_ptr<EffectContext> make(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                    std::shared_ptr<UserContainer> user, support::ImageEffect* effect) {
  return std::make_shared<C>(tools_mask, default_enabled_mask, std::move(user), effect);
}

struct MakerEntry {
  Tool tool;
  ContextMaker make;
};

// The tool contexts built into this module.
constexpr MakerEntry makers[] = {
#if defined(LUMIVANE_OFX_CONTEXTS)
    {Tool::film_compression, &make<FilmCompressionContext>},
    {Tool::film_expand, &make<FilmExpandContext>},
    {Tool::monitor_colors, &make<MonitorColorsContext>},
    {Tool::output, &make<OutputContext>},
    {Tool::export_options, &make<ExportContext>},
    {Tool::blur, &make<BlurContext>},
    {Tool::color_checker, &make<ColorCheckerContext>},
    {Tool::vignette, &make<VignetteContext>},
    {Tool::overscan, &make<OverscanContext>},
    {Tool::film_profile, &make<FilmProfileContext>},
    {Tool::input, &make<InputContext>},
    {Tool::gate_weave, &make<GateWeaveContext>},
    {Tool::grain, &make<GrainContext>},
    {Tool::halation, &make<HalationContext>},
    {Tool::bloom, &make<BloomContext>},
    {Tool::film_breath, &make<FilmBreathContext>},
    {Tool::film_damage, &make<FilmDamageContext>},
    {Tool::film_print, &make<FilmPrintContext>},
#endif
    {Tool::count, nullptr},
};

}  // namespace

ContextMaker context_maker(Tool tool) {
  for (const MakerEntry& entry : makers)
    if (entry.tool == tool) return entry.make;
  return nullptr;
}

ContextSlots make_contexts(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                           const std::shared_ptr<UserContainer>& user, support::ImageEffect* effect) {
  ContextSlots slots;
  for (const ToolEntry& entry : kToolTable) {
    if ((tools_mask & entry.bits) == 0) continue;
    if (ContextMaker maker = context_maker(entry.tool))
      slots[static_cast<std::size_t>(entry.tool)] = maker(tools_mask, default_enabled_mask, user, effect);
  }
  return slots;
}

}  // namespace lumivane::ofx
