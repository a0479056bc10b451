#pragma once
// The host the module was given: its record, its suites and its description.

#include <lumivane/ofx/support/property_set.hpp>

#include <ofx/ofx.h>

#include <string>

namespace lumivane::ofx::support {

struct Suites {
  OfxHost* host = nullptr;
  const OfxPropertySuiteV1* property = nullptr;
  const OfxImageEffectSuiteV1* image_effect = nullptr;
  const OfxParameterSuiteV1* parameter = nullptr;
  const OfxMemorySuiteV1* memory = nullptr;
  const OfxMultiThreadSuiteV1* multithread = nullptr;
  const OfxMessageSuiteV1* message = nullptr;
  const OfxMessageSuiteV2* message_v2 = nullptr;
  const OfxInteractSuiteV1* interact = nullptr;
};

// What the plug-in reads of the host's description at load.
struct HostDescription {
  std::string name;
  std::string label;
  int major_version = 0;
  int minor_version = 0;
  int micro_version = 0;
  bool supports_overlays = false;
  bool supports_str_choice = false;
  std::string opencl_render_supported;
  std::string cuda_render_supported;
};

// Called by the module's setHost; fetches the suites the layer uses.
void set_host(OfxHost* host);
// The suites; throws kOfxStatErrMissingHostFeature when a required one is absent.
const Suites& suites();
const OfxPropertySuiteV1& property_suite();
const OfxImageEffectSuiteV1& image_effect_suite();
const OfxParameterSuiteV1& parameter_suite();
const HostDescription& host_description();

}  // namespace lumivane::ofx::support
