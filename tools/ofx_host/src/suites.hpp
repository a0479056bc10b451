#pragma once
// The suites this host hands plug-ins through fetchSuite.

#include <ofx/ofx.h>

namespace lumivane::ofx_host {

const OfxImageEffectSuiteV1* image_effect_suite();
const OfxParameterSuiteV1* parameter_suite();
const OfxMemorySuiteV1* memory_suite();
const OfxMultiThreadSuiteV1* multithread_suite();
const OfxMessageSuiteV1* message_suite_v1();
const OfxMessageSuiteV2* message_suite_v2();
const OfxInteractSuiteV1* interact_suite();

}  // namespace lumivane::ofx_host
