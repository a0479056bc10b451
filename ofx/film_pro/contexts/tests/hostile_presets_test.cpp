// Shipped presets holding values no parameter allows (1e308, the infinities, NaN; integers at the
// ends of their range), in every tool that offers presets: choosing one gives each parameter it
// sets, and rendering with it gives each State field a parameter shows, the value the host's own
// would be read as: within the parameter's declared range, NaN as its default. A test program of
// its own, as the contexts read a tool's presets once per process and these are not the presets
// the tools' other tests ship.
#include "tool_fixture.hpp"
#include "tool_profile_fixture.hpp"

#include <lumivane/ofx/contexts/bloom_context.hpp>
#include <lumivane/ofx/contexts/film_breath_context.hpp>
#include <lumivane/ofx/contexts/film_damage_context.hpp>
#include <lumivane/ofx/contexts/gate_weave_context.hpp>
#include <lumivane/ofx/contexts/grain_context.hpp>
#include <lumivane/ofx/contexts/halation_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace lumivane::ofx::testing {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A float no record holds, which the index file then carries as 1e308.
constexpr float kStandInForHuge = 0x1p100f;

struct Hostile {
  const char* id;
  float value;  // as the record holds it
  double read;  // as the preset file gives it
};

const Hostile kHostile[] = {
    {"huge", kStandInForHuge, 1e308},
    {"infinity", kInf, kInf},
    {"minus-infinity", -kInf, -kInf},
    {"nan", std::nanf(""), std::nan("")},
};

// Whether a parameter's own value follows the choice of a preset.
enum class Choice { sets, leaves };

// Each tool's selector and the State fields that a preset gives and a parameter shows, visited as
// (parameter, field, whether choosing the preset sets the parameter).
template <class Context>
struct Shown;

template <>
struct Shown<GateWeaveContext> {
  static constexpr auto kRecord = &State::gate_weave;
  static constexpr const char* kSelector = "gateWeaveProfileSelector";
  template <class Visit>
  static void visit(State& s, Visit&& visit) {
    auto& w = s.gate_weave;
    visit("gateWeavePeriod", w.period, Choice::sets);
    visit("gateWeaveOffset_x", w.translate_curve_x.impact.value, Choice::sets);
    visit("gateWeaveOffset_y", w.translate_curve_y.impact.value, Choice::sets);
    visit("gateWeaveRotate", w.rotate.impact.value, Choice::sets);
    visit("gateWeaveImpact", w.impact.value, Choice::sets);
  }
};

template <>
struct Shown<FilmBreathContext> {
  static constexpr auto kRecord = &State::film_breath;
  static constexpr const char* kSelector = "filmBreathProfileSelector";
  template <class Visit>
  static void visit(State& s, Visit&& visit) {
    auto& b = s.film_breath;
    visit("filmBreathPeriod", b.period, Choice::sets);
    visit("filmBreathExposure", b.exposure.impact.value, Choice::sets);
    visit("filmBreathContrast", b.contrast.impact.value, Choice::sets);
    visit("filmBreathColor", b.color.impact.value, Choice::sets);
    visit("filmBreathImpact", b.impact.value, Choice::sets);
  }
};

template <>
struct Shown<BloomContext> {
  static constexpr auto kRecord = &State::bloom_options;
  static constexpr const char* kSelector = "bloomProfileSelector";
  template <class Visit>
  static void visit(State& s, Visit&& visit) {
    auto& b = s.bloom_options;
    visit("bloomHighlightsThreshold", b.bloom.thresholds.upper_value, Choice::sets);
    visit("bloomFalloff", b.falloff.value, Choice::sets);
    visit("bloomDetails", b.edges_mask.details_radius.value, Choice::sets);
    visit("bloomDiffusionDepth", b.bloom.diffusion_amount.value, Choice::sets);
    visit("bloomAmplifyBrightness", b.bloom.brightness_amplify.value, Choice::sets);
    visit("bloomLightsMaskLevel", b.lights_mask_level.value, Choice::sets);
    visit("bloomSaturation", b.saturation.value, Choice::sets);
    visit("bloomImpact", b.impact.value, Choice::sets);
  }
};

template <>
struct Shown<GrainContext> {
  static constexpr auto kRecord = &State::grain_options;
  static constexpr const char* kSelector = "grainProfileSelector";
  template <class Visit>
  static void visit(State& s, Visit&& visit) {
    auto& g = s.grain_options;
    visit("grainSizeScale", g.scale.value, Choice::sets);
    visit("grainAmount", g.amount.value, Choice::sets);
    visit("grainResolutionFactor", g.resolution_factor.value, Choice::sets);
    visit("grainShadows", g.shadows.value, Choice::sets);
    visit("grainMidtones", g.midtones.value, Choice::sets);
    visit("grainHighlights", g.highlights.value, Choice::sets);
    visit("grainColorAmount", g.color.value, Choice::sets);
    visit("grainClusterSize", g.cluster_size, Choice::leaves);
  }
};

