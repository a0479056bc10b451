#pragma once
// The plug-in in the command-line host, driven as a host application drives it: the built bundle
// loaded from its folder, or a factory of the test process (a subclass of the plug-in's own)
// behind an OpenFX plug-in record of its own.

#include <lumivane/ofx/support/plugin.hpp>
#include <lumivane/ofx_host/host.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lumivane::ofx::testing {

namespace host = lumivane::ofx_host;

class PluginHost {
 public:
  explicit PluginHost(host::HostOptions options = {}) : host_(std::move(options)) {}
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // The bundle in that folder.
  ::testing::AssertionResult load_bundle(const std::string& path);
  // `factory` answers the host through a record of this process; one factory at a time.
  ::testing::AssertionResult use_factory(support::PluginFactory& factory);
  // A new instance, from a project the host saved when one is given.
  ::testing::AssertionResult create(std::unique_ptr<host::Instance>& instance, const std::string& project = {});

  host::Host& host() noexcept { return host_; }
  host::Plugin& plugin() noexcept { return *plugin_; }

 private:
  host::Host host_;
  host::Plugin* plugin_ = nullptr;
  OfxPlugin record_{};
  std::unique_ptr<host::Plugin> own_plugin_;
  support::PluginFactory* factory_ = nullptr;
};

// The two hosts the plug-in's tests run in, by their parameter: the command-line host's lenient
// default (false) and its strict mode, a minimal conforming host (true).
host::HostOptions host_options(bool strict);
std::string host_name(const ::testing::TestParamInfo<bool>& info);

// The value of an environment variable the test's set-up gives, empty when it is missing.
std::string environment(const char* name);

// Renders and expects the render to succeed without an error message.
host::FrameBuffer render(host::Instance& instance, const host::FrameBuffer& source,
                         const host::RenderOptions& options = {});

}  // namespace lumivane::ofx::testing
