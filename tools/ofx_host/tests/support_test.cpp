// The plug-in side's C++ layer run in process against this host's suites.
#include <lumivane/ofx/support/effect.hpp>
#include <lumivane/ofx/support/host.hpp>
#include <lumivane/ofx_host/host.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>
#include <stdexcept>
#include <limits>

namespace {

namespace host = lumivane::ofx_host;
namespace support = lumivane::ofx::support;

// Both sides of the interface live in this process: the tests put properties and values straight
// into the host's effect, then read them through the support classes, which reach them by way of
// the host's suites.
class SupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before a support object is used, since the support layer finds its suites
    // through this host.
    support::set_host(ofx_host.ofx_host());
    const auto* params = ofx_host.ofx_host()->fetchSuite(nullptr, kOfxParameterSuite, 1);
    ASSERT_NE(params, nullptr);
    auto suite = static_cast<const OfxParameterSuiteV1*>(params);
    // Defined through the C suite, as a plug-in does when it describes itself; the values below
    // are then written directly on the host's side.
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
  // An unknown name gives a null pointer, while a known name of the wrong type throws.
  EXPECT_EQ(instance.fetch_param<support::DoubleParam>("absent"), nullptr);
  // Written out with try and catch because the status inside the exception is checked too.
  try {
    instance.fetch_param<support::IntParam>("gain");
    FAIL() << "a double was fetched as an integer";
  } catch (const support::Exception& e) {
    EXPECT_EQ(e.status(), kOfxStatErrValue);
  }
  // A string choice also reads as text, yet it is not accepted as a plain string parameter.
  EXPECT_THROW(instance.fetch_param<support::StringParam>("mode"), support::Exception);
}

TEST_F(SupportTest, NumericValuesAreReadWithinTheDeclaredRange) {
  const auto* params = static_cast<const OfxParameterSuiteV1*>(
      ofx_host.ofx_host()->fetchSuite(nullptr, kOfxParameterSuite, 1));
  ASSERT_EQ(params->paramDefine(effect.params.handle(), kOfxParamTypeInteger, "steps", nullptr), kOfxStatOK);
  ASSERT_EQ(params->paramDefine(effect.params.handle(), kOfxParamTypeDouble2D, "centre", nullptr), kOfxStatOK);
  ASSERT_EQ(params->paramDefine(effect.params.handle(), kOfxParamTypeRGB, "tint", nullptr), kOfxStatOK);
  host::Param& gain = *effect.params.find("gain");
  // The default is set because a value that is not a number is replaced by it; the limits serve
  // for the other values.
  gain.props.set_double(kOfxParamPropDefault, 0.5);
  gain.props.set_double(kOfxParamPropMin, -2.0);
  gain.props.set_double(kOfxParamPropMax, 2.0);
  host::Param& steps = *effect.params.find("steps");
  steps.props.set_int(kOfxParamPropMin, 0);
  steps.props.set_int(kOfxParamPropMax, 10);
  host::Param& centre = *effect.params.find("centre");  // no range declared
  centre.props.set(kOfxParamPropDefault, {0.25, 0.75});
  host::Param& tint = *effect.params.find("tint");
  tint.props.set(kOfxParamPropDefault, {1.0, 1.0, 1.0});
  tint.props.set(kOfxParamPropMin, {0.0, 0.0, 0.0});
  tint.props.set(kOfxParamPropMax, {1.0, 1.0, 1.0});

  support::ImageEffect instance(effect.handle());
  const auto gain_param = instance.fetch_param<support::DoubleParam>("gain");
  const auto centre_param = instance.fetch_param<support::Double2DParam>("centre");
  const auto tint_param = instance.fetch_param<support::RGBParam>("tint");
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kMax = std::numeric_limits<double>::max();
  // Not-a-number reads as the default and other values are clamped. Infinity becomes 2 for the
  // gain and 1 for the tint, but the largest finite double for the centre, which has no limits;
  // 1e300 is finite and passes there unchanged.
  struct Case {
    double given;
    double gain;    // read back with the range [-2, 2], default 0.5
    double centre;  // without a range, default 0.25
    double tint;    // range [0, 1], default 1
  } cases[] = {
      {std::nan(""), 0.5, 0.25, 1.0}, {kInf, 2.0, kMax, 1.0},    {-kInf, -2.0, -kMax, 0.0}, {1e300, 2.0, 1e300, 1.0},
      {-1e300, -2.0, -1e300, 0.0},    {1.25, 1.25, 1.25, 1.0}, {-0.5, -0.5, -0.5, 0.0},
  };
  for (const Case& c : cases) {
    // Adds the given value to failure messages, as the checks in the loop look alike for each
    // case.
    SCOPED_TRACE(c.given);
    gain.numbers = {c.given};
    centre.numbers = {c.given, 0.5};
    tint.numbers = {c.given, 0.5, 0.5};
    EXPECT_EQ(gain_param->value(), c.gain);
    // Reading at a time has to apply the same limits as reading the current value.
    EXPECT_EQ(gain_param->value_at(3.0), c.gain);
    EXPECT_EQ(centre_param->value_at(0.0).x, c.centre);
    // Only the first component is bad, and the second must not be replaced along with it.
    EXPECT_EQ(centre_param->value().y, 0.5);
    EXPECT_EQ(tint_param->value_at(0.0)[0], c.tint);
  }
  const auto steps_param = instance.fetch_param<support::IntParam>("steps");
  // With the range 0 to 10, -7 reads as 0, 4 stays and the largest 32-bit integer reads as 10.
  for (const auto& [given, read] : {std::pair{-7.0, 0}, {4.0, 4}, {2147483647.0, 10}}) {
    steps.numbers = {given};
    EXPECT_EQ(steps_param->value_at(0.0), read) << given;
  }
}

