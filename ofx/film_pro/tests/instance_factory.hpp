#pragma once
// The plug-in's factory, making instances of a test's own subclass of the plug-in's instance.

#include <lumivane/ofx/factory.hpp>
#include <lumivane/ofx/identity.hpp>

#include <memory>

namespace lumivane::ofx::testing {

template <class Instance>
class InstanceFactory : public Factory {
 public:
  InstanceFactory() : Factory(kPluginIdentifier, kPluginName, kPluginDescription, kToolsMask, kDefaultEnabledMask) {}
  std::unique_ptr<support::ImageEffect> create_instance(OfxImageEffectHandle handle, support::Context) override {
    auto made = std::make_unique<Instance>(handle, user());
    last = made.get();
    return made;
  }
  // The instance made last, whose States a test may read.
  Instance* last = nullptr;
};

}  // namespace lumivane::ofx::testing
