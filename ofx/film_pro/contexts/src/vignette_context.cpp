/*
 * Declares the vignette's sliders, flags and centre point, and copies their values into the
 * State's vignette options at each render. The centre is turned by a quarter when the film lies
 * horizontally in an active overscan, so update_state relies on the overscan part of the State
 * being filled in already.
 */
#include <lumivane/ofx/contexts/vignette_context.hpp>

#include <array>

namespace lumivane::ofx {
namespace {

constexpr const char* kGroup = "vignetteGroup";
constexpr const char* kEnabled = "vignetteEnabled";
constexpr const char* kMaskMode = "vignetteMaskMode";
constexpr const char* kPosition = "vignettePosition";
constexpr const char* kDragging = "vignettePositionInteraction";

// In declaration order; the dragging flag is declared between feather and aspect ratio.
const std::array<SliderSpec, 4> kSliders{{
    {"vignetteExposure", "Exposure", "Apply Vignette Exposure", 1.0,
     [](State& s) { return slider_field(s.vignette_options.exposure); }},
    {"vignetteGradientSize", "Size", "Apply Vignette Size", 1.0,
     [](State& s) { return slider_field(s.vignette_options.gradient); }},
    {"vignetteGradientFeather", "Feather", "Apply Vignette Feather", 1.0,
     [](State& s) { return slider_field(s.vignette_options.feather); }},
    {"vignetteRatio", "Aspect Ratio", "Apply Vignette Aspect Ratio", 1.0,
     [](State& s) { return slider_field(s.vignette_options.ratio); }},
}};

// A boolean that keeps the host's animation default, unlike the tools' switches.
void define_flag(support::ImageEffectDescriptor& desc, const char* name, const char* label,
                 support::PageParamDescriptor* page, const support::GroupParamDescriptor& group, bool value,
                 bool secret) {
  auto param = desc.define_boolean_param(name);
  param.set_label(label);
  param.set_default(value);
  param.set_evaluate_on_change(true);
  param.set_parent(group);
  // Secrecy is only switched on, so a visible flag keeps the host's default.
  if (secret) param.set_secret(true);
  if (page) page->add_child(param);
}

}  // namespace

VignetteContext::VignetteContext(std::uint32_t tools_mask, std::uint32_t default_enabled_mask,
                                 std::shared_ptr<UserContainer> user, support::ImageEffect* effect)
    : EffectContext(tools_mask, default_enabled_mask, std::move(user), effect),
      enabled_(fetch_param<support::BooleanParam>(effect, kEnabled)),
      mask_mode_(fetch_param<support::BooleanParam>(effect, kMaskMode)),
      position_(fetch_param<support::Double2DParam>(effect, kPosition)),
      dragging_(fetch_param<support::BooleanParam>(effect, kDragging)),
      sliders_(effect, kSliders) {}

void VignetteContext::describe(support::PageParamDescriptor* page, support::ImageEffectDescriptor& desc,
                               support::Context) {
  const State& defaults = default_state();
  const auto& vignette = defaults.vignette_options;
  auto group = define_tool_group(desc, kGroup, "Vignette", "Vignette", std::nullopt);
  const std::span<const SliderSpec> sliders(kSliders);
  // first(3) takes exposure, size and feather, and subspan(3) below takes the ratio. A row added
  // to kSliders may mean moving this split.
  define_sliders(desc, page, group, sliders.first(3), defaults);
  define_flag(desc, kDragging, "Interaction", page, group, vignette.position.in_progress, true);
  define_sliders(desc, page, group, sliders.subspan(3), defaults);

  auto position = desc.define_double2d_param(kPosition);
  position.props().set_string(kOfxPropLabel, "Center");
  position.set_hint("Position of Vignette Center");
  position.set_default(float(vignette.position.coord.x), float(vignette.position.coord.y));
  position.set_double_type(kOfxParamDoubleTypeXYAbsolute);
  // Concerns the default alone, which is given as a fraction of the project size; the type set
  // above makes the values themselves absolute positions.
  position.set_default_coordinate_system(kOfxParamCoordinatesNormalised);
  position.set_parent(group);
  // A host without this property counts as 0, so its own handle is requested only where the host
  // says it has one.
  if (position.props().find_int(kOfxParamPropHasHostOverlayHandle).value_or(0) != 0)
    position.set_use_host_overlay_handle(true);
  if (page) page->add_child(position);

  define_flag(desc, kMaskMode, "Mask Mode", page, group, vignette.mask_view.mode, false);
  define_switch_param(desc, kEnabled, "Enabled", page, group,
                      enabled_by_default(default_enabled_mask(), kToolBit, vignette.enabled));
}

State VignetteContext::disable_all(State state, const support::InstanceChangedArgs& args, const std::string& name) {
  // The next render reads this switch again, so clearing only the State would not last.
  if (enabled_) enabled_->set_value(false);
  state.vignette_options.enabled = false;
  return EffectContext::disable_all(std::move(state), args, name);
}

State VignetteContext::update_state(State state, const support::RenderArguments& args) {
  auto& vignette = state.vignette_options;
  // Unlike the sliders and the centre, a missing flag parameter means off and does not keep the
  // State's value.
  vignette.enabled = enabled_ && enabled_->value();
  vignette.mask_view.mode = mask_mode_ && mask_mode_->value();
  vignette.position.in_progress = dragging_ && dragging_->value_at(args.time);
  sliders_.read_into(state, args.time);
  // Without the parameter the centre stays where the State has it, and it is not turned.
  if (position_) {
    OfxPointD p = position_->value_at(args.time);
    // A horizontal film lies turned a quarter in the gate; the centre turns with it.
    const auto& overscan = state.overscan;
    // Turns the point a quarter clockwise about the origin, with y pointing up: (0.25, 0.5)
    // becomes (0.5, -0.25). Overscan has to be both included and enabled, since otherwise the
    // orientation has no effect on the picture's centre here.
    if (overscan.include && overscan.enabled && overscan.film_orientation == 1) p = OfxPointD{p.y, -p.x};
    vignette.position.coord.x = static_cast<float>(p.x);
    vignette.position.coord.y = static_cast<float>(p.y);
  }
  // The State is moved away here, so the fields above must be written first.
  return EffectContext::update_state(std::move(state), args);
}

}  // namespace lumivane::ofx
