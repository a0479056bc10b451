/*
 * Keeps an instance's State in step with its parameters and hands it to the renders. The
 * constructor builds the tools' contexts and sets the include flags from the tools mask;
 * afterwards parameter changes and renders pass the State through the contexts one after another,
 * in update order. base_ carries over from one render to the next, while current_ is what a frame
 * is rendered with. A parameter change also ends the run of the frame under way. lock_ guards both
 * States and the frame runs, and it must be recursive, because begin_frame calls update_state
 * while holding it.
 */
#include <lumivane/ofx/identity.hpp>
#include <lumivane/ofx/interaction.hpp>

#include <array>
#include <functional>

#if defined(LUMIVANE_OFX_FILM)
#include <lumivane/processor/random_curves.hpp>
#endif

namespace lumivane::ofx {
namespace {

// True when at least one of the bits is set, not only when they all are.
bool has(std::uint32_t mask, std::uint32_t bits) { return (mask & bits) != 0; }

// The include flags a new instance writes into its State, by tools-mask bit,
// in the order of the writes: the film breath row overrides the film print row.
struct IncludeRow {
  std::uint32_t bits;
  // Gets the whole mask, since a row may also read bits other than those that select it.
  void (*set)(State& s, std::uint32_t mask);
  void (*clear)(State& s);
};

// One row for each tool and one for the developer, which has a bit but no context of its own. For
// each row either set or clear runs.
const std::array<IncludeRow, 19> include_rows{{
    {tool_bits(Tool::input),
     [](State& s, std::uint32_t m) {
       s.input.enabled = true;
       // These bits count only together with the input bit: mask 0x3 includes the camera and
       // leaves ca_reduction out, while mask 0x2 alone never gets here.
       s.input.camera.include = has(m, bits(ToolBit::camera));
       s.input.ca_reduction.include = has(m, bits(ToolBit::ca_reduction));
     },
     [](State& s) { s.input.include = false; }},
    {tool_bits(Tool::film_profile), [](State& s, std::uint32_t) { s.film.include = true; },
     [](State& s) { s.film.include = false; }},
    {bits(ToolBit::developer), [](State& s, std::uint32_t) { s.input.developer.include = true; },
     [](State& s) { s.input.developer.include = false; }},
    {tool_bits(Tool::film_compression), [](State& s, std::uint32_t) { s.film_compression.include = true; },
     [](State& s) { s.film_compression.include = false; }},
    {tool_bits(Tool::film_expand), [](State& s, std::uint32_t) { s.expand.include = true; },
     [](State& s) { s.expand.include = false; }},
    {tool_bits(Tool::film_print),
     [](State& s, std::uint32_t m) {
       // The row is chosen by any of three bits, so each part is tested again. Film breath alone
       // (0x4000) includes the print and the colour head but not the print media; the colour head
       // alone (0x80) leaves the print itself out.
       s.print_options.include = has(m, bits(ToolBit::film_print, ToolBit::film_breath));
       s.print_options.print_media.include = has(m, bits(ToolBit::print_media));
       s.print_options.color_head.include = has(m, bits(ToolBit::color_head, ToolBit::film_breath));
     },
     [](State& s) {
       s.print_options.include = false;
       s.print_options.print_media.include = false;
       s.print_options.color_head.include = false;
     }},
    {tool_bits(Tool::monitor_colors), [](State& s, std::uint32_t) { s.output.false_colors.include = true; },
     [](State& s) { s.output.false_colors.include = false; }},
    {tool_bits(Tool::grain), [](State& s, std::uint32_t) { s.grain_options.include = true; },
     [](State& s) { s.grain_options.include = false; }},
    {tool_bits(Tool::halation), [](State& s, std::uint32_t) { s.halation_options.include = true; },
     [](State& s) { s.halation_options.include = false; }},
    {tool_bits(Tool::bloom), [](State& s, std::uint32_t) { s.bloom_options.include = true; },
     [](State& s) { s.bloom_options.include = false; }},
    {tool_bits(Tool::vignette), [](State& s, std::uint32_t) { s.vignette_options.include = true; },
     [](State& s) { s.vignette_options.include = false; }},
    {tool_bits(Tool::film_breath),
     [](State& s, std::uint32_t) {
       s.film_breath.include = true;
       // Film breath drives the print and colour head stages, so they are built even when off.
       if (!s.print_options.include) s.print_options.enabled = false;
       s.print_options.include = true;
       if (!s.print_options.color_head.include) s.print_options.color_head.enabled = false;
       s.print_options.color_head.include = true;
     },
     [](State& s) { s.film_breath.include = false; }},
    {tool_bits(Tool::gate_weave), [](State& s, std::uint32_t) { s.gate_weave.include = true; },
     [](State& s) { s.gate_weave.include = false; }},
    {tool_bits(Tool::film_damage), [](State& s, std::uint32_t) { s.film_damage.include = true; },
     [](State& s) { s.film_damage.include = false; }},
    {tool_bits(Tool::overscan), [](State& s, std::uint32_t) { s.overscan.include = true; },
     [](State& s) { s.overscan.include = false; }},
    {tool_bits(Tool::output), [](State& s, std::uint32_t) { s.output.include = true; },
     [](State& s) { s.output.include = false; }},
    {tool_bits(Tool::export_options), [](State&, std::uint32_t) {}, [](State&) {}},
    {tool_bits(Tool::blur), [](State& s, std::uint32_t) { s.blur.include = true; },
     [](State& s) { s.blur.include = false; }},
    {tool_bits(Tool::color_checker), [](State& s, std::uint32_t) { s.color_checker.include = true; },
     [](State& s) { s.color_checker.include = false; }},
}};

}  // namespace

State with_include_flags(State state, std::uint32_t tools_mask) {
  for (const IncludeRow& row : include_rows) {
    if (has(tools_mask, row.bits))
      row.set(state, tools_mask);
    else
      row.clear(state);
  }
  return state;
}

namespace {

// Each context receives the State the one before it returned, so the order of the contexts
// matters. Null entries, the tools absent from the mask, are skipped.
template <class Op>
State each_context(const std::vector<std::shared_ptr<EffectContext>>& contexts, State state, Op op) {
  for (const auto& ctx : contexts)
    if (ctx) state = op(*ctx, state);
  return state;
}

}  // namespace

Interaction::Interaction(OfxImageEffectHandle handle, std::shared_ptr<UserContainer> user, std::uint32_t tools_mask,
                         std::uint32_t default_enabled_mask)
    : support::ImageEffect(handle),
      tools_mask_(tools_mask),
      default_enabled_mask_(default_enabled_mask),
      user_(std::move(user)) {
  // The contexts get this while the constructor is still running: the base class is ready, but the
  // clips and parameters fetched below are not.
  slots_ = make_contexts(tools_mask_, default_enabled_mask_, user_, this);
  current_ = with_include_flags(std::move(current_), tools_mask_);
  // slots_ is indexed by Tool, contexts_ follows the update order: halation has slot 7 but place
  // 5, ahead of grain with slot 6 and place 7.
  for (Tool tool : kUpdateOrder) contexts_.push_back(slots_[static_cast<std::size_t>(tool)]);
#if defined(LUMIVANE_OFX_FILM)
  curves_ = std::make_unique<RandomCurveSet>();
#endif
  // A parameter the effect did not define leaves its pointer null, which is_precision_half reads
  // as not half.
  if (param_exists("precisionComputation")) precision_ = fetch_param<support::StrChoiceParam>("precisionComputation");
  if (param_exists("allDisableButton")) disable_button_ = fetch_param<support::PushButtonParam>("allDisableButton");
  if (param_exists("exportButton")) export_button_ = fetch_param<support::PushButtonParam>("exportButton");
  output_ = fetch_clip(kOfxImageEffectOutputClipName);
  source_ = fetch_clip(kOfxImageEffectSimpleSourceClipName);
  // Has to come before base_ is copied, as update_state below rebuilds current_ from base_.
  current_.input.precision_half = is_precision_half();
  base_ = current_;
  update_state(support::RenderArguments{});
}

Interaction::~Interaction() {
  user_.reset();
  curves_.reset();
  // Drops only the second set of references; the loop below lets go of the slots' own, in creation
  // order, where the array by itself would go in reverse.
  contexts_.clear();
  for (auto& slot : slots_) slot.reset();
}

bool Interaction::is_precision_half() const { return precision_ && precision_->value() == "half"; }

void Interaction::changed_param(const support::InstanceChangedArgs& args, const std::string& name) {
  std::lock_guard lock(lock_);
  if (name == "exportButton") {
    open_lut_generator();
  } else if (name == "allDisableButton" && args.reason == support::ChangeReason::user_edit) {
    // Limited to the user's own press, so a change made by the plug-in or by the passing of time
    // does not disable the tools.
    current_ = each_context(contexts_, current_,
                            [&](EffectContext& c, State s) { return c.disable_all(std::move(s), args, name); });
  } else if (name == "filmDownloadButton" || name == "printDownloadButton" || name == "cameraDownloadButton" ||
             name == "updateButton") {
    // Runs before the contexts are told, so that profiles_updated comes after the fetcher has been
    // opened.
    open_profile_fetcher();
    current_ = each_context(contexts_, current_,
                            [&](EffectContext& c, State s) { return c.profiles_updated(std::move(s), args, name); });
  }
  current_.input.precision_half = is_precision_half();
  // Button presses pass through here as well, after their own handling above.
  current_ = each_context(contexts_, current_,
                          [&](EffectContext& c, State s) { return c.changed_param(std::move(s), args, name); });
  // Without this the next update_state would start from the old base_ and undo the change.
  base_ = current_;
  // A frame rendered after this change is a new frame, even at the same time.
  frame_runs_.reset();
}

void Interaction::end_sequence_render() {
  std::lock_guard lock(lock_);
  // Gives up this object's hold on the run and its source copy; a thread that holds the shared run
  // can still finish with it.
  frame_runs_.reset();
}

void Interaction::purge_caches() {
  std::lock_guard lock(lock_);
  frame_runs_.reset();
}

FrameRuns::Joined Interaction::begin_frame(const support::RenderArguments& args, const FrameSource& source) {
  std::lock_guard lock(lock_);
  // The State comes from a callable, run under the lock, so the copy given to a run matches the
  // arguments it was made for.
  return frame_runs_.join(args, source, [&] {
    update_state(args);
    return current_;
  });
}

void Interaction::update_state(const support::RenderArguments& args) {
  std::lock_guard lock(lock_);
  // What the contexts return is kept in base_ and is the starting point of the next update, so a
  // context must set its values afresh and not add to them.
  base_ = each_context(contexts_, base_, [&](EffectContext& c, State s) { return c.update_state(std::move(s), args); });
  current_ = base_;
  // Only the current State takes this render's values: the next render starts again from the base State.
#if defined(LUMIVANE_OFX_FILM)
  update_random_curves(*curves_, current_);
#endif
}

}  // namespace lumivane::ofx
