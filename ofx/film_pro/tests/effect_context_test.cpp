// The tool context base, the parameter-declaring functions and the include
// flags, run in process against the command-line host's suites.
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/interaction.hpp>
#include <lumivane/ofx/support/host.hpp>
#include <lumivane/ofx/tools.hpp>
#include <lumivane/ofx_host/host.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace host = lumivane::ofx_host;
namespace support = lumivane::ofx::support;
using lumivane::State;

// Declares parameters through the plug-in's layer and reads back the properties that reached the
// host's descriptor. The members depend on their order: the host exists first, connected hands its
// record to the layer, and only then is desc built on the descriptor's handle.
class DeclareTest : public ::testing::Test {
 protected:
  // The name must already be declared: find gives null for an unknown one, and the result is
  // dereferenced here.
  const host::PropertySet& props(const std::string& name) const { return descriptor.params.find(name)->props; }

  host::Host ofx_host;
  host::Effect descriptor{false};
  // The layer reaches the host's suites through the host record, as in a loaded module.
  bool connected = (support::set_host(ofx_host.ofx_host()), true);
  support::ImageEffectDescriptor desc{descriptor.handle()};
};

// Only a minimum and a maximum are passed, and they have to arrive both as the hard range and as
// the display range, so -10 to 120 appears twice for the amount.
TEST_F(DeclareTest, DoublesAndIntegersGetTheirRangeAsDisplayRange) {
  auto page = desc.define_page_param("page");
  auto group = desc.define_group_param("group");
  // The numbers are the default, minimum, maximum and increment; the last argument says whether a
  // change makes the host render again.
  lumivane::ofx::define_double_param(desc, "amount", "Amount", "How much", &page, &group, 25, -10, 120, 0.5, false);
  // No page and no group: the parameter must still be declared, with an empty parent and without a
  // place on the page.
  lumivane::ofx::define_int_param(desc, "period", "Period", "Frames", nullptr, nullptr, 3, 1, 120, true);

  const auto& d = props("amount");
  // A single label argument fills all three label properties.
  for (const char* label : {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel}) EXPECT_EQ(d.get_string(label), "Amount");
  EXPECT_EQ(d.get_string(kOfxParamPropHint), "How much");
  EXPECT_EQ(d.get_double(kOfxParamPropDefault), 25.0);
  EXPECT_EQ(d.get_double(kOfxParamPropMin), -10.0);
  EXPECT_EQ(d.get_double(kOfxParamPropMax), 120.0);
  EXPECT_EQ(d.get_double(kOfxParamPropDisplayMin), -10.0);
  EXPECT_EQ(d.get_double(kOfxParamPropDisplayMax), 120.0);
  EXPECT_EQ(d.get_double(kOfxParamPropIncrement), 0.5);
  EXPECT_EQ(d.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeScale);
  EXPECT_EQ(d.get_int(kOfxParamPropEvaluateOnChange), 0);
  EXPECT_EQ(d.get_string(kOfxParamPropParent), "group");

  const auto& i = props("period");
  EXPECT_EQ(i.get_int(kOfxParamPropDefault), 3);
  EXPECT_EQ(i.get_int(kOfxParamPropDisplayMin), 1);
  EXPECT_EQ(i.get_int(kOfxParamPropDisplayMax), 120);
  EXPECT_EQ(i.get_int(kOfxParamPropEvaluateOnChange), 1);
  EXPECT_EQ(i.get_string(kOfxParamPropParent), "");
  // Only the parameter given a page is on it.
  EXPECT_EQ(props("page").get_strings(kOfxParamPropPageChild), std::vector<std::string>{"amount"});
}

