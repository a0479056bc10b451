#pragma once
// The tools of the effect: which tools-mask bits make which context, in the
// orders the factory describes them and the instance updates them.

#include <lumivane/ofx/effect_context.hpp>

#include <array>
#include <cstdint>
#include <memory>

namespace lumivane::ofx {

enum class Tool : int {
  input,
  film_profile,
  film_print,
  film_compression,
  film_expand,
  monitor_colors,
  grain,
  halation,
  bloom,
  vignette,
  film_breath,
  gate_weave,
  film_damage,
  overscan,
  output,
  export_options,
  blur,
  color_checker,
  count
};
inline constexpr std::size_t kToolCount = static_cast<std::size_t>(Tool::count);

struct ToolEntry {
  Tool tool;
  std::uint32_t bits;  // the context exists when any of these bits is set
  const char* name;
};

// In the order contexts are created.
inline constexpr std::array<ToolEntry, kToolCount> kToolTable{{
    {Tool::input, 0x1, "input"},
    {Tool::film_profile, 0x8, "film profile"},
    {Tool::film_print, 0x40a0, "film print"},
    {Tool::film_compression, 0x40000, "film compression"},
    {Tool::film_expand, 0x10, "film expand"},
    {Tool::monitor_colors, 0x2000, "monitor colours"},
    {Tool::grain, 0x100, "grain"},
    {Tool::halation, 0x200, "halation"},
    {Tool::bloom, 0x800, "bloom"},
    {Tool::vignette, 0x1000, "vignette"},
    {Tool::film_breath, 0x4000, "film breath"},
    {Tool::gate_weave, 0x8000, "gate weave"},
    {Tool::film_damage, 0x100000, "film damage"},
    {Tool::overscan, 0x200000, "overscan"},
    {Tool::output, 0x10000, "output"},
    {Tool::export_options, 0x20000, "export"},
    {Tool::blur, 0x40000000, "blur"},
    {Tool::color_checker, 0x80000000, "colour checker"},
}};

inline constexpr std::array<Tool, kToolCount> kDescribeOrder{
    Tool::input,          Tool::film_profile, Tool::film_compression, Tool::film_expand, Tool::film_print,
    Tool::grain,          Tool::halation,     Tool::bloom,            Tool::film_damage, Tool::film_breath,
    Tool::gate_weave,     Tool::overscan,     Tool::vignette,         Tool::monitor_colors, Tool::output,
    Tool::export_options, Tool::blur,         Tool::color_checker};

inline constexpr std::array<Tool, kToolCount> kUpdateOrder{
    Tool::input,       Tool::film_profile, Tool::film_compression, Tool::film_expand,   Tool::film_print,
    Tool::halation,    Tool::bloom,        Tool::grain,            Tool::film_breath,   Tool::film_damage,
    Tool::gate_weave,  Tool::overscan,     Tool::vignette,         Tool::blur,          Tool::color_checker,
    Tool::monitor_colors, Tool::output,    Tool::export_options};

using ContextSlots = std::array<std::shared_ptr<EffectContext>, kToolCount>;

// Makes one context; the factory's contexts get a null effect.
using ContextMaker = std::shared_ptr<EffectContext> (*)(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                                         std::shared_ptr<UserContainer> user,
                                                         support::ImageEffect* effect);
// The maker of a tool's context; null for a tool this module does not build.
ContextMaker context_maker(Tool tool);

// Every context whose bits the tools mask has, in creation order.
ContextSlots make_contexts(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                           const std::shared_ptr<UserContainer>& user, support::ImageEffect* effect);

}  // namespace lumivane::ofx
