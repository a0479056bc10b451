// The binary layout of the records and suites is what a host relies on when it
// loads the module; a field out of place crashes the host, so the layouts are
// pinned here for the LP64 ABI the plug-in ships for.
#include <ofx/ofx.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

extern "C" int lumivane_ofx_api_c_plugin_record_size(void);

namespace {

constexpr std::size_t ptr = sizeof(void*);

TEST(OfxApiLayout, HostAndPluginRecordsMatchTheStandardLayout) {
  EXPECT_EQ(sizeof(OfxHost), 2 * ptr);
  EXPECT_EQ(offsetof(OfxHost, fetchSuite), ptr);

  EXPECT_EQ(offsetof(OfxPlugin, pluginApi), 0u);
  EXPECT_EQ(offsetof(OfxPlugin, apiVersion), 8u);
  EXPECT_EQ(offsetof(OfxPlugin, pluginIdentifier), 16u);
  EXPECT_EQ(offsetof(OfxPlugin, pluginVersionMajor), 24u);
  EXPECT_EQ(offsetof(OfxPlugin, pluginVersionMinor), 28u);
  EXPECT_EQ(offsetof(OfxPlugin, setHost), 32u);
  EXPECT_EQ(offsetof(OfxPlugin, mainEntry), 40u);
  EXPECT_EQ(sizeof(OfxPlugin), 48u);
  EXPECT_EQ(lumivane_ofx_api_c_plugin_record_size(), 48);
}

TEST(OfxApiLayout, SuitesHoldTheirFunctionsInStandardOrder) {
  EXPECT_EQ(sizeof(OfxPropertySuiteV1), 18 * ptr);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetPointer), 8 * ptr);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetDimension), 17 * ptr);
  EXPECT_EQ(sizeof(OfxImageEffectSuiteV1), 13 * ptr);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, clipGetImage), 5 * ptr);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, abort), 8 * ptr);
  EXPECT_EQ(sizeof(OfxParameterSuiteV1), 18 * ptr);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramSetValue), 8 * ptr);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramEditBegin), 16 * ptr);
  EXPECT_EQ(sizeof(OfxMultiThreadSuiteV1), 9 * ptr);
  EXPECT_EQ(sizeof(OfxMemorySuiteV1), 2 * ptr);
  EXPECT_EQ(sizeof(OfxMessageSuiteV2), 3 * ptr);
  EXPECT_EQ(sizeof(OfxInteractSuiteV1), 3 * ptr);
  EXPECT_EQ(sizeof(OfxRectI), 16u);
  EXPECT_EQ(sizeof(OfxRectD), 32u);
}

TEST(OfxApiValues, StatusCodesAndQuirkyNamesAreTheStandardOnes) {
  EXPECT_EQ(kOfxStatOK, 0);
  EXPECT_EQ(kOfxStatErrUnsupported, 5);
  EXPECT_EQ(kOfxStatErrMemory, 8);
  EXPECT_EQ(kOfxStatErrValue, 11);
  EXPECT_EQ(kOfxStatReplyDefault, 14);
  EXPECT_EQ(kOfxStatErrImageFormat, 1000);
  EXPECT_EQ(kOfxStatGPUOutOfMemory, 1001);
  // Values whose text differs from the macro name in the standard.
  EXPECT_EQ(std::string_view(kOfxParamPropPersistant), "OfxParamPropPersistant");
  EXPECT_EQ(std::string_view(kOfxParamPropUseHostOverlayHandle), "kOfxParamPropUseHostOverlayHandle");
  EXPECT_EQ(std::string_view(kOfxImageEffectPropSupportsMultipleClipDepths), "OfxImageEffectPropMultipleClipDepths");
  EXPECT_EQ(std::string_view(kOfxImagePreMultiplied), "OfxImageAlphaPremultiplied");
  EXPECT_EQ(std::string_view(kOfxImageEffectPluginApi), "OfxImageEffectPluginAPI");
}

}  // namespace