// The string choice is stored by option id and does not animate, while the index choice does; both
// are saved with the project. This host supports string choices, so no companion parameter is
// needed.
TEST_F(DeclareTest, ChoicesArePersistentAndOnlyIndexChoicesAnimate) {
  auto page = desc.define_page_param("page");
  auto group = desc.define_group_param("group");
  auto quality = lumivane::ofx::define_str_choice_param(desc, "quality", "Quality", "Pick", &page, group);
  quality.append_option("half", "Normal - fast");
  lumivane::ofx::define_choice_param(desc, "chart", "Chart", "Which chart", &page, &group);

  const auto& s = props("quality");
  EXPECT_EQ(s.get_string(kOfxParamPropType), kOfxParamTypeStrChoice);
  EXPECT_EQ(s.get_int(kOfxParamPropAnimates), 0);
  EXPECT_EQ(s.get_int(kOfxParamPropPersistant), 1);
  EXPECT_EQ(s.get_int(kOfxParamPropEvaluateOnChange), 1);
  EXPECT_EQ(s.get_string(kOfxParamPropScriptName), "quality");
  EXPECT_EQ(s.get_string(kOfxParamPropParent), "group");
  // The enum list holds the id of the option, not the text the user sees.
  EXPECT_EQ(s.get_strings(kOfxParamPropChoiceEnum), std::vector<std::string>{"half"});
  // The hidden qualityId text belongs only to hosts without string choices, as the next test
  // shows.
  EXPECT_EQ(descriptor.params.find("qualityId"), nullptr);

  const auto& c = props("chart");
  EXPECT_EQ(c.get_string(kOfxParamPropType), kOfxParamTypeChoice);
  EXPECT_EQ(c.get_int(kOfxParamPropAnimates), 1);
  EXPECT_EQ(c.get_int(kOfxParamPropPersistant), 1);
  EXPECT_EQ(c.get_int(kOfxParamPropDefault), 0);
  // Children are listed in the order in which the parameters were declared.
  EXPECT_EQ(props("page").get_strings(kOfxParamPropPageChild), (std::vector<std::string>{"quality", "chart"}));
}

// The id has to survive in the hidden text because an index would point at another option if the
// list changed. The visible choice therefore is not saved, and the text beside it is.
TEST(DeclareWithoutStringChoice, AStringChoiceBecomesAnIndexChoiceThatKeepsItsIdInAHiddenPersistentText) {
  host::HostOptions options;
  options.strict = true;
  // The only option that changes the kind of parameter declared: with it off, the same call gives
  // an index choice plus a text.
  options.string_choice = false;
  host::Host ofx_host(options);
  host::Effect descriptor{false};
  descriptor.host = &ofx_host;
  // Has to come before desc is made and used, so that the declarations reach this host's suites.
  support::set_host(ofx_host.ofx_host());
  support::ImageEffectDescriptor desc{descriptor.handle()};
  auto page = desc.define_page_param("page");
  auto group = desc.define_group_param("group");
  auto quality = lumivane::ofx::define_str_choice_param(desc, "quality", "Quality", "Pick", &page, group);
  quality.append_option("half", "Normal - fast");
  quality.append_option("normal", "High - slow");
  // One call sets two defaults: the index 1, since normal was appended second, and the id itself
  // in qualityId.
  quality.set_default("normal");

  const auto& s = descriptor.params.find("quality")->props;
  EXPECT_EQ(s.get_string(kOfxParamPropType), kOfxParamTypeChoice);
  // An index choice has no ids to show, so it lists the labels only.
  EXPECT_EQ(s.get_strings(kOfxParamPropChoiceOption), (std::vector<std::string>{"Normal - fast", "High - slow"}));
  EXPECT_EQ(s.get_int(kOfxParamPropDefault), 1);
  EXPECT_EQ(s.get_int(kOfxParamPropPersistant), 0);  // an index is never restored
  const auto& id = descriptor.params.find("qualityId")->props;
  EXPECT_EQ(id.get_string(kOfxParamPropType), kOfxParamTypeString);
  // Secret keeps the text out of the user's sight, and the page check below shows that it is not
  // listed there either.
  EXPECT_EQ(id.get_int(kOfxParamPropSecret), 1);
  EXPECT_EQ(id.get_int(kOfxParamPropPersistant), 1);
  EXPECT_EQ(id.get_string(kOfxParamPropDefault), "normal");
  EXPECT_EQ(descriptor.params.find("page")->props.get_strings(kOfxParamPropPageChild),
            std::vector<std::string>{"quality"});
}

