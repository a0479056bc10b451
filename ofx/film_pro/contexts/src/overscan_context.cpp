/*
 * Declares the film gate parameters and keeps the shape menu matched to the chosen gate. The
 * constructor fills both menus from the gate repository, the gate first, because the list of
 * shapes depends on the gate's value. When the user picks another gate, changed_param refills the
 * shapes, and update_state reads the parameters into the State's overscan record at each render.
 */
#include <lumivane/ofx/contexts/overscan_context.hpp>

#include <lumivane/framework/gate_cache.hpp>
#include <lumivane/framework/gate_repository.hpp>
#include <lumivane/ofx/contexts/param_edits.hpp>
#include <lumivane/state/settings.hpp>

#include <array>
#include <vector>

namespace lumivane::ofx {
namespace {

constexpr const char* kGroup = "overscanName";
constexpr const char* kEnabled = "overscanEnabled";
constexpr const char* kStaticGate = "overscanGateChangingOn";
constexpr const char* kFlip = "overscanFlip";
constexpr const char* kPerforation = "overscanPerforationType";
constexpr const char* kOrientation = "overscanOrientation";
constexpr const char* kExposure = "overscanExposure";
constexpr const char* kGate = "overscanGateSelector";
constexpr const char* kShape = "overscanGateShapeShapeSelector";

// In the order the constructor fetches them; declared in kDeclared order.
const std::array<SliderSpec, 5> kSliders{{
    {"overscanScale", "Scale", "Film Gate Scale Factor", 0.1, [](State& s) { return slider_field(s.overscan.scale); }},
    {"overscanLensZoom", "Lens Zoom", "Film Overscan Lens Zoom", 0.1,
     [](State& s) { return slider_field(s.overscan.lens_zoom); }},
    {"overscanLensOffsetX", "Offset X", "Film Overscan Offset X", 0.1,
     [](State& s) { return slider_field(s.overscan.offset_x); }},
    {"overscanLensOffsetY", "Offset Y", "Film Overscan Offset Y", 0.1,
     [](State& s) { return slider_field(s.overscan.offset_y); }},
    {"overscanGateDefocus", "Gate Defocus", "Film Gate Defocus", 0.1,
     [](State& s) { return slider_field(s.overscan.gate_defocus); }},
}};

// Index choices whose option order is the record field's value; each option is its own hint.
void define_index_choice(support::ImageEffectDescriptor& desc, const char* name, const char* label,
                         support::PageParamDescriptor* page, const support::GroupParamDescriptor& group,
                         const std::vector<std::string>& options, int value) {
  // Option i stands for value i, so a caption may be added at the end of a list, but moving one
  // changes what a stored index means.
  auto param = define_choice_param(desc, name, label, label, page, &group);
  std::string hint = label;
  for (const auto& option : options) {
    param.append_option(option);
    // For options A and B the hint becomes the label followed by the lines "A: A" and "B: B".
    hint += "\n" + option + ": " + option;
  }
  param.set_hint(hint);
  param.set_animates(false);
  param.set_default(value);
}

}  // namespace

OverscanContext::OverscanContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                 std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : EffectContext(tools_mask, default_enabled_mask, std::move(user), effect),
      enabled_(fetch_param<support::BooleanParam>(effect, kEnabled)),
      static_gate_(fetch_param<support::BooleanParam>(effect, kStaticGate)),
      flip_(fetch_param<support::BooleanParam>(effect, kFlip)),
      perforation_(fetch_param<support::ChoiceParam>(effect, kPerforation)),
      orientation_(fetch_param<support::ChoiceParam>(effect, kOrientation)),
      sliders_(effect, kSliders),
      exposure_(fetch_param<support::DoubleParam>(effect, kExposure)),
      gate_(fetch_param<support::StrChoiceParam>(effect, kGate)) {
  // The shapes belong to a gate, so without a gate parameter shape_ is not even fetched.
  if (!gate_) return;
  // Has to run before the shapes are filled: it may set the gate's value when that is empty, and
  // the shape list is looked up by this value.
  fill_gate_selector();
  shape_ = fetch_param<support::StrChoiceParam>(effect, kShape);
  // A reopened project keeps its shape; a new instance starts on the gate's first.
  if (shape_) fill_shape_selector(gate_->value(), shape_->value());
}

void OverscanContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                               support::Context) {
  const State& defaults = default_state();
  const auto& overscan = defaults.overscan;
  auto group = define_tool_group(desc, kGroup, "Overscan", "Overscan", std::nullopt);
  define_filled_str_choice_param(desc, kGate, "Gate Type", "Choose Film Gate Type", page, group);
  define_filled_str_choice_param(desc, kShape, "Gate Shape", "Choose Film Gate Shape", page, group);
  define_index_choice(desc, kPerforation, "Perforation Mode", page, group, perforation_mode_captions,
                      overscan.perforation_mode);
  define_index_choice(desc, kOrientation, "Film Orientation", page, group, film_orientation_captions,
                      overscan.film_orientation);
  define_double_param(desc, kExposure, "Exposure", "Scanner Exposure", page, &group, overscan.exposure, -2.0, 2.0, 0.01,
                      true);
  define_sliders(desc, page, group, kSliders, defaults);
  define_switch_param(desc, kStaticGate, "Static Gate", page, group, overscan.static_gate);
  define_switch_param(desc, kFlip, "Flip", page, group, overscan.flip);
  define_switch_param(desc, kEnabled, "Enabled", page, group,
                      enabled_by_default(default_enabled_mask(), kToolBit, overscan.enabled));
}