template <>
struct Shown<HalationContext> {
  static constexpr auto kRecord = &State::halation_options;
  static constexpr const char* kSelector = "halationProfileSelector";
  template <class Visit>
  static void visit(State& s, Visit&& visit) {
    auto& h = s.halation_options;
    visit("halationExposureThresholdLow", h.exposure.low.value, Choice::sets);
    visit("halationExposureThresholdHigh", h.exposure.high.value, Choice::sets);
    visit("halationEdgeBlending", h.smoothness.value, Choice::sets);
    visit("halationDiffusion", h.local_diffusion.value, Choice::sets);
    visit("halationSaveLights", h.global_diffusion.value, Choice::sets);
    visit("halationPower", h.power.value, Choice::sets);
    visit("halationHue", h.hue.value, Choice::sets);
    visit("halationDefringe", h.blue_compensation.value, Choice::sets);
    visit("halationOpacity", h.opacity.value, Choice::sets);
  }
};

template <>
struct Shown<FilmDamageContext> {
  static constexpr auto kRecord = &State::film_damage;
  static constexpr const char* kSelector = "filmDamageGlobalPresetSelector";
  template <class Visit>
  static void visit(State& s, Visit&& visit) {
    auto& d = s.film_damage;
    visit("amountImpactDamageGroup", d.total_amount.value, Choice::sets);
    visit("filmDamageGlobalPeriod", d.period, Choice::sets);
    visit("filmDamageGlobalOpacity", d.opacity.value, Choice::sets);
    visit("filmDamageGlobalChromaticity", d.chromaticity.value, Choice::sets);
    std::vector<states::PatchState> types = d.get_damage_types();
    for (auto& t : types) {
      const std::string group = "filmDamageGroup" + t.name;
      visit(group + "_amount", t.amount.value, Choice::sets);
      visit(group + "_scale", t.scale.value, Choice::sets);
      visit(group + "_size_balance", t.size_balance.value, Choice::sets);
      visit(group + "_negative_balance", t.negative_balance.value, Choice::sets);
    }
    d.set_damage_types(std::move(types));
  }
};

/// How the archive writes a float, as it stands in an index file.
std::string archived_text(float value) {
  std::ostringstream out;
  {
    cereal::JSONOutputArchive archive(out, cereal::JSONOutputArchive::Options::NoIndent());
    archive(cereal::make_nvp("v", value));
  }
  const std::string text = out.str();
  const std::size_t start = text.find_first_not_of(' ', text.find(':') + 1);
  return text.substr(start, text.find_first_of(" \n}", start) - start);
}

/// Writes the tool's index: a plain default preset, then one preset per hostile value with every
/// field a parameter shows set to it. An integer field takes the end of the int range on the
/// value's side and keeps its value for NaN.
template <class Context>
void write_presets() {
  using S = Shown<Context>;
  using Record = RecordOf<S::kRecord>;
  std::vector<FixtureProfile<Record>> presets{{"Plain", "plain", Record{}}};
  for (const Hostile& h : kHostile) {
    State s;
    S::visit(s, [&](const std::string&, auto& field, Choice) {
      if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, float>) {
        field = h.value;
      } else if (!std::isnan(h.value)) {
        field = h.value > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
      }
    });
    presets.push_back({h.id, h.id, s.*S::kRecord});
  }
  write_profile_index<typename Context::Profiles>(-1, "plain", presets);

  const typename Context::Profiles shape;
  const std::string path = states::detail::preset_index_path(test_bundle_folder(), shape.name, -1, shape.group_name);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string stand_in = archived_text(kStandInForHuge);
  ASSERT_NE(text.find(stand_in), std::string::npos) << stand_in;
  for (std::size_t at; (at = text.find(stand_in)) != std::string::npos;) text.replace(at, stand_in.size(), "1e308");
  write_text_file(path, text);
}

/// What the plug-in reads from the parameter when the host holds `value`.
double as_read(const FakeParam& param, double value) {
  const auto declared = [&](const char* name) {
    return param.type == kOfxParamTypeInteger ? static_cast<double>(param.props.get_int(name))
                                              : param.props.get_double(name);
  };
  if (std::isnan(value)) return declared(kOfxParamPropDefault);
  return std::clamp(value, declared(kOfxParamPropMin), declared(kOfxParamPropMax));
}

template <class Context>
class HostilePresets : public ::testing::Test {
 protected:
  void SetUp() override { write_presets<Context>(); }
};

using Tools = ::testing::Types<BloomContext, FilmBreathContext, FilmDamageContext, GateWeaveContext, GrainContext,
                               HalationContext>;
TYPED_TEST_SUITE(HostilePresets, Tools);

TYPED_TEST(HostilePresets, AreTakenWithinTheRangesTheirParametersDeclare) {
  using S = Shown<TypeParam>;
  auto tool = make_tool<TypeParam>();
  FakeEffect& fx = tool.fake();
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.id);
    fx.set_text(S::kSelector, h.id);
    tool.context->changed_param(State{}, user_edit(), S::kSelector);
    State rendered = tool.context->update_state(State{}, render_at(0));
    S::visit(rendered, [&](const std::string& name, auto& field, Choice choice) {
      const FakeParam& param = fx.param(name);
      const double expected = as_read(param, h.read);
      EXPECT_EQ(field, static_cast<std::remove_reference_t<decltype(field)>>(expected)) << name;
      if (choice == Choice::sets) {
        EXPECT_EQ(param.numbers.at(0), expected) << name;
      }
    });
  }
}

}  // namespace
}  // namespace lumivane::ofx::testing
