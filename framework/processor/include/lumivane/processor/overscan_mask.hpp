#pragma once
// The mixin through which the overscan stage publishes the mask of the gate and perforations it
// drew, and tells the stages that need the mask that a new one exists.

#include <functional>
#include <memory>
#include <vector>

#include "lumivane/gpu/texture.hpp"

namespace lumivane {

namespace impl {
struct OverscanMaskImpl {
  std::shared_ptr<TextureHolder> mask;
  std::vector<std::function<void()>> listeners;
};
}  // namespace impl

/// Not locked: the chain that owns the carrier runs on one render thread.
class OverscanMask {
 public:
  OverscanMask() : impl_(std::make_shared<impl::OverscanMaskImpl>()) {}
  OverscanMask(const OverscanMask&) = delete;
  OverscanMask& operator=(const OverscanMask&) = delete;

  virtual void set_mask(const std::shared_ptr<TextureHolder>& mask) { impl_->mask = mask; }
  /// Empty until the first `set_mask`.
  virtual const std::shared_ptr<TextureHolder>& get_mask() const { return impl_->mask; }
  virtual void add_listener(const std::function<void()>& listener) { impl_->listeners.push_back(listener); }
  /// In the order they were added.
  virtual std::vector<std::function<void()>>& listeners() { return impl_->listeners; }
  virtual ~OverscanMask() = default;

 protected:
  /// What a publishing stage does once per run that assembled its gate layer: store, then call
  /// every listener, first added first.
  void publish(const std::shared_ptr<TextureHolder>& mask) {
    set_mask(mask);
    for (auto& listener : listeners()) listener();
  }

 private:
  std::shared_ptr<impl::OverscanMaskImpl> impl_;
};

}  // namespace lumivane
