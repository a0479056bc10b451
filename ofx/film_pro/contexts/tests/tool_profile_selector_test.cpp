// The profile selector's choices over repositories of unusual shapes; each test reads a
// repository of its own (its own tool folder), written before the first read.

#include "fake_host.hpp"
#include "tool_profile_fixture.hpp"

#include <lumivane/ofx/contexts/tool_profile_selector.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

using Profile = FixtureProfile<states::Bloom>;
// The folder name is a template argument, so it must be a named array with static storage; a
// string literal is not allowed there. Each array makes a distinct list type, which keeps one
// test's repository apart from another's.
template <const char* Folder>
using TestList = states::detail::ProfileList<states::detail::BloomProfileItem, Folder, states::detail::BloomProfileGroup>;

// The impact value serves as a tag: the tests read it back to tell which profile was used.
Profile profile(std::string name, std::string id, float impact) {
  Profile p{std::move(name), std::move(id), {}};
  p.profile.impact.value = impact;
  return p;
}

// An instance with one selector "sel" and one slider "v" under a group.
struct SelectorHost {
  // The parameters have to be defined on the descriptor before make_instance, which builds the
  // instance from that description.
  SelectorHost() {
    described = make_descriptor();
    auto& desc = *described->descriptor;
    auto group = desc.define_group_param("g");
    define_profile_selector(desc, "sel", "Choose", described->page.get(), group);
    auto v = desc.define_double_param("v");
    v.set_default(-1);
    instance = make_instance(described->effect);
  }
  FakeEffect& fake() { return *instance.fake; }
  std::vector<std::string> options() { return fake().param("sel").props.get_strings(kOfxParamPropChoiceOption); }
  std::vector<std::string> ids() { return fake().param("sel").props.get_strings(kOfxParamPropChoiceEnum); }
  std::string value() { return fake().param("sel").text; }

  // The selector with a default setter that records which profile gave the defaults.
  template <class List>
  std::unique_ptr<ToolProfileSelector<List>> select() {
    // Call this after the test has written its index, because the first read of a list type is the
    // one that counts. The selector is given a raw effect pointer and the setter captures this, so
    // the host must outlive the selector; the tests declare the host first for that reason.
    auto selector = std::make_unique<ToolProfileSelector<List>>(instance.effect.get(), "sel");
    selector->update_selectors([this](const states::Bloom& p) { defaults_from.push_back(p.impact.value); });
    return selector;
  }

  std::unique_ptr<Described> described;
  Instance instance;
  // Gains an entry whenever the setter runs, and stays empty when no profile could supply
  // defaults.
  std::vector<float> defaults_from;
};

constexpr char kSkipping[] = "selector_skipping";
TEST(ToolProfileSelector, SkipsNamelessProfilesAndDefaultsToTheFirstOffered) {
  // With an empty default id the first usable profile wins. The ones tagged 1 and 2 lack a name or
  // an id, so the default is "first", tagged 3.
  write_profile_index<TestList<kSkipping>>(
      -1, "", {profile("", "noname", 1), profile("No id", "", 2), profile("First", "first", 3), profile("Second", "second", 4)});
  SelectorHost host;
  auto selector = host.select<TestList<kSkipping>>();
  EXPECT_EQ(host.ids(), (std::vector<std::string>{"custom", "first", "second"}));
  EXPECT_EQ(host.options(), (std::vector<std::string>{"Custom", "First", "Second"}));
  EXPECT_EQ(host.value(), "first");
  EXPECT_EQ(host.fake().param("sel").props.get_string(kOfxParamPropDefault), "first");
  // A single entry shows that the setter ran once, for the default profile alone.
  EXPECT_EQ(host.defaults_from, std::vector<float>{3});
  ASSERT_NE(selector->render_profile(), nullptr);
  EXPECT_EQ(selector->render_profile()->impact.value, 3);
}

constexpr char kEmpty[] = "selector_empty";
TEST(ToolProfileSelector, AnEmptyRepositoryOffersCustomOnlyAndHidesTheControlledParameters) {
  write_profile_index<TestList<kEmpty>>(-1, "", {});
  SelectorHost host;
  auto selector = host.select<TestList<kEmpty>>();
  EXPECT_EQ(host.ids(), std::vector<std::string>{"custom"});
  // "custom" is offered but not selected. The empty value does not count as custom, which is why
  // the slider is hidden below.
  EXPECT_EQ(host.value(), "");
  EXPECT_TRUE(host.defaults_from.empty());
  auto v = host.instance.effect->fetch_param<support::DoubleParam>("v");
  selector->update_param_visibility({v.get()});
  EXPECT_TRUE(v->is_secret());
  EXPECT_EQ(selector->render_profile(), nullptr);
}