TEST_F(SupportTest, ProblemsOfSeveralPartsShareThePersistentMessage) {
  support::ImageEffect instance(effect.handle());
  // Collects the texts the host has received so far, in order, so a message sent needlessly shows
  // up as an extra entry.
  const auto shown = [&] {
    std::vector<std::string> texts;
    for (const auto& m : ofx_host.messages()) texts.push_back(m.text);
    return texts;
  };
  // Each part owns one line of a joint message, and a change of any part sends the whole text
  // again. An empty text withdraws the part's line, which leaves the file's problem standing alone
  // at the end.
  instance.report_problem("list", "the list could not be read");
  instance.report_problem("file", "the file is missing");
  instance.report_problem("file", "the file is missing");  // unchanged: the host is not asked again
  instance.report_problem("list", "");
  // Withdrawing a problem that was not reported changes nothing, so these five calls produce three
  // messages.
  instance.report_problem("never shown", "");
  EXPECT_EQ(shown(), (std::vector<std::string>{"the list could not be read",
                                               "the file is missing\nthe list could not be read",
                                               "the file is missing"}));
  for (const auto& m : ofx_host.messages()) EXPECT_EQ(m.type, kOfxMessageError);
}

TEST_F(SupportTest, AbsentPropertiesReadAsAbsentAndWrongTypesAsErrors) {
  support::PropertySet props(effect.props.handle());
  props.set_string(kOfxImageEffectPropContext, kOfxImageEffectContextFilter);
  // The property was not set on this effect: find_int returns an empty result and find_dimension
  // gives 0, neither of them throwing.
  EXPECT_FALSE(props.find_int(kOfxImageClipPropThumbnail));
  EXPECT_EQ(props.find_dimension(kOfxImageClipPropThumbnail), 0);
  EXPECT_FALSE(props.find_int(kOfxImageEffectPropContext));  // a string is no integer
  // The find calls treat a wrong type like an absent value, whereas get_int insists on an integer
  // and throws.
  EXPECT_THROW(props.get_int(kOfxImageEffectPropContext), support::Exception);
  EXPECT_EQ(props.get_string(kOfxImageEffectPropContext), kOfxImageEffectContextFilter);
}

// What the host is told for each kind of failure that reaches an entry point; the status of an
// OFX call's own failure survives although it is a standard exception too.
TEST(FailureStatus, EachKindOfFailureGetsItsStatus) {
  // Each case throws from a function of its own, so that the loop can send all kinds through one
  // handler.
  struct Case {
    const char* kind;
    std::function<void()> fail;
    OfxStatus status;
  };
  const Case cases[] = {
      {"OFX call", [] { throw support::Exception(kOfxStatErrBadHandle, "effect instance"); }, kOfxStatErrBadHandle},
      {"allocation", [] { throw std::bad_alloc(); }, kOfxStatErrMemory},
      {"standard", [] { throw std::runtime_error("kernel failed"); }, kOfxStatFailed},
      {"other", [] { throw 42; }, kOfxStatErrUnknown},
  };
  for (const Case& c : cases) {
    OfxStatus status = kOfxStatOK;
    try {
      c.fail();
    } catch (...) {
      // The call receives only the action's name and has to learn the failure from the exception
      // being handled, so it must stay inside the catch block.
      status = support::failure_status(kOfxImageEffectActionRender);
    }
    EXPECT_EQ(status, c.status) << c.kind;
  }
}

}  // namespace
