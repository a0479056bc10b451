/*
 * Turns pen events on the overlay into writes of a 2D position parameter and of an optional
 * boolean flag that is true during a drag. A press raises the flag and writes the first position,
 * motion keeps writing, and release or loss of focus lowers the flag. The handlers share the drag
 * state and the last mapped position, and write parameters under the instance's lock.
 */
#include <lumivane/ofx/interaction.hpp>
#include <lumivane/ofx/position_overlay.hpp>

#include <mutex>

namespace lumivane::ofx {
namespace {

// Opens an edit block for the writes of one event and closes it after them.
class EditBlock {
 public:
  EditBlock(const support::ImageEffect& effect, const char* name) : effect_(effect) { effect_.begin_edit_block(name); }
  ~EditBlock() { effect_.end_edit_block(); }

 private:
  const support::ImageEffect& effect_;
};

}  // namespace

// An effect that is not an Interaction leaves instance_ null, and the handlers then do nothing. A
// missing position parameter makes the overlay unusable, while a missing flag only turns set_flag
// into a no-op.
PositionInteractBase::PositionInteractBase(OfxInteractHandle handle, support::ImageEffect* effect,
                                           const char* position_name, const char* flag_name)
    : OverlayInteract(handle, effect),
      instance_(dynamic_cast<Interaction*>(effect)),
      position_name_(position_name),
      flag_name_(flag_name) {
  if (!instance_) return;
  std::lock_guard lock(instance_->lock());
  if (instance_->param_exists(position_name_)) {
    position_ = instance_->fetch_param<support::Double2DParam>(position_name_);
    host_handle_ = position_->props().find_int(kOfxParamPropHasHostOverlayHandle).value_or(0) != 0;
  }
  if (instance_->param_exists(flag_name_)) flag_ = instance_->fetch_param<support::BooleanParam>(flag_name_);
}

bool PositionInteractBase::usable() const {
  return instance_ && position_ && !host_handle_ && !position_->is_secret() && position_->is_enabled();
}

// Maps the project's extent to -1..1 with the centre at 0, without clamping. In a 1920x1080
// project, pen (1440, 270) gives (0.5, -0.5). Both project sizes must be non-zero.
OfxPointD PositionInteractBase::map(const OfxPointD& pen) const {
  const OfxPointD size = instance_->project_size();
  return {2.0 * (pen.x / size.x - 0.5), 2.0 * (pen.y / size.y - 0.5)};
}

void PositionInteractBase::set_flag(bool value) {
  if (flag_) flag_->set_value(value);
}

bool PositionInteractBase::pen_down(const support::PenArgs& args) {
  if (host_handle_ || !usable()) return false;
  {
    std::lock_guard lock(instance_->lock());
    drag_ = dragging;
    EditBlock block(*instance_, flag_name_);
    set_flag(true);
  }
  // Called after the scope above has released the lock, because pen_motion takes it again.
  return pen_motion(args);
}

bool PositionInteractBase::pen_motion(const support::PenArgs& args) {
  if (!usable()) return false;
  std::lock_guard lock(instance_->lock());
  // Declared after the lock, so the edit block closes before the lock is released.
  EditBlock block(*instance_, position_name_);
  if (drag_ == dragging) {
    last_ = map(args.pen_position);
    position_->set_value(last_.x, last_.y);
  }
  return true;
}

bool PositionInteractBase::pen_up(const support::PenArgs&) {
  // Set before the usable check, so a drag ends even if the parameter was disabled or hidden
  // meanwhile.
  drag_ = released;
  if (!usable()) return false;
  std::lock_guard lock(instance_->lock());
  EditBlock block(*instance_, position_name_);
  set_flag(false);
  position_->set_value(last_.x, last_.y);
  return true;
}

void PositionInteractBase::lose_focus(const support::FocusArgs&) {
  if (!instance_) return;
  std::lock_guard lock(instance_->lock());
  // A released drag is not idle yet, so losing focus after pen_up still clears the flag and
  // redraws once.
  if (drag_ == idle) return;
  drag_ = idle;
  set_flag(false);
  request_redraw();
}

}  // namespace lumivane::ofx
