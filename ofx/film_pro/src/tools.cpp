/*
 * Turns a tools mask into the context objects of the tools it switches on. A compile-time table
 * pairs each built-in tool with a function that makes its context class, and make_contexts walks
 * kToolTable, looks up the function through context_maker and fills the slot numbered by the tool.
 * Without LUMIVANE_OFX_CONTEXTS the table holds only its end row, so every slot stays empty.
 */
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

// Gives context classes with different constructors one function type, so that their addresses fit
// one table; C must convert to EffectContext.
template <class C>
std::shared_ptr<EffectContext> make(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                    std::shared_ptr<UserContainer> user, support::ImageEffect* effect) {
  return std::make_shared<C>(tools_mask, default_enabled_mask, std::move(user), effect);
}

struct MakerEntry {
  Tool tool;
  ContextMaker make;
};

// A context class serves the tool whose row in kToolTable holds its bits.
template <Tool tool, class C>
constexpr MakerEntry maker_of() {
  // Pairing a class with the wrong Tool stops the build here instead of filling another tool's
  // slot.
  static_assert(C::kToolBit == tool_bits(tool), "the context's kToolBit is not its tool's bits in kToolTable");
  return {tool, &make<C>};
}

// The tool contexts built into this module.
constexpr MakerEntry makers[] = {
#if defined(LUMIVANE_OFX_CONTEXTS)
    maker_of<Tool::film_compression, FilmCompressionContext>(),
    maker_of<Tool::film_expand, FilmExpandContext>(),
    maker_of<Tool::monitor_colors, MonitorColorsContext>(),
    maker_of<Tool::output, OutputContext>(),
    maker_of<Tool::export_options, ExportContext>(),
    maker_of<Tool::blur, BlurContext>(),
    maker_of<Tool::color_checker, ColorCheckerContext>(),
    maker_of<Tool::vignette, VignetteContext>(),
    maker_of<Tool::overscan, OverscanContext>(),
    maker_of<Tool::film_profile, FilmProfileContext>(),
    maker_of<Tool::input, InputContext>(),
    maker_of<Tool::gate_weave, GateWeaveContext>(),
    maker_of<Tool::grain, GrainContext>(),
    maker_of<Tool::halation, HalationContext>(),
    maker_of<Tool::bloom, BloomContext>(),
    maker_of<Tool::film_breath, FilmBreathContext>(),
    maker_of<Tool::film_damage, FilmDamageContext>(),
    maker_of<Tool::film_print, FilmPrintContext>(),
#endif
    {Tool::count, nullptr},
};

// A row is told from itself by address, so the same tool in two different rows is caught.
constexpr bool one_maker_per_tool() {
  for (const MakerEntry& a : makers)
    for (const MakerEntry& b : makers)
      if (&a != &b && a.tool == b.tool) return false;
  return true;
}
// context_maker stops at the first match, so a second row for a tool would otherwise be ignored
// silently.
static_assert(one_maker_per_tool(), "a tool has two context makers");

}  // namespace

// Null means that no context is built in for the tool, so test the result before calling it.
ContextMaker context_maker(Tool tool) {
  for (const MakerEntry& entry : makers)
    if (entry.tool == tool) return entry.make;
  return nullptr;
}

ContextSlots make_contexts(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                           const std::shared_ptr<UserContainer>& user, support::ImageEffect* effect) {
  ContextSlots slots;
  for (const ToolEntry& entry : kToolTable) {
    // One common bit is enough: 0x4000 meets the rows of both film print and film breath, and both
    // contexts are made.
    if ((tools_mask & entry.bits) == 0) continue;
    // The maker gets the whole mask, not only this row's bits.
    if (ContextMaker maker = context_maker(entry.tool))
      slots[static_cast<std::size_t>(entry.tool)] = maker(tools_mask, default_enabled_mask, user, effect);
  }
  return slots;
}

}  // namespace lumivane::ofx
