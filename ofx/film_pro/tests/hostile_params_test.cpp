// Every numeric parameter of the Selvanta bundle set, one at a time, to a value no slider gives
// (NaN, the infinities, +-1e300; integers to the ends of their range), as a host that does not
// clamp hands it over: each frame renders, finite, and in bounded time (ctest's time-out fails a
// hang). Grain renders its whole canvas whatever the frame, slow on a CPU device, so its
// parameters take the value together in one render.
#include <lumivane/ofx_host/host.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace lumivane::ofx_host;

struct Hostile {
  const char* name;
  const char* real;     // a double parameter's value
  const char* integer;  // an integer parameter's value; null leaves integers alone
};

std::ostream& operator<<(std::ostream& out, const Hostile& h) { return out << h.name; }

const Hostile kValues[] = {
    {"NaN", "nan", nullptr},
    {"PlusInfinity", "inf", "2147483647"},
    {"MinusInfinity", "-inf", "-2147483648"},
    {"Huge", "1e300", "2147483647"},
    {"MinusHuge", "-1e300", "-2147483648"},
};

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class HostileParameters : public ::testing::TestWithParam<Hostile> {
 protected:
  void SetUp() override {
    auto bundle = host.load_bundle(std::getenv("LUMIVANE_SELVANTA_BUNDLE"));
    ASSERT_TRUE(bundle) << bundle.error().message();
    auto created = host.create_instance(*(*bundle)->plugins[0]);
    ASSERT_TRUE(created) << created.error().message();
    instance = std::move(*created);
    source.allocate(16, 12, 4, true);
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x) {
        float* p = source.pixel(x, y);
        p[0] = 0.07f * x, p[1] = 0.09f * y, p[2] = (x + y) % 3 * 0.6f, p[3] = 1.0f;  // highlights above 1
      }
  }

  /// The value text a parameter of this type takes for the case; empty for none.
  static std::string value_for(const Param& p, const Hostile& h) {
    if (p.type == kOfxParamTypeDouble) return h.real;
    if (p.type == kOfxParamTypeDouble2D) return std::string(h.real) + "," + h.real;
    if (p.type == kOfxParamTypeInteger && h.integer) return h.integer;
    return {};
  }

  static std::string text_of(const std::vector<double>& numbers) {
    std::string text;
    for (double n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
  }

  void render_finite(const std::string& what) {
    FrameBuffer out;
    ASSERT_FALSE(instance->render(source, out, {})) << what;
    for (const auto& message : instance->take_messages()) ADD_FAILURE() << what << ": " << message.text;
    const auto* values = reinterpret_cast<const float*>(out.bytes.data());
    for (std::size_t i = 0; i < out.bytes.size() / sizeof(float); ++i)
      ASSERT_TRUE(std::isfinite(values[i])) << what << ": value " << i;
  }

  Host host;
  std::unique_ptr<Instance> instance;
  FrameBuffer source;
};

TEST_P(HostileParameters, EveryToolRendersFiniteFrames) {
  const Hostile& h = GetParam();
  // Every tool on except the grain and the monitoring aids, which replace the picture.
  for (const auto& p : instance->effect().params.params) {
    const std::string& n = p->name;
    if (p->type != kOfxParamTypeBoolean || !(ends_with(n, "Enabled") || ends_with(n, "_enabled"))) continue;
    const bool on = n != "grainEnabled" && n != "falseColorEnabled" && n != "clippingColorsEnabled";
    ASSERT_FALSE(instance->set_param(n, on ? "true" : "false")) << n;
  }
  std::vector<Param*> grain;
  int rendered = 0;
  for (const auto& p : instance->effect().params.params) {
    const std::string value = value_for(*p, h);
    if (value.empty()) continue;
    if (p->name.rfind("grain", 0) == 0) {
      grain.push_back(p.get());
      continue;
    }
    const std::string kept = text_of(p->numbers);
    ASSERT_FALSE(instance->set_param(p->name, value)) << p->name;
    render_finite(p->name + "=" + value);
    ASSERT_FALSE(instance->set_param(p->name, kept)) << p->name;
    ++rendered;
  }
  EXPECT_GT(rendered, 60);

  ASSERT_FALSE(grain.empty());
  ASSERT_FALSE(instance->set_param("grainEnabled", "true"));
  for (Param* p : grain) ASSERT_FALSE(instance->set_param(p->name, value_for(*p, h))) << p->name;
  render_finite("every grain parameter");
}

INSTANTIATE_TEST_SUITE_P(Values, HostileParameters, ::testing::ValuesIn(kValues),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
