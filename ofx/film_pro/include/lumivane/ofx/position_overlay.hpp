#pragma once
// The overlay that drags a position parameter in the host's viewer: the
// vignette centre. It draws nothing, and stays idle where the host draws its
// own handle for the parameter.

#include <lumivane/ofx/support/interact.hpp>
#include <lumivane/ofx/support/params.hpp>

#include <memory>

namespace lumivane::ofx {

class Interaction;

// The two parameters the vignette centre overlay works on.
struct VignetteCenterInteractParam {
  static constexpr const char* position = "vignettePosition";
  static constexpr const char* flag = "vignettePositionInteraction";
};

// The part that does not depend on the parameter names.
class PositionInteractBase : public support::OverlayInteract {
 public:
  PositionInteractBase(OfxInteractHandle handle, support::ImageEffect* effect, const char* position_name,
                       const char* flag_name);

  bool pen_motion(const support::PenArgs& args) override;
  bool pen_down(const support::PenArgs& args) override;
  bool pen_up(const support::PenArgs& args) override;
  void lose_focus(const support::FocusArgs& args) override;

 private:
  enum Drag { idle = 0, released = 1, dragging = 2 };
  bool usable() const;
  // 2 x (pen / project size - 0.5) per axis: the project's centre is (0, 0), its edges -1 and 1.
  OfxPointD map(const OfxPointD& pen) const;
  void set_flag(bool value);

  Interaction* instance_;
  int drag_ = idle;
  const char* position_name_;
  const char* flag_name_;
  std::unique_ptr<support::Double2DParam> position_;
  std::unique_ptr<support::BooleanParam> flag_;
  OfxPointD last_{0, 0};
  bool host_handle_ = false;
};

template <class Names>
class PositionInteract : public PositionInteractBase {
 public:
  PositionInteract(OfxInteractHandle handle, support::ImageEffect* effect)
      : PositionInteractBase(handle, effect, Names::position, Names::flag) {}
};

// The overlay entry point the factory gives the effect descriptor.
inline support::OverlayEntry vignette_overlay_entry() {
  return &support::overlay_main_entry<PositionInteract<VignetteCenterInteractParam>>;
}

}  // namespace lumivane::ofx