constexpr char kUnknownDefault[] = "selector_unknown_default";
TEST(ToolProfileSelector, ADefaultIdOfNoProfileIsSelectedButSetsNothing) {
  write_profile_index<TestList<kUnknownDefault>>(-1, "gone", {profile("Kept", "kept", 5)});
  SelectorHost host;
  auto selector = host.select<TestList<kUnknownDefault>>();
  // A default id that is present is taken as it stands, with no fallback to "kept"; the first
  // offered profile is used only when the id is empty.
  EXPECT_EQ(host.value(), "gone");
  EXPECT_TRUE(host.defaults_from.empty());
  EXPECT_EQ(selector->render_profile(), nullptr);
  EXPECT_EQ(selector->chosen_profile(), nullptr);
}

constexpr char kTwins[] = "selector_twins";
TEST(ToolProfileSelector, TwoProfilesOfOneIdAreBothOfferedTheChoiceTakesTheFirstTheRenderTheLast) {
  // The default id matches both profiles, so the value alone cannot say which is meant, and the
  // tags 10 and 20 reveal what each lookup finds.
  write_profile_index<TestList<kTwins>>(-1, "twin", {profile("Twin A", "twin", 10), profile("Twin B", "twin", 20)});
  SelectorHost host;
  auto selector = host.select<TestList<kTwins>>();
  EXPECT_EQ(host.options(), (std::vector<std::string>{"Custom", "Twin A", "Twin B"}));
  ASSERT_NE(selector->chosen_profile(), nullptr);
  // The two lookups resolve the same id differently: this one stops at the first match, while
  // render_profile yields the last, tagged 20.
  EXPECT_EQ(selector->chosen_profile()->profile.impact.value, 10);
  ASSERT_NE(selector->render_profile(), nullptr);
  EXPECT_EQ(selector->render_profile()->impact.value, 20);
}

constexpr char kMissing[] = "selector_missing";
TEST(ToolProfileSelector, WithoutAnIndexFileNothingIsOfferedAndTheValueIsLeftAlone) {
  SelectorHost host;
  // The value and the option are planted before the selector is filled, to show that a missing
  // repository empties the options but does not reset the value.
  host.fake().set_text("sel", "earlier");
  host.fake().param("sel").props.values[kOfxParamPropChoiceEnum] = {std::string("stale")};
  auto selector = host.select<TestList<kMissing>>();
  EXPECT_TRUE(host.ids().empty());
  EXPECT_EQ(host.value(), "earlier");
  const auto repository = find_tool_profile_repository<TestList<kMissing>>();
  ASSERT_FALSE(repository);
  EXPECT_EQ(repository.error().value(), kNotFound);
  EXPECT_EQ(repository.error().text(), "Lumivane error: Could not find profile repository: film");
  EXPECT_EQ(selector->render_profile(), nullptr);
}

constexpr char kChosen[] = "selector_chosen";
TEST(ToolProfileSelector, AnEarlierChoiceSurvivesTheOptionsAndCustomMeansTheParameters) {
  write_profile_index<TestList<kChosen>>(-1, "a", {profile("A", "a", 1), profile("B", "b", 2)});
  SelectorHost host;
  // Set before the options are filled, as a host does when it restores a project.
  host.fake().set_text("sel", "b");
  auto selector = host.select<TestList<kChosen>>();
  EXPECT_EQ(host.value(), "b");
  // Defaults come from the default profile "a", tagged 1, even though "b" is the current choice.
  EXPECT_EQ(host.defaults_from, std::vector<float>{1});
  host.fake().set_text("sel", "custom");
  EXPECT_TRUE(selector->is_custom());
  // "custom" stands for no profile, so both lookups return null and the tool's own parameters
  // apply.
  EXPECT_EQ(selector->chosen_profile(), nullptr);
  EXPECT_EQ(selector->render_profile(), nullptr);
}

TEST(ToolProfileSelector, WithoutASelectorTheParametersRule) {
  // With no effect there is no selector parameter to read, and this counts as custom, so a caller
  // falls back to the parameters.
  ToolProfileSelector<TestList<kChosen>> selector(nullptr, "sel");
  EXPECT_TRUE(selector.is_custom());
  EXPECT_EQ(selector.chosen_profile(), nullptr);
}

}  // namespace
}  // namespace lumivane::ofx::testing
