// What each tool context declares: its parameters in describe order, with labels, hints,
// defaults and ranges taken from the default State, and the plug-in's fixed property choices.

#include "tool_fixture.hpp"

#include <lumivane/ofx/contexts/blur_context.hpp>
#include <lumivane/ofx/contexts/color_checker_context.hpp>
#include <lumivane/ofx/contexts/export_context.hpp>
#include <lumivane/ofx/contexts/film_compression_context.hpp>
#include <lumivane/ofx/contexts/film_expand_context.hpp>
#include <lumivane/ofx/contexts/monitor_colors_context.hpp>
#include <lumivane/ofx/contexts/output_context.hpp>
#include <lumivane/state/settings.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace lumivane::ofx::testing {
namespace {

const State& ds() { return lumivane::default_state(); }

// The expected properties of one parameter. An empty optional does not mean the same thing for
// each field: a missing hint, evaluate_on_change, animates, persistent or open requires the
// property to be absent, while a missing default_value or range is simply not checked. An empty
// parent also requires absence, and options is compared even when empty.
struct Expect {
  std::string name;
  std::string type;
  Labels labels = "";
  std::optional<std::string> hint{};
  std::optional<PropValue> default_value{};
  // For doubles: min, max and increment; the display range must equal the range.
  std::optional<std::array<double, 3>> range{};
  std::string parent{};
  // False for groups, which appear among the effect's parameters but not in the page's list of
  // children.
  bool on_page = true;
  std::optional<int> evaluate_on_change{};
  std::optional<int> animates{};
  std::optional<int> persistent{};
  std::optional<int> open{};
  std::vector<std::string> options{};
};

// Pass nullopt for open when the tool must not set the open state at all; 0 and 1 require that
// exact value.
Expect group(std::string name, Labels labels, std::string hint, std::optional<int> open) {
  return {.name = std::move(name), .type = kOfxParamTypeGroup, .labels = std::move(labels), .hint = std::move(hint),
          .on_page = false, .open = open};
}
// Takes the default and the limits from a field of the default State, so a change there moves the
// expectation with it. The animates field stays empty, which means a slider must not set that
// property, whereas switches and choices must set it to 0.
Expect slider(std::string name, std::string label, std::string hint, const states::ValueRange& field,
              double increment, std::string parent) {
  return {.name = std::move(name), .type = kOfxParamTypeDouble, .labels = label.c_str(), .hint = std::move(hint),
          .default_value = PropValue(double(field.value)), .range = std::array<double, 3>{field.min, field.max, increment},
          .parent = std::move(parent), .evaluate_on_change = 1};
}
Expect slider(std::string name, std::string label, std::string hint, const states::Cut& field, double increment,
              std::string parent) {
  // Lets a Cut field use the overload above. That overload reads only value, min and max, so the
  // trailing 0 and 1 have no effect on the result.
  return slider(std::move(name), std::move(label), std::move(hint),
                states::ValueRange{field.value, field.min, field.max, 0, 1}, increment, std::move(parent));
}
// The default is compared as an int, 0 or 1. Pass 0 for evaluate when a change of the switch
// should not cause a render, as the export group does.
Expect switch_param(std::string name, Labels labels, bool value, std::string parent, int evaluate = 1) {
  return {.name = std::move(name), .type = kOfxParamTypeBoolean, .labels = std::move(labels),
          .default_value = PropValue(int(value)), .parent = std::move(parent), .evaluate_on_change = evaluate,
          .animates = 0};
}
// Each option is its own text, which the hint lists a line each.
Expect choice(std::string name, std::string label, std::string hint, std::vector<std::string> options,
              std::string parent, int evaluate) {
  // With the hint "LUT Size" and options A and B this gives "LUT Size", then "A: A" and "B: B" on
  // lines of their own. It has to run before options is moved into the result.
  for (const std::string& option : options) hint += "\n" + option + ": " + option;
  return {.name = std::move(name), .type = kOfxParamTypeChoice, .labels = label.c_str(), .hint = std::move(hint),
          .default_value = PropValue(0), .parent = std::move(parent), .evaluate_on_change = evaluate, .animates = 0,
          .persistent = 1, .options = std::move(options)};
}

using Describe = std::function<void(Described&)>;

// Returns a function that builds the context and describes it only when called, so each test case
// describes into its own fresh descriptor. The default tools mask adds the context's own bit to
// the shipped tools. Passing just that bit instead describes the tool as the only one in the
// plug-in, which can change its group's name.
template <class Context>
Describe describe_with(std::uint32_t default_enabled_mask = kShippedDefaultEnabledMask,
                       std::uint32_t tools_mask = kShippedToolsMask | Context::kToolBit) {
  return [=](Described& d) {
    // Describing gets null for the last two constructor arguments, so describe must work without
    // them.
    Context(tools_mask, default_enabled_mask, nullptr, nullptr)
        .describe(d.page.get(), *d.descriptor, support::Context::filter);
  };
}

// One row of the table below: a tool under one choice of masks, with its parameters in the order
// they must be declared. The tool string also becomes the test's name, so it has to be unique.
struct Case {
  std::string tool;
  Describe describe;
  std::vector<Expect> params;
};

// Found by GoogleTest through the argument's type. Without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.tool; }

class DescribeTest : public ::testing::TestWithParam<Case> {};

// The two tools described with and without their bit in the default-enabled mask differ only in
// the Enabled switch's default or the group's open state.
std::vector<Expect> blur_params(bool enabled) {
  // Used for blur as the only tool, where its group may be called "blurGroup". The group is open
  // whichever way the switch is set, so the argument reaches the Enabled default alone.
  return {group("blurGroup", "Blur", "Blur", 1),
          slider("blurRRadius", "Red Radius", "Apply Blur Red Channel", ds().blur.red_radius, 1, "blurGroup"),
          slider("blurGRadius", "Green Radius", "Apply Blur Green Channel", ds().blur.green_radius, 1, "blurGroup"),
          slider("blurBRadius", "Blue Radius", "Apply Blur Blue Channel", ds().blur.blue_radius, 1, "blurGroup"),
          switch_param("blurGang", "Gang", true, "blurGroup"),
          switch_param("blurEnabled", "Enabled", enabled, "blurGroup"),
          switch_param("blurLegacy", "Legacy", false, "blurGroup")};
}

std::vector<Expect> monitor_params(int open) {
  // The argument reaches only the group's open state; both switches stay off by default even when
  // the tool's bit is in the mask.
  return {group("falseColorGroup", "Monitor", "Monitor Group", open),
          switch_param("falseColorEnabled", {"False Color IRE, 16 zones", "Check False Colors", "Check False Colors"},
                       false, "falseColorGroup"),
          switch_param("clippingColorsEnabled", "Clipping Indication", false, "falseColorGroup")};
}

// Describes one tool into an empty descriptor and checks it in two passes: first the complete list
// of names and the page's children, both in order, then the properties of each parameter. An
// additional or misplaced parameter therefore fails even if every expected one is correct.
TEST_P(DescribeTest, DeclaresItsParametersInOrderWithTheDefaultStatesValues) {
  auto d = make_descriptor();
  GetParam().describe(*d);
  FakeEffect& effect = d->effect;

  // The page comes first because make_descriptor has already defined it before the tool adds its
  // own parameters.
  std::vector<std::string> expected_names{"main_page"}, expected_children;
  for (const Expect& e : GetParam().params) {
    expected_names.push_back(e.name);
    if (e.on_page) expected_children.push_back(e.name);
  }
  // An assertion rather than an expectation, because the loop below looks each parameter up by
  // name and would be pointless with a different set.
  ASSERT_EQ(effect.param_names(), expected_names);
  EXPECT_EQ(effect.param("main_page").props.get_strings(kOfxParamPropPageChild), expected_children);

  for (const Expect& e : GetParam().params) {
    // Adds the parameter's name to every failure in this round of the loop.
    SCOPED_TRACE(e.name);
    const FakePropertySet& p = effect.param(e.name).props;
    EXPECT_EQ(p.get_string(kOfxParamPropType), e.type);
    EXPECT_EQ(p.get_string(kOfxPropLabel), e.labels.label);
    EXPECT_EQ(p.get_string(kOfxPropShortLabel), e.labels.short_label);
    EXPECT_EQ(p.get_string(kOfxPropLongLabel), e.labels.long_label);
    if (e.hint) {
      EXPECT_EQ(p.get_string(kOfxParamPropHint), *e.hint);
    } else {
      EXPECT_FALSE(p.has(kOfxParamPropHint));
    }
    if (e.default_value) {
      EXPECT_EQ(p.values.at(kOfxParamPropDefault).at(0), *e.default_value);
    }
    if (e.range) {
      const auto [min, max, increment] = *e.range;
      EXPECT_DOUBLE_EQ(p.get_double(kOfxParamPropMin), min);
      EXPECT_DOUBLE_EQ(p.get_double(kOfxParamPropMax), max);
      EXPECT_DOUBLE_EQ(p.get_double(kOfxParamPropDisplayMin), min);
      EXPECT_DOUBLE_EQ(p.get_double(kOfxParamPropDisplayMax), max);
      EXPECT_DOUBLE_EQ(p.get_double(kOfxParamPropIncrement), increment);
      // Checked under range because only double parameters have one.
      EXPECT_EQ(p.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeScale);
    }
    if (e.parent.empty()) {
      EXPECT_FALSE(p.has(kOfxParamPropParent));
    } else {
      EXPECT_EQ(p.get_string(kOfxParamPropParent), e.parent);
    }
    // Pairs each flag property with its expectation so that one loop can cover all four. A flag
    // without a value must be absent, which catches a tool that starts setting a property it used
    // to leave to the host's default.
    const std::pair<const char*, std::optional<int>> flags[] = {{kOfxParamPropEvaluateOnChange, e.evaluate_on_change},
                                                                {kOfxParamPropAnimates, e.animates},
                                                                {kOfxParamPropPersistant, e.persistent},
                                                                {kOfxParamPropGroupOpen, e.open}};
    for (const auto& [property, value] : flags) {
      if (value) {
        EXPECT_EQ(p.get_int(property), *value) << property;
      } else {
        EXPECT_FALSE(p.has(property)) << property;
      }
    }
    // Parameters other than choices have an empty list here, so this also requires that they
    // declare no options.
    EXPECT_EQ(p.get_strings(kOfxParamPropChoiceOption), e.options);
  }
}

const std::string kButtonHint =
    "LUT includes all currently enabled plugin settings (except Grain, Bloom, Halation and Vignette effects).";

// One case for each tool, with a second for blur and for monitor colors to show what their bit in
// the default-enabled mask changes. Film compression and the color checker get a mask with every
// bit set and must still start switched off. The export switch is the negation of the State's
// camera_profile flag, because the parameter disables what the flag enables. Its group's switch
// and choice use 0 for evaluation, so changing them does not ask for a render.
INSTANTIATE_TEST_SUITE_P(
    Tools, DescribeTest,
    ::testing::Values(
        Case{"film_compression",
             describe_with<FilmCompressionContext>(0xffffffff),  // the mask cannot switch it on
             {group("filmCompressionGroup", {"Film Compression", "Film Compression", "Processing Film Compression"},
                    "Film Compression", 0),
              slider("compressionLevel", "Impact", "Impact", ds().film_compression.impact, 0.1, "filmCompressionGroup"),
              slider("compressionWhitePoint", "White Point", "White Point", ds().film_compression.white_point, 0.1,
                     "filmCompressionGroup"),
              slider("compressionToneRange", "Tonal Range", "Tonal Range", ds().film_compression.range, 0.1,
                     "filmCompressionGroup"),
              slider("compressionPreserveSaturation", "Color Density", "Color Density",
                     ds().film_compression.color_density, 0.1, "filmCompressionGroup"),
              switch_param("filmCompressionGroupEnabled", "Enabled", false, "filmCompressionGroup")}},
        Case{"film_expand",
             describe_with<FilmExpandContext>(),
             {group("blurGroup", "Expand", "Expand", std::nullopt),
              slider("blackPoint", "Black Point", "Apply black point correction", ds().expand.blacks, 1, "blurGroup"),
              slider("whitePoint", "White Point", "Apply white point correction", ds().expand.whites, 1, "blurGroup"),
              choice("colorMode", "Color Mode", "Choose Expanding Color Mode", expand_mode_captions, "blurGroup", 1),
              switch_param("expandEnabled", "Enabled", true, "blurGroup")}},
        Case{"blur",
             describe_with<BlurContext>(kShippedDefaultEnabledMask, BlurContext::kToolBit),
             blur_params(false)},
        Case{"blur_alone_switched_on",
             describe_with<BlurContext>(BlurContext::kToolBit, BlurContext::kToolBit),
             blur_params(true)},
        Case{"color_checker",
             describe_with<ColorCheckerContext>(0xffffffff),
             {group("cc_Group", "Color Checker Generator", "Color Checker Group", 1),
              choice("cc_Selector", "CC Type", "CC Type", chart_captions, "cc_Group", 1),
              switch_param("cc_Enabled", "Enabled", false, "cc_Group")}},
        Case{"export",
             describe_with<ExportContext>(),
             {group("exportGroup", "LUT Generator", "LUT Generator Group", 0),
              switch_param("exportDisableInputTransform", "Disable Input Transform",
                           !ds().export_options.enabled.camera_profile, "exportGroup", 0),
              choice("sizeSelector", "LUT Size", "LUT Size", lut_size_captions, "exportGroup", 0),
              {.name = "exportButton", .type = kOfxParamTypePushButton, .labels = "Export LUT", .hint = kButtonHint,
               .parent = "exportGroup"}}},
        Case{"output",
             describe_with<OutputContext>(),
             {group("outputGroup", "Output", "Output Group", 0),
              slider("outputImpact", "Total Impact", "Apply global film impact correction", ds().output.opacity, 1,
                     "outputGroup")}},
        Case{"monitor_colors",
             describe_with<MonitorColorsContext>(),
             monitor_params(0)},
        Case{"monitor_colors_alone_switched_on",
             describe_with<MonitorColorsContext>(MonitorColorsContext::kToolBit),
             monitor_params(1)}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.tool; });

// Checked on its own because Expect has no field for the enabled property.
TEST(DescribeTest, ExportButtonIsEnabled) {
  auto d = make_descriptor();
  describe_with<ExportContext>()(*d);
  EXPECT_EQ(d->effect.param("exportButton").props.get_int(kOfxParamPropEnabled), 1);
}

// Both tools would use the group name "blurGroup" if described alone, and parameter names must be
// unique within an effect. When the tools mask holds both bits, expand keeps the name and blur has
// to choose another.
TEST(DescribeTest, BlurAndExpandTogetherGetDistinctGroups) {
  const std::uint32_t both = BlurContext::kToolBit | FilmExpandContext::kToolBit;
  auto d = make_descriptor();
  // Both calls use the same descriptor and the same mask. The mask is how each context learns that
  // the other tool is present.
  describe_with<FilmExpandContext>(kShippedDefaultEnabledMask, both)(*d);
  describe_with<BlurContext>(kShippedDefaultEnabledMask, both)(*d);
  // Finds blur's group through the parent of one of its sliders, so the test does not depend on
  // the name chosen, only on its being different and labelled "Blur".
  const std::string blur_group = d->effect.param("blurRRadius").props.get_string(kOfxParamPropParent);
  EXPECT_NE(blur_group, FilmExpandContext::kGroup);
  EXPECT_EQ(d->effect.param(blur_group).props.get_string(kOfxPropLabel), "Blur");
  EXPECT_EQ(d->effect.param("blackPoint").props.get_string(kOfxParamPropParent), "blurGroup");
}

}  // namespace
}  // namespace lumivane::ofx::testing