// A context class that overrides nothing must leave the State alone, so the two flags cleared here
// have to come back cleared from each of the four methods.
TEST(EffectContext, TheBaseReturnsEveryStateUnchangedAndSharesTheDefaultState) {
  // Null user and effect suffice, as the calls below need neither of them.
  lumivane::ofx::EffectContext context(0x3fffff, 256, nullptr, nullptr);
  State state;
  state.enabled = false;
  state.grain_options.enabled = false;
  const support::InstanceChangedArgs args;
  for (const State& out : {context.disable_all(state, args, "x"), context.changed_param(state, args, "x"),
                           context.profiles_updated(state, args, "x"), context.update_state(state, {})}) {
    EXPECT_FALSE(out.enabled);
    EXPECT_FALSE(out.grain_options.enabled);
  }
  // Compares addresses, not values: the context must hand out the one shared default State and not
  // an equal copy.
  EXPECT_EQ(&context.default_state(), &lumivane::default_state());
  EXPECT_EQ(context.get_interaction(), nullptr);
}

// The download program offers print media only to a plug-in built with the print media tool.
TEST(ProfileFetcherArguments, PrintMediaAreOffExactlyWithoutThePrintMediaTool) {
  // A mask turns print media off exactly when this bit is clear: 0x20 | 0x80 is 0xa0, which has no
  // 0x40 in it, so the flag is expected.
  constexpr std::uint32_t kPrintMedia = 0x40;
  const struct {
    std::uint32_t mask;
    bool disabled;
  } cases[] = {
      {0x3fffff, false},
      {0x3fffff & ~kPrintMedia, true},
      {kPrintMedia, false},
      // Its neighbours, the print and colour head bits, do not count.
      {0x3fffff & ~0x20u, false},
      {0x3fffff & ~0x80u, false},
      {0x20 | 0x80, true},
      {0x0, true},
  };
  for (const auto& c : cases) {
    const auto arguments = lumivane::ofx::profile_fetcher_arguments("container", c.mask);
    int flags = 0;
    // Counting instead of searching also catches the flag being passed twice.
    for (const auto& argument : arguments) flags += argument == "--disable-print-media" ? 1 : 0;
    EXPECT_EQ(flags, c.disabled ? 1 : 0) << std::hex << "mask 0x" << c.mask;
    // The fixed arguments come first and in this order whatever the mask, so the optional flag can
    // only follow them.
    EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.begin() + 5),
              (std::vector<std::string>{"--container", "container", "--title", "Lumivane Pro", "--scale-mode-off"}));
  }
}

