// Shipped presets holding values no parameter allows (1e308, the infinities, NaN; integers at the
// ends of their range), in every tool that offers presets. Where a parameter shows a field,
// choosing the preset gives the parameter, and rendering with it gives the State field, the value
// the host's own would be read as: within the parameter's declared range, NaN as its default.
// Where the hostile value stands in every number of the record, every number reaches the State
// within the range its field declares. A test program of its own, as the contexts read a tool's
// presets once per process and these are not the presets the tools' other tests ship.
#include "tool_fixture.hpp"
#include "tool_profile_fixture.hpp"

#include <lumivane/ofx/contexts/bloom_context.hpp>
#include <lumivane/ofx/contexts/film_breath_context.hpp>
#include <lumivane/ofx/contexts/film_damage_context.hpp>
#include <lumivane/ofx/contexts/gate_weave_context.hpp>
#include <lumivane/ofx/contexts/grain_context.hpp>
#include <lumivane/ofx/contexts/halation_context.hpp>
#include <lumivane/state/declared_ranges.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace lumivane::ofx::testing {
namespace {

using nlohmann::json;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Hostile {
  const char* id;
  const char* text;  // as the preset file writes it
  double read;       // as the file's number reads
  std::optional<std::int32_t> integer;  // an integer member's value; none keeps the member's own
};

const Hostile kHostile[] = {
    {"huge", "1e308", 1e308, std::numeric_limits<std::int32_t>::max()},
    {"infinity", "Infinity", kInf, std::numeric_limits<std::int32_t>::max()},
    {"minus-infinity", "-Infinity", -kInf, std::numeric_limits<std::int32_t>::min()},
    {"nan", "NaN", std::nan(""), std::nullopt},
};

// The presets of a hostile value: one with it in every field a parameter shows, one with it in
// every number of the record.
std::string shown_id(const Hostile& h) { return h.id; }
std::string every_id(const Hostile& h) { return std::string("every-") + h.id; }

// Stands for the hostile value of a row while the file is built as JSON, which has no text for
// it: a float no record holds, written the same by every JSON writer.
double marker(std::size_t row) { return 7001.5 + static_cast<double>(row); }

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

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// Every number of a record's JSON but the class versions becomes the row's marker, every integer
// the row's integer.
void replace_numbers(json& node, double row_marker, std::optional<std::int32_t> integer) {
  if (node.is_structured()) {
    for (auto& [key, value] : node.items())
      if (key != "cereal_class_version") replace_numbers(value, row_marker, integer);
  } else if (node.is_number_integer()) {
    if (integer) node = *integer;
  } else if (node.is_number()) {
    node = row_marker;
  }
}

/// Writes the tool's index: a plain default preset, then per hostile value one preset with every
/// field a parameter shows set to it and one with every number of the record set to it. An
/// integer takes the end of the int range on the value's side and keeps its value for NaN.
template <class Context>
void write_presets() {
  using S = Shown<Context>;
  using Record = RecordOf<S::kRecord>;
  std::vector<FixtureProfile<Record>> presets{{"Plain", "plain", Record{}}};
  for (std::size_t row = 0; row < std::size(kHostile); ++row) {
    const Hostile& h = kHostile[row];
    State s;
    S::visit(s, [&](const std::string&, auto& field, Choice) {
      if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, float>) {
        field = static_cast<float>(marker(row));
      } else if (h.integer) {
        field = *h.integer;
      }
    });
    presets.push_back({shown_id(h), shown_id(h), s.*S::kRecord});
    presets.push_back({every_id(h), every_id(h), Record{}});
  }
  write_profile_index<typename Context::Profiles>(-1, "plain", presets);

  const typename Context::Profiles shape;
  const std::string path = states::detail::preset_index_path(test_bundle_folder(), shape.name, -1, shape.group_name);
  json index = json::parse(std::ifstream(path, std::ios::binary));
  for (json& item : index.at(shape.group_name).at("profiles"))
    for (std::size_t row = 0; row < std::size(kHostile); ++row)
      if (item.at("id") == every_id(kHostile[row])) replace_numbers(item.at("profile"), marker(row), kHostile[row].integer);
  std::string text = index.dump(1);
  for (std::size_t row = 0; row < std::size(kHostile); ++row) {
    const std::string stand_in = json(marker(row)).dump();
    ASSERT_NE(text.find(stand_in), std::string::npos) << stand_in;
    replace_all(text, stand_in, kHostile[row].text);
  }
  write_text_file(path, text);
}

/// A record's JSON form as the State writes it; null when it is no JSON (a NaN or an infinity).
template <class Record>
json record_json(const Record& record) {
  std::ostringstream out;
  {
    cereal::JSONOutputArchive archive(out);
    archive(cereal::make_nvp("profile", record));
  }
  const json parsed = json::parse(out.str(), nullptr, false);
  if (parsed.is_discarded()) {
    ADD_FAILURE() << "not a finite record: " << out.str();
    return nullptr;
  }
  return parsed.at("profile");
}

/// Every number of a record as a render took it from a preset, against the default record: a
/// slider ({value or upper_value, min, max}) has the default's limits and its value within them,
/// a plain number stays within the widest texture and an integer within the longest curve span.
/// With `as_declared` every number is the default's.
void expect_within_declared(const json& got, const json& declared, bool as_declared, const std::string& where) {
  if (got.is_object()) {
    const bool slider = got.contains("min") && got.contains("max");
    for (const auto& [key, value] : got.items()) {
      const std::string at = where + "/" + key;
      if (key == "cereal_class_version") continue;
      ASSERT_TRUE(declared.contains(key)) << at;
      if (slider && value.is_number()) {
        const double low = std::min(declared.at("min").get<double>(), declared.at("max").get<double>());
        const double high = std::max(declared.at("min").get<double>(), declared.at("max").get<double>());
        if (key == "min" || key == "max" || as_declared) {
          EXPECT_EQ(value, declared.at(key)) << at;
        }
        EXPECT_TRUE(value.get<double>() >= low && value.get<double>() <= high) << at << ": " << got.dump();
      } else {
        expect_within_declared(value, declared.at(key), as_declared, at);
      }
    }
  } else if (got.is_array()) {
    ASSERT_EQ(got.size(), declared.size()) << where;
    for (std::size_t i = 0; i < got.size(); ++i) expect_within_declared(got[i], declared[i], as_declared, where);
  } else if (got.is_number()) {
    if (got.is_number_integer()) {
      EXPECT_LE(std::abs(got.get<std::int64_t>()), states::kMaxCurveSpan) << where;
    } else {
      EXPECT_LE(std::fabs(got.get<double>()), states::kWidestTexture) << where;
    }
    if (as_declared) {
      EXPECT_EQ(got, declared) << where;
    }
  }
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
    for (const std::string& id : {shown_id(h), every_id(h)}) {
      SCOPED_TRACE(id);
      fx.set_text(S::kSelector, id);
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
}

TYPED_TEST(HostilePresets, BringEveryNumberWithinTheRangeItsFieldDeclares) {
  using S = Shown<TypeParam>;
  auto tool = make_tool<TypeParam>();
  const json declared = record_json(RecordOf<S::kRecord>{});
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(every_id(h));
    tool.fake().set_text(S::kSelector, every_id(h));
    tool.context->changed_param(State{}, user_edit(), S::kSelector);
    const State rendered = tool.context->update_state(State{}, render_at(0));
    const json got = record_json(rendered.*S::kRecord);
    if (got.is_null()) continue;
    expect_within_declared(got, declared, std::isnan(h.read), "");
  }
}

}  // namespace
}  // namespace lumivane::ofx::testing
