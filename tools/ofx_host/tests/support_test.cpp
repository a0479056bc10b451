// The plug-in side's C++ layer run in process against this host's suites.
#include <lumivane/ofx/support/effect.hpp>
#include <lumivane/ofx/support/host.hpp>
#include <lumivane/ofx_host/host.hpp>

#include <gtest/gtest.h>

namespace {

namespace host = lumivane::ofx_host;
namespace support = lumivane::ofx::support;

class SupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::set_host(ofx_host.ofx_host());
    const auto* params = ofx_host.ofx_host()->fetchSuite(nullptr, kOfxParameterSuite, 1);
    ASSERT_NE(params, nullptr);
    auto suite = static_cast<const OfxParameterSuiteV1*>(params);
    ASSERT_EQ(suite->paramDefine(effect.params.handle(), kOfxParamTypeDouble, "gain", nullptr), kOfxStatOK);
    ASSERT_EQ(suite->paramDefine(effect.params.handle(), kOfxParamTypeStrChoice, "mode", nullptr), kOfxStatOK);
    effect.params.find("gain")->numbers = {0.5};
    effect.params.find("mode")->text = "fast";
  }

  host::Host ofx_host;
  host::Effect effect{true};
};

TEST_F(SupportTest, ParametersAreFetchedOnlyAsTheirOwnType) {
  support::ImageEffect instance(effect.handle());
  EXPECT_EQ(instance.fetch_param<support::DoubleParam>("gain")->value(), 0.5);
  EXPECT_EQ(instance.fetch_param<support::StrChoiceParam>("mode")->value(), "fast");
  EXPECT_EQ(instance.fetch_param<support::DoubleParam>("absent"), nullptr);
  try {
    instance.fetch_param<support::IntParam>("gain");
    FAIL() << "a double was fetched as an integer";
  } catch (const support::Exception& e) {
    EXPECT_EQ(e.status(), kOfxStatErrValue);
  }
  EXPECT_THROW(instance.fetch_param<support::StringParam>("mode"), support::Exception);
}

TEST_F(SupportTest, AbsentPropertiesReadAsAbsentAndWrongTypesAsErrors) {
  support::PropertySet props(effect.props.handle());
  props.set_string(kOfxImageEffectPropContext, kOfxImageEffectContextFilter);
  EXPECT_FALSE(props.find_int(kOfxImageClipPropThumbnail));
  EXPECT_EQ(props.find_dimension(kOfxImageClipPropThumbnail), 0);
  EXPECT_FALSE(props.find_int(kOfxImageEffectPropContext));  // a string is no integer
  EXPECT_THROW(props.get_int(kOfxImageEffectPropContext), support::Exception);
  EXPECT_EQ(props.get_string(kOfxImageEffectPropContext), kOfxImageEffectContextFilter);
}

}  // namespace
