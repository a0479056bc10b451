/*
 * Holds the connection to the host in two file-wide variables: the suites fetched from it and a
 * snapshot of its description. set_host fills both and has to run before the accessors are of use.
 * The property, image effect and parameter accessors throw when their suite is absent, while
 * suites() exposes the raw pointers, which callers must test.
 */
#include <lumivane/ofx/support/host.hpp>


namespace lumivane::ofx::support {
namespace {

Suites g_suites;
HostDescription g_description;

template <class Suite>
const Suite* fetch(OfxHost* host, const char* name, int version) {
  // A null host gives null suites instead of a crash, so set_host(nullptr) resets every suite.
  if (!host || !host->fetchSuite) return nullptr;
  return static_cast<const Suite*>(host->fetchSuite(host->host, name, version));
}

template <class Suite>
const Suite& require(const Suite* suite, const char* name) {
  // The status reaches the host when the entry point's handler calls failure_status.
  if (!suite) throw Exception(kOfxStatErrMissingHostFeature, name);
  return *suite;
}

// What the plug-in reads of the host's description. A module is handed its host before any
// action, and a process may hand it another host later (tests do), which replaces it.
HostDescription describe_host() {
  HostDescription d;
  // Reading properties needs the property suite, so without it the description keeps its defaults.
  if (!g_suites.host || !g_suites.property) return d;
  PropertySet host(g_suites.host->host);
  d.name = host.find_string(kOfxPropName).value_or("");
  d.label = host.find_string(kOfxPropLabel).value_or("");
  d.major_version = host.find_int(kOfxPropVersion, 0).value_or(0);
  d.minor_version = host.find_int(kOfxPropVersion, 1).value_or(0);
  d.micro_version = host.find_int(kOfxPropVersion, 2).value_or(0);
  d.supports_overlays = host.find_int(kOfxImageEffectPropSupportsOverlays).value_or(0) != 0;
  d.supports_str_choice = host.find_int(kOfxParamHostPropSupportsStrChoice).value_or(0) != 0;
  d.opencl_render_supported = host.find_string(kOfxImageEffectPropOpenCLRenderSupported).value_or("false");
  d.cuda_render_supported = host.find_string(kOfxImageEffectPropCudaRenderSupported).value_or("false");
  return d;
}

}  // namespace

void set_host(OfxHost* host) {
  Suites s;
  s.host = host;
  s.property = fetch<OfxPropertySuiteV1>(host, kOfxPropertySuite, 1);
  s.image_effect = fetch<OfxImageEffectSuiteV1>(host, kOfxImageEffectSuite, 1);
  s.parameter = fetch<OfxParameterSuiteV1>(host, kOfxParameterSuite, 1);
  s.memory = fetch<OfxMemorySuiteV1>(host, kOfxMemorySuite, 1);
  s.multithread = fetch<OfxMultiThreadSuiteV1>(host, kOfxMultiThreadSuite, 1);
  s.message = fetch<OfxMessageSuiteV1>(host, kOfxMessageSuite, 1);
  s.message_v2 = fetch<OfxMessageSuiteV2>(host, kOfxMessageSuite, 2);
  s.interact = fetch<OfxInteractSuiteV1>(host, kOfxInteractSuite, 1);
  // Must come before describe_host, which reads the new host and its property suite from g_suites.
  g_suites = s;
  g_description = describe_host();
}

const Suites& suites() { return g_suites; }
const OfxPropertySuiteV1& property_suite() { return require(g_suites.property, kOfxPropertySuite); }
const OfxImageEffectSuiteV1& image_effect_suite() { return require(g_suites.image_effect, kOfxImageEffectSuite); }
const OfxParameterSuiteV1& parameter_suite() { return require(g_suites.parameter, kOfxParameterSuite); }

const HostDescription& host_description() { return g_description; }

}  // namespace lumivane::ofx::support
