/*
 * Connects the host's overlay actions to OverlayInteract objects. overlay_dispatch creates the
 * overlay on the create action, stores its pointer in the interact's instance data, looks it up
 * there for each later event and deletes it on the destroy action. Event arguments are unpacked
 * into small structs before the overlay sees them, and exceptions become status codes at this
 * boundary.
 */
#include <lumivane/ofx/support/host.hpp>
#include <lumivane/ofx/support/interact.hpp>

#include <cstring>

namespace lumivane::ofx::support {
namespace {

PropertySet interact_props(OfxInteractHandle handle) {
  // The interact suite is optional, so its absence is detected here, on first need, and reported
  // as a missing host feature.
  const auto* suite = suites().interact;
  if (!suite) throw Exception(kOfxStatErrMissingHostFeature, kOfxInteractSuite);
  OfxPropertySetHandle props = nullptr;
  check(suite->interactGetPropertySet(handle, &props), "interact properties");
  return PropertySet(props);
}

OverlayInteract* instance_of(OfxInteractHandle handle) {
  return static_cast<OverlayInteract*>(interact_props(handle).find_pointer(kOfxPropInstanceData).value_or(nullptr));
}

// Goes from the interact to the host's effect handle and from there to the ImageEffect pointer in
// that effect's instance data. Null is returned if a step finds nothing, so the overlay maker has
// to accept a null effect.
ImageEffect* effect_of(PropertySet props) {
  auto effect = static_cast<OfxImageEffectHandle>(props.find_pointer(kOfxPropEffectInstance).value_or(nullptr));
  if (!effect) return nullptr;
  OfxPropertySetHandle effect_props = nullptr;
  if (image_effect_suite().getPropertySet(effect, &effect_props) != kOfxStatOK) return nullptr;
  return static_cast<ImageEffect*>(PropertySet(effect_props).find_pointer(kOfxPropInstanceData).value_or(nullptr));
}

PenArgs pen_args(PropertySet in) {
  PenArgs a;
  a.time = in.find_double(kOfxPropTime).value_or(0);
  // Scales default to 1 and positions to 0, so overlay code can multiply or divide by a scale the
  // host left out.
  a.render_scale = {in.find_double(kOfxImageEffectPropRenderScale, 0).value_or(1),
                    in.find_double(kOfxImageEffectPropRenderScale, 1).value_or(1)};
  a.pixel_scale = {in.find_double(kOfxInteractPropPixelScale, 0).value_or(1),
                   in.find_double(kOfxInteractPropPixelScale, 1).value_or(1)};
  a.pen_position = {in.find_double(kOfxInteractPropPenPosition, 0).value_or(0),
                    in.find_double(kOfxInteractPropPenPosition, 1).value_or(0)};
  a.pen_viewport_position = {in.find_int(kOfxInteractPropPenViewportPosition, 0).value_or(0),
                             in.find_int(kOfxInteractPropPenViewportPosition, 1).value_or(0)};
  a.pen_pressure = in.find_double(kOfxInteractPropPenPressure).value_or(0);
  return a;
}

KeyArgs key_args(PropertySet in) {
  KeyArgs a;
  a.time = in.find_double(kOfxPropTime).value_or(0);
  a.key_symbol = in.find_int(kOfxPropKeySym).value_or(0);
  a.key_string = in.find_string(kOfxPropKeyString).value_or("");
  return a;
}

// OK tells the host that the overlay used the event; the default reply leaves it to the host.
OfxStatus handled(bool done) { return done ? kOfxStatOK : kOfxStatReplyDefault; }

}  // namespace

void OverlayInteract::request_redraw() const {
  if (suites().interact) suites().interact->interactRedraw(handle_);
}

OfxStatus overlay_dispatch(OverlayMaker make, const char* action, const void* handle, OfxPropertySetHandle in_args,
                           OfxPropertySetHandle out_args) {
  try {
    auto interact = static_cast<OfxInteractHandle>(const_cast<void*>(handle));
    const PropertySet in(in_args);
    // Answered before the instance lookup, because no overlay exists yet at this point.
    if (std::strcmp(action, kOfxActionDescribe) == 0) return kOfxStatOK;
    if (std::strcmp(action, kOfxActionCreateInstance) == 0) {
      PropertySet props = interact_props(interact);
      auto created = make(interact, effect_of(props));
      // The pointer is stored before ownership is released: if the host refuses it, the exception
      // still destroys the overlay. After release, the instance data holds the only pointer to it.
      props.set_pointer(kOfxPropInstanceData, created.get());
      created.release();
      return kOfxStatOK;
    }
    OverlayInteract* overlay = instance_of(interact);
    if (!overlay) return kOfxStatReplyDefault;
    if (std::strcmp(action, kOfxActionDestroyInstance) == 0) {
      // Cleared before the delete, so a later action on this handle finds no overlay and gets the
      // default reply.
      interact_props(interact).set_pointer(kOfxPropInstanceData, nullptr);
      delete overlay;
      return kOfxStatOK;
    }
    if (std::strcmp(action, kOfxInteractActionDraw) == 0)
      return handled(overlay->draw({in.find_double(kOfxPropTime).value_or(0)}));
    if (std::strcmp(action, kOfxInteractActionPenMotion) == 0) return handled(overlay->pen_motion(pen_args(in)));
    if (std::strcmp(action, kOfxInteractActionPenDown) == 0) return handled(overlay->pen_down(pen_args(in)));
    if (std::strcmp(action, kOfxInteractActionPenUp) == 0) return handled(overlay->pen_up(pen_args(in)));
    if (std::strcmp(action, kOfxInteractActionKeyDown) == 0) return handled(overlay->key_down(key_args(in)));
    if (std::strcmp(action, kOfxInteractActionKeyUp) == 0) return handled(overlay->key_up(key_args(in)));
    if (std::strcmp(action, kOfxInteractActionKeyRepeat) == 0) return handled(overlay->key_repeat(key_args(in)));
    if (std::strcmp(action, kOfxInteractActionGainFocus) == 0) {
      // The focus handlers return nothing, so both actions answer OK.
      overlay->gain_focus({in.find_double(kOfxPropTime).value_or(0)});
      return kOfxStatOK;
    }
    if (std::strcmp(action, kOfxInteractActionLoseFocus) == 0) {
      overlay->lose_focus({in.find_double(kOfxPropTime).value_or(0)});
      return kOfxStatOK;
    }
    return kOfxStatReplyDefault;
  } catch (...) {
    // No exception may cross into the host, so any failure above becomes a status.
    return failure_status(action);
  }
}

}  // namespace lumivane::ofx::support
