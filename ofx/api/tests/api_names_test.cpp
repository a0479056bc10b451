// Every kOfx... macro of the declarations against the value the published standard gives it. The
// standard's rule: a string's value is the macro's name without its leading "k". The exceptions
// below are facts of the standard (and, where said, of a host's published extension), written out
// one by one; a name that breaks the rule and is not listed fails.
#include <ofx/ofx.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

// Strings whose value is not the name without its "k".
const std::map<std::string, std::string> kStringExceptions{
    {"kOfxImageEffectPluginApi", "OfxImageEffectPluginAPI"},
    {"kOfxImageEffectPropSupportsMultipleClipDepths", "OfxImageEffectPropMultipleClipDepths"},
    {"kOfxImageEffectPropProjectPixelAspectRatio", "OfxImageEffectPropPixelAspectRatio"},
    {"kOfxImagePreMultiplied", "OfxImageAlphaPremultiplied"},
    {"kOfxImageUnPreMultiplied", "OfxImageAlphaUnPremultiplied"},
    {"kOfxImageFieldNone", "OfxFieldNone"},
    {"kOfxImageFieldLower", "OfxFieldLower"},
    {"kOfxImageFieldUpper", "OfxFieldUpper"},
    {"kOfxImageFieldBoth", "OfxFieldBoth"},
    {"kOfxImageFieldSingle", "OfxFieldSingle"},
    {"kOfxImageFieldDoubled", "OfxFieldDoubled"},
    {"kOfxImageEffectOutputClipName", "Output"},
    {"kOfxImageEffectSimpleSourceClipName", "Source"},
    {"kOfxImageEffectTransitionSourceFromClipName", "SourceFrom"},
    {"kOfxImageEffectTransitionSourceToClipName", "SourceTo"},
    {"kOfxImageEffectTransitionParamName", "Transition"},
    {"kOfxImageEffectRetimerParamName", "SourceTime"},
    {"kOfxInteractPropViewportSize", "OfxInteractPropViewport"},
    {"kOfxPropKeySym", "kOfxPropKeySym"},
    {"kOfxPropKeyString", "kOfxPropKeyString"},
    {"kOfxParamPropUseHostOverlayHandle", "kOfxParamPropUseHostOverlayHandle"},
    {"kOfxParamPropCustomInterpCallbackV1", "OfxParamPropCustomCallbackV1"},
    // Not in the standard: the thumbnail flag of a host's published extension keeps its "k".
    {"kOfxImageClipPropThumbnail", "kOfxImageClipPropThumbnail"},
};

// Macros that are numbers, with the standard's values.
struct Number {
  long long declared;
  long long standard;
};
const std::map<std::string, Number> kNumbers{
    {"kOfxFlagInfiniteMax", {kOfxFlagInfiniteMax, 2147483647LL}},
    {"kOfxFlagInfiniteMin", {kOfxFlagInfiniteMin, -2147483648LL}},
    {"kOfxImageEffectPluginApiVersion", {kOfxImageEffectPluginApiVersion, 1}},
    {"kOfxStatOK", {kOfxStatOK, 0}},
    {"kOfxStatFailed", {kOfxStatFailed, 1}},
    {"kOfxStatErrFatal", {kOfxStatErrFatal, 2}},
    {"kOfxStatErrUnknown", {kOfxStatErrUnknown, 3}},
    {"kOfxStatErrMissingHostFeature", {kOfxStatErrMissingHostFeature, 4}},
    {"kOfxStatErrUnsupported", {kOfxStatErrUnsupported, 5}},
    {"kOfxStatErrExists", {kOfxStatErrExists, 6}},
    {"kOfxStatErrFormat", {kOfxStatErrFormat, 7}},
    {"kOfxStatErrMemory", {kOfxStatErrMemory, 8}},
    {"kOfxStatErrBadHandle", {kOfxStatErrBadHandle, 9}},
    {"kOfxStatErrBadIndex", {kOfxStatErrBadIndex, 10}},
    {"kOfxStatErrValue", {kOfxStatErrValue, 11}},
    {"kOfxStatReplyYes", {kOfxStatReplyYes, 12}},
    {"kOfxStatReplyNo", {kOfxStatReplyNo, 13}},
    {"kOfxStatReplyDefault", {kOfxStatReplyDefault, 14}},
    {"kOfxStatErrImageFormat", {kOfxStatErrImageFormat, 1000}},
    {"kOfxStatGPUOutOfMemory", {kOfxStatGPUOutOfMemory, 1001}},
    {"kOfxStatGLOutOfMemory", {kOfxStatGLOutOfMemory, 1001}},
    {"kOfxStatGPURenderFailed", {kOfxStatGPURenderFailed, 1002}},
    {"kOfxStatGLRenderFailed", {kOfxStatGLRenderFailed, 1002}},
};

TEST(OfxApiNames, EveryMacroHoldsTheStandardsValue) {
  const std::regex define(R"re(^\s*#\s*define\s+(kOfx\w+)\s+(.*?)\s*$)re");
  const std::regex text(R"re(^"([^"]*)"$)re");
  std::set<std::string> seen;
  for (const auto& entry : std::filesystem::directory_iterator(LUMIVANE_OFX_API_HEADERS)) {
    std::ifstream header(entry.path());
    std::string line;
    for (int number = 1; std::getline(header, line); ++number) {
      std::smatch found, value;
      if (!std::regex_match(line, found, define)) continue;
      const std::string name = found[1], definition = found[2];
      const std::string where = entry.path().filename().string() + ":" + std::to_string(number) + " " + name;
      EXPECT_TRUE(seen.insert(name).second) << where << " is declared twice";
      if (std::regex_match(definition, value, text)) {
        const auto exception = kStringExceptions.find(name);
        EXPECT_EQ(value[1].str(), exception == kStringExceptions.end() ? name.substr(1) : exception->second) << where;
      } else if (const auto listed = kNumbers.find(name); listed != kNumbers.end()) {
        EXPECT_EQ(listed->second.declared, listed->second.standard) << where;
      } else {
        ADD_FAILURE() << where << " is neither a string nor a number of the standard: " << definition;
      }
    }
  }
  EXPECT_GT(seen.size(), 250u) << "the headers were not read from " << LUMIVANE_OFX_API_HEADERS;
  for (const auto& [name, value] : kStringExceptions) EXPECT_TRUE(seen.count(name)) << name << " is not declared";
  for (const auto& [name, value] : kNumbers) EXPECT_TRUE(seen.count(name)) << name << " is not declared";
}

}  // namespace
