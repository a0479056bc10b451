#pragma once
// Plug-in factories and the registration behind the module's two entry points.

#include <lumivane/ofx/support/effect.hpp>

#include <ofx/ofx.h>

#include <memory>
#include <string>
#include <vector>

namespace lumivane::ofx::support {

class PluginFactory {
 public:
  PluginFactory(std::string identifier, unsigned version_major, unsigned version_minor)
      : identifier_(std::move(identifier)), version_major_(version_major), version_minor_(version_minor) {}
  virtual ~PluginFactory() = default;

  virtual void load() {}
  virtual void unload() {}
  virtual void describe(ImageEffectDescriptor& desc) = 0;
  virtual void describe_in_context(ImageEffectDescriptor& desc, Context context) = 0;
  virtual std::unique_ptr<ImageEffect> create_instance(OfxImageEffectHandle handle, Context context) = 0;

  const std::string& identifier() const noexcept { return identifier_; }
  unsigned version_major() const noexcept { return version_major_; }
  unsigned version_minor() const noexcept { return version_minor_; }

 private:
  std::string identifier_;
  unsigned version_major_;
  unsigned version_minor_;
};

using FactoryList = std::vector<std::unique_ptr<PluginFactory>>;

// The plug-in's registration hook, defined once per module: appends its factories.
void get_plugin_ids(FactoryList& factories);

// Runs the hook once (a failing hook leaves no plug-ins) and answers the entry points.
int registered_plugin_count(void (*hook)(FactoryList&));
OfxPlugin* registered_plugin(void (*hook)(FactoryList&), int nth);

// The dispatch of one factory's actions; exposed for the module's trampolines.
OfxStatus main_entry(PluginFactory& factory, const char* action, const void* handle, OfxPropertySetHandle in_args,
                     OfxPropertySetHandle out_args);

}  // namespace lumivane::ofx::support
