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

/// The bits of the tools mask. A tool's context exists when the mask has any of its tool's bits
/// (kToolTable); the others switch parts of a tool or of the State's include flags.
enum class ToolBit : std::uint32_t {
  input = 0x1,
  camera = 0x2,        // the input's source and camera parameters
  ca_reduction = 0x4,  // the input's purple defringe
  film_profile = 0x8,
  film_expand = 0x10,
  film_print = 0x20,
  print_media = 0x40,
  color_head = 0x80,
  grain = 0x100,
  halation = 0x200,
  blue_compensation = 0x400,  // the halation's blue compensation
  bloom = 0x800,
  vignette = 0x1000,
  monitor_colors = 0x2000,
  film_breath = 0x4000,
  gate_weave = 0x8000,
  output = 0x10000,
  export_options = 0x20000,
  film_compression = 0x40000,
  developer = 0x80000,  // the film profile's developer
  film_damage = 0x100000,
  overscan = 0x200000,
  blur = 0x40000000,
  color_checker = 0x80000000,
};

/// The mask of one or more bits.
template <class... More>
constexpr std::uint32_t bits(ToolBit bit, More... more) {
  return (static_cast<std::uint32_t>(bit) | ... | static_cast<std::uint32_t>(more));
}

struct ToolEntry {
  Tool tool;
  std::uint32_t bits;  // the context exists when any of these bits is set
  const char* name;
  std::size_t describe;  // place in the order the factory describes the tools
  std::size_t update;    // place in the order every loop over an instance's contexts follows
};

// In the order contexts are created, which is the order of Tool.
inline constexpr std::array<ToolEntry, kToolCount> kToolTable{{
    // tool, bits, name, describe, update
    {Tool::input, bits(ToolBit::input), "input", 0, 0},
    {Tool::film_profile, bits(ToolBit::film_profile), "film profile", 1, 1},
    {Tool::film_print, bits(ToolBit::film_print, ToolBit::color_head, ToolBit::film_breath), "film print", 4, 4},
    {Tool::film_compression, bits(ToolBit::film_compression), "film compression", 2, 2},
    {Tool::film_expand, bits(ToolBit::film_expand), "film expand", 3, 3},
    {Tool::monitor_colors, bits(ToolBit::monitor_colors), "monitor colours", 13, 15},
    {Tool::grain, bits(ToolBit::grain), "grain", 5, 7},
    {Tool::halation, bits(ToolBit::halation), "halation", 6, 5},
    {Tool::bloom, bits(ToolBit::bloom), "bloom", 7, 6},
    {Tool::vignette, bits(ToolBit::vignette), "vignette", 12, 12},
    {Tool::film_breath, bits(ToolBit::film_breath), "film breath", 9, 8},
    {Tool::gate_weave, bits(ToolBit::gate_weave), "gate weave", 10, 10},
    {Tool::film_damage, bits(ToolBit::film_damage), "film damage", 8, 9},
    {Tool::overscan, bits(ToolBit::overscan), "overscan", 11, 11},
    {Tool::output, bits(ToolBit::output), "output", 14, 16},
    {Tool::export_options, bits(ToolBit::export_options), "export", 15, 17},
    {Tool::blur, bits(ToolBit::blur), "blur", 16, 13},
    {Tool::color_checker, bits(ToolBit::color_checker), "colour checker", 17, 14},
}};

/// The bits whose presence makes the tool's context.
constexpr std::uint32_t tool_bits(Tool tool) { return kToolTable[static_cast<std::size_t>(tool)].bits; }

namespace detail {

constexpr bool rows_follow_tool_order() {
  for (std::size_t i = 0; i < kToolCount; ++i)
    if (kToolTable[i].tool != static_cast<Tool>(i)) return false;
  return true;
}

// Every place of the column is taken by exactly one tool.
constexpr bool is_order(std::size_t ToolEntry::*place) {
  std::array<bool, kToolCount> taken{};
  for (const ToolEntry& entry : kToolTable) {
    if (entry.*place >= kToolCount || taken[entry.*place]) return false;
    taken[entry.*place] = true;
  }
  return true;
}

constexpr std::array<Tool, kToolCount> order_by(std::size_t ToolEntry::*place) {
  std::array<Tool, kToolCount> order{};
  for (const ToolEntry& entry : kToolTable) order[entry.*place] = entry.tool;
  return order;
}

}  // namespace detail

static_assert(detail::rows_follow_tool_order(), "kToolTable has one row per Tool, in the order of Tool");
static_assert(detail::is_order(&ToolEntry::describe), "each describe place is one tool's");
static_assert(detail::is_order(&ToolEntry::update), "each update place is one tool's");

inline constexpr std::array<Tool, kToolCount> kDescribeOrder = detail::order_by(&ToolEntry::describe);
inline constexpr std::array<Tool, kToolCount> kUpdateOrder = detail::order_by(&ToolEntry::update);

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
