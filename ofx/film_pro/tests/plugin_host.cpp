/*
 * Drives a plug-in through the test host, either from a bundle on disk or from a factory living in
 * the test program. Both `load_bundle` and `use_factory` end by setting `plugin_`, which `create`
 * needs to make an instance; `render` then runs a frame through that instance. The in-process
 * route goes through one global factory pointer, so only the factory set last in the process
 * receives actions. Setup steps return assertion results for the caller to check, while `render`
 * records its failures itself.
 */
#include "plugin_host.hpp"

#include <lumivane/ofx/support/host.hpp>

#include <cstdlib>

namespace lumivane::ofx::testing {
namespace {

// The factory behind the in-process record: a plain C entry point cannot carry it.
support::PluginFactory* g_factory = nullptr;

// Dereferences the global without a check, so actions may arrive only while a `PluginHost` has its
// factory set.
OfxStatus entry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
  return support::main_entry(*g_factory, action, handle, in, out);
}
void set_host(OfxHost* h) { support::set_host(h); }

}  // namespace

PluginHost::~PluginHost() {
  // Another `PluginHost` may have set its own factory since; that one must stay in place.
  if (factory_ && g_factory == factory_) g_factory = nullptr;
}

host::HostOptions host_options(bool strict) {
  host::HostOptions options;
  options.strict = strict;
  return options;
}

std::string host_name(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Strict" : "Lenient"; }

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable becomes an empty string, which `load_bundle` turns into a readable failure;
  // building a `std::string` from null would be undefined.
  return value ? value : "";
}

::testing::AssertionResult PluginHost::load_bundle(const std::string& path) {
  if (path.empty()) return ::testing::AssertionFailure() << "no bundle given";
  auto bundle = host_.load_bundle(path);
  if (!bundle) return ::testing::AssertionFailure() << bundle.error().message();
  if ((*bundle)->plugins.size() != 1)
    return ::testing::AssertionFailure() << path << " holds " << (*bundle)->plugins.size() << " plug-ins";
  plugin_ = (*bundle)->plugins[0].get();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PluginHost::use_factory(support::PluginFactory& factory) {
  // Repeating the call with the same factory changes nothing, so the record in use is not rebuilt.
  if (own_plugin_ && factory_ == &factory) return ::testing::AssertionSuccess();
  if (own_plugin_) return ::testing::AssertionFailure() << "this host already drives another factory";
  factory_ = &factory;
  g_factory = &factory;
  record_ = OfxPlugin{kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion, factory.identifier().c_str(),
                      factory.version_major(), factory.version_minor(), &set_host, &entry};
  // The plug-in must have its host before the first action reaches it.
  record_.setHost(host_.ofx_host());
  own_plugin_ = std::make_unique<host::Plugin>();
  // Points at a member of this object, so the `PluginHost` has to stay where it is while the
  // plug-in is in use.
  own_plugin_->record = &record_;
  own_plugin_->identifier = factory.identifier();
  plugin_ = own_plugin_.get();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PluginHost::create(std::unique_ptr<host::Instance>& instance, const std::string& project) {
  if (!plugin_) return ::testing::AssertionFailure() << "no plug-in to create an instance of";
  auto created = host_.create_instance(*plugin_, {}, project);
  if (!created) return ::testing::AssertionFailure() << created.error().message();
  instance = std::move(*created);
  return ::testing::AssertionSuccess();
}

// Failures are recorded without stopping the test, so the frame returned may be empty or
// incomplete; check its size before reading pixels. Any message from the instance fails the test
// too, even if the render succeeded.
host::FrameBuffer render(host::Instance& instance, const host::FrameBuffer& source, const host::RenderOptions& options) {
  host::FrameBuffer out;
  if (auto e = instance.render(source, out, options)) ADD_FAILURE() << e.message();
  for (const auto& message : instance.take_messages()) ADD_FAILURE() << message.type << ": " << message.text;
  return out;
}

}  // namespace lumivane::ofx::testing
