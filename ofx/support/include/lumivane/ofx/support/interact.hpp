/*
 * Turns an overlay class into an entry point of the kind
 * ImageEffectDescriptor::set_overlay_interact takes. Each instantiation of overlay_main_entry
 * forwards the host's action and arguments unchanged to the one overlay_dispatch, adding a maker
 * for its own subclass. Events reach that subclass as virtual calls with plain argument structs.
 */
#pragma once
// Overlay interacts drawn over the host's viewer.

#include <lumivane/ofx/support/effect.hpp>

#include <ofx/ofx.h>

#include <memory>

namespace lumivane::ofx::support {

// The scales start at 1, not 0, so one left unset is neutral in a product or a quotient.
struct PenArgs {
  double time = 0;
  OfxPointD render_scale{1, 1};
  OfxPointD pixel_scale{1, 1};
  OfxPointD pen_position{0, 0};
  OfxPointI pen_viewport_position{0, 0};
  double pen_pressure = 0;
};

struct KeyArgs {
  double time = 0;
  int key_symbol = 0;
  std::string key_string;
};

struct FocusArgs {
  double time = 0;
};

class OverlayInteract {
 public:
  OverlayInteract(OfxInteractHandle handle, ImageEffect* effect) : handle_(handle), effect_(effect) {}
  // Virtual because makers hand out subclasses as unique_ptr<OverlayInteract>, which deletes
  // through this base.
  virtual ~OverlayInteract() = default;

  // Each returns true when the event was handled.
  virtual bool draw(const FocusArgs& args) { return false; }
  // The defaults report the event as unhandled, so a subclass overrides only what it reacts to.
  virtual bool pen_motion(const PenArgs& args) { return false; }
  virtual bool pen_down(const PenArgs& args) { return false; }
  virtual bool pen_up(const PenArgs& args) { return false; }
  virtual bool key_down(const KeyArgs& args) { return false; }
  virtual bool key_up(const KeyArgs& args) { return false; }
  virtual bool key_repeat(const KeyArgs& args) { return false; }
  virtual void gain_focus(const FocusArgs& args) {}
  virtual void lose_focus(const FocusArgs& args) {}

  ImageEffect* effect() const noexcept { return effect_; }
  OfxInteractHandle handle() const noexcept { return handle_; }
  void request_redraw() const;

 private:
  OfxInteractHandle handle_;
  // Borrowed: the destructor does not delete it.
  ImageEffect* effect_;
};

using OverlayMaker = std::unique_ptr<OverlayInteract> (*)(OfxInteractHandle, ImageEffect*);

// Dispatches the interact actions of one overlay kind.
OfxStatus overlay_dispatch(OverlayMaker make, const char* action, const void* handle, OfxPropertySetHandle in_args,
                           OfxPropertySetHandle out_args);

template <class Interact>
OfxStatus overlay_main_entry(const char* action, const void* handle, OfxPropertySetHandle in_args,
                             OfxPropertySetHandle out_args) {
  // Must stay without captures, or it no longer converts to the function pointer OverlayMaker.
  auto make = [](OfxInteractHandle h, ImageEffect* e) -> std::unique_ptr<OverlayInteract> {
    return std::make_unique<Interact>(h, e);
  };
  return overlay_dispatch(make, action, handle, in_args, out_args);
}

}  // namespace lumivane::ofx::support