State OverscanContext::disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) {
  // update_state would turn overscan on again from this switch if only the State were cleared.
  if (enabled_) enabled_->set_value(false);
  state.overscan.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

State OverscanContext::changed_param(State state, const support::InstanceChangedArgs& args, const std::string& name) {
  // The shape refill below comes back as a plug-in edit; the next render brings it to the State.
  if (args.reason != support::ChangeReason::user_edit)
    return EffectContext::changed_param(std::move(state), args, name);
  if (gate_ && name == kGate) {
    state.overscan.id = gate_->value();
    // With no shape to keep, the new gate starts on its first one, even if it also has a shape
    // with the former id.
    fill_shape_selector(state.overscan.id, {});
  } else if (shape_ && name == kShape) {
    state.overscan.gate_shape_id = shape_->value();
  } else if (enabled_ && name == kEnabled) {
    state.overscan.enabled = enabled_->value();
    // This calls the cache's own reset, not that of a pointer to it. It runs when the user
    // switches overscan off; an enabled value that merely changes during rendering does not come
    // through here.
    if (!state.overscan.enabled) impl::gates_cache_instance()->reset();
  }
  return EffectContext::changed_param(std::move(state), args, name);
}

State OverscanContext::update_state(State state, const support::RenderArguments& args) {
  const double t = args.time;
  auto& overscan = state.overscan;
  // Each field is overwritten only if its parameter exists; otherwise the State's value stays.
  if (enabled_) overscan.enabled = enabled_->value_at(t);
  if (gate_) overscan.id = gate_->value_at(t);
  if (shape_) overscan.gate_shape_id = shape_->value_at(t);
  sliders_.read_into(state, t);
  if (exposure_) overscan.exposure = static_cast<float>(exposure_->value_at(t));
  if (static_gate_) overscan.static_gate = static_gate_->value_at(t);
  // The option index goes in unchanged, because the options were declared in the order of the
  // field's values.
  if (perforation_) overscan.perforation_mode = perforation_->value_at(t);
  if (orientation_) overscan.film_orientation = orientation_->value_at(t);
  if (flip_) overscan.flip = flip_->value_at(t);
  return EffectContext::update_state(std::move(state), args);
}

// Requires gate_ to be set, which the constructor checks.
void OverscanContext::fill_gate_selector() {
  // Keys would refer to options that are about to be replaced, so they go first.
  delete_all_keys(*gate_);
  clear_options(*gate_);
  const auto& repo = impl::gate_repo();
  const auto& default_gate = impl::repo_find(*repo, impl::default_gate_id_hash());
  for (std::uint64_t hash : repo->get_list({})) {
    const auto& gate = impl::repo_find(*repo, hash);
    // A listed hash that finds no gate is left out of the menu.
    if (!gate) continue;
    append_option(*gate_, gate->id, gate->caption);
    if (gate != default_gate) continue;
    set_default(*gate_, gate->id);
    // Only an empty value is replaced, so a gate that came with the project is not overwritten by
    // the default.
    if (gate_->value().empty()) gate_->set_value(gate->id);
  }
}

// Rebuilds the menu for one gate and settles its value. With shapes a, b and c, keeping b gives
// default a and value b; keeping x, which is not among them, gives a for both.
void OverscanContext::fill_shape_selector(const std::string& gate_id, const std::string& kept) {
  delete_all_keys(*shape_);
  clear_options(*shape_);
  const auto& gate = impl::gate_repo_impl::find_by_id(gate_id);
  // An unknown gate leaves the menu without options and the value unset by this method.
  if (!gate) return;
  bool offered = false;
  // Searched before the loop below, which already needs the answer on its first pass. An empty
  // kept id never counts as offered.
  for (const auto& item : gate->gates) offered |= !kept.empty() && item.state.id == kept;
  for (std::size_t i = 0; i < gate->gates.size(); ++i) {
    const auto& shape = gate->gates[i].state;
    append_option(*shape_, shape.id, shape.name);
    // Default and value are set once, with the first shape; later passes only append.
    if (i != 0) continue;
    set_default(*shape_, shape.id);
    shape_->set_value(offered ? kept : shape.id);
  }
}

}  // namespace lumivane::ofx