// Each row lists the mask and the stages expected from it. 0x3fffff covers bits 0 to 21, so it
// leaves out blur, whose bit here is 0x40000000.
TEST(IncludeFlags, ToolsMaskDecidesWhichStagesAreBuilt) {
  struct Case {
    std::uint32_t mask;
    bool input, camera, print, print_media, color_head, film_breath, grain, blur;
  };
  const Case cases[] = {
      // The shipped mask: film breath forces the print and colour head stages in.
      {0x3fffff, true, true, true, true, true, true, true, false},
      // Film breath alone still builds print and colour head.
      {0x4000, false, false, true, false, true, true, false, false},
      {0x20 | 0x40, false, false, true, true, false, false, false, false},
      {0x1 | 0x100 | 0x40000000, true, false, false, false, false, false, true, true},
      {0x0, false, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    // Starts from a fresh State for every row, so no flag carries over from the previous mask.
    const State s = lumivane::ofx::with_include_flags(State{}, c.mask);
    SCOPED_TRACE(testing::Message() << std::hex << c.mask);
    EXPECT_EQ(s.input.include, c.input);
    // With the input stage left out, the camera flag is not part of what is promised, and its
    // column in those rows is not checked.
    if (c.input) {
      EXPECT_EQ(s.input.camera.include, c.camera);
    }
    EXPECT_EQ(s.print_options.include, c.print);
    EXPECT_EQ(s.print_options.print_media.include, c.print_media);
    EXPECT_EQ(s.print_options.color_head.include, c.color_head);
    EXPECT_EQ(s.film_breath.include, c.film_breath);
    EXPECT_EQ(s.grain_options.include, c.grain);
    EXPECT_EQ(s.blur.include, c.blur);
  }
}


// The tool contexts a tools mask makes, by the tools' names in creation order.
std::string made_tools(std::uint32_t mask) {
  // Runs the real constructors with a null user and effect, so the contexts made here must accept
  // both.
  const auto slots = lumivane::ofx::make_contexts(mask, 256, nullptr, nullptr);
  std::string names;
  for (const auto& entry : lumivane::ofx::kToolTable)
    if (slots[static_cast<std::size_t>(entry.tool)]) names += std::string(entry.name) + ", ";
  return names;
}

// Uses the Tool value as the row number, so it is right only while the rows of kToolTable stand in
// the order of the enum. Every name is followed by a comma and a space, the last one too, as the
// expected strings show.
std::string names_of(const std::array<lumivane::ofx::Tool, lumivane::ofx::kToolCount>& order) {
  std::string names;
  for (auto tool : order) names += std::string(lumivane::ofx::kToolTable[static_cast<std::size_t>(tool)].name) + ", ";
  return names;
}

// Traces the mask test of make_contexts from outside: 0x4000 belongs to two rows and yields two
// contexts, while the combined part bits in the fourth case yield none.
TEST(ToolTable, AContextExistsForAnyOfItsToolsBits) {
  // Without built-in contexts every slot would be empty and most cases would fail for that reason
  // alone.
  if (!lumivane::ofx::context_maker(lumivane::ofx::Tool::input)) GTEST_SKIP() << "no tool contexts in this build";
  const struct {
    std::uint32_t mask;
    const char* tools;
  } cases[] = {
      {0x3fffff,
       "input, film profile, film print, film compression, film expand, monitor colours, grain, halation, bloom, "
       "vignette, film breath, gate weave, film damage, overscan, output, export, "},
      // Film breath alone, or the colour head alone, still makes the print context.
      {0x4000, "film print, film breath, "},
      {0x80, "film print, "},
      // Bits that only switch parts of a tool make no context of their own.
      {0x2 | 0x4 | 0x40 | 0x400 | 0x80000, ""},
      {0x40000000 | 0x80000000, "blur, colour checker, "},
  };
  for (const auto& c : cases) EXPECT_EQ(made_tools(c.mask), c.tools) << std::hex << c.mask;
}

// Needs only the tables, so it also runs where no contexts are built. The two orders hold the same
// tools but differ on purpose-sensitive places: grain comes before halation and bloom when
// describing and after them when updating.
TEST(ToolTable, DescribeAndUpdateOrders) {
  EXPECT_EQ(names_of(lumivane::ofx::kDescribeOrder),
            "input, film profile, film compression, film expand, film print, grain, halation, bloom, film damage, "
            "film breath, gate weave, overscan, vignette, monitor colours, output, export, blur, colour checker, ");
  EXPECT_EQ(names_of(lumivane::ofx::kUpdateOrder),
            "input, film profile, film compression, film expand, film print, halation, bloom, grain, film breath, "
            "film damage, gate weave, overscan, vignette, blur, colour checker, monitor colours, output, export, ");
}

}  // namespace
