/*
 * Runs an OverscanContext against a fake host and checks both the parameters it fills and the
 * State it returns. A test plays a host edit in two steps: it sets a value on the fake effect,
 * then calls changed_param with the parameter's name, or update_state for a render. The gate and
 * shape selectors are linked, since the shapes on offer come from the chosen gate and are refilled
 * when a context is built or the user picks another gate. Expected option lists are read from the
 * gate repository, while chosen ids are written out.
 */
#include "tool_fixture.hpp"

#include <lumivane/framework/gate_repository.hpp>
#include <lumivane/ofx/contexts/overscan_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

constexpr const char* kGate = "overscanGateSelector";
constexpr const char* kShape = "overscanGateShapeShapeSelector";

// Keeps the repository's order, so the result can be compared with the selector's options and its
// front is the shape a refill falls back to. The gate must exist, because the lookup is
// dereferenced directly.
std::vector<std::string> shape_ids(const std::string& gate_id) {
  std::vector<std::string> ids;
  for (const auto& shape : impl::gate_repo_impl::find_by_id(gate_id)->gates) ids.push_back(shape.state.id);
  return ids;
}

class OverscanContextTest : public ::testing::Test {
 protected:
  FakeEffect& fx() { return tool.fake(); }
  FakeParam& gate() { return fx().param(kGate); }
  FakeParam& shape() { return fx().param(kShape); }

  // GoogleTest builds a new fixture object for each test, so each starts from a newly described
  // instance and edits do not carry over.
  Tool<OverscanContext> tool = make_tool<OverscanContext>();
};

TEST_F(OverscanContextTest, NewInstanceOffersEveryGateAndStartsOnTheDefaultGatesFirstShape) {
  const auto& repo = impl::gate_repo();
  std::vector<std::string> ids, captions;
  // Both lists are filled in one pass over the hashes, so an id and its caption share an index.
  for (std::uint64_t hash : repo->get_list({})) {
    ids.push_back(impl::repo_find(*repo, hash)->id);
    captions.push_back(impl::repo_find(*repo, hash)->caption);
  }
  // Two empty lists would compare equal below and prove nothing, so the test stops here if the
  // repository has no gates.
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(gate().props.get_strings(kOfxParamPropChoiceEnum), ids);
  EXPECT_EQ(gate().props.get_strings(kOfxParamPropChoiceOption), captions);
  EXPECT_EQ(gate().text, "film_gates_academy_super_35mm_137");
  EXPECT_EQ(gate().props.get_string(kOfxParamPropDefault), "film_gates_academy_super_35mm_137");
  // The host value is an id, so its position in the id list is used to find the caption the user
  // sees.
  const auto it = std::find(ids.begin(), ids.end(), gate().text);
  EXPECT_EQ(captions[it - ids.begin()], "Super 35mm 1.37:1");

  const auto shapes = shape_ids(gate().text);
  EXPECT_EQ(shape().props.get_strings(kOfxParamPropChoiceEnum), shapes);
  EXPECT_EQ(shape().text, shapes.front());
  EXPECT_EQ(shape().props.get_string(kOfxParamPropDefault), shapes.front());
}

TEST_F(OverscanContextTest, AGateTheHostKeptSurvivesAndAnUnknownOneLeavesNoShapes) {
  fx().set_text(kGate, "film_gates_super_8mm_133");
  // The new context works on the same instance, so the host's values stay while the options are
  // filled again, as when a saved project is opened.
  tool.refetch();
  EXPECT_EQ(gate().text, "film_gates_super_8mm_133");
  const auto shapes = shape_ids("film_gates_super_8mm_133");
  EXPECT_EQ(shape().props.get_strings(kOfxParamPropChoiceEnum), shapes);

  // A reopened project keeps its shape where the gate still has it, else takes the first.
  ASSERT_GT(shapes.size(), 1u);
  // With at least two shapes, the last one can be told from the first, so a refill that wrongly
  // reset the choice would show.
  fx().set_text(kShape, shapes.back());
  tool.refetch();
  EXPECT_EQ(shape().text, shapes.back());
  fx().set_text(kShape, "no_such_shape");
  tool.refetch();
  EXPECT_EQ(shape().text, shapes.front());

  // An unknown gate id is neither replaced by the default nor cleared; only the shape options
  // become empty.
  fx().set_text(kGate, "no_such_gate");
  tool.refetch();
  EXPECT_EQ(gate().text, "no_such_gate");
  EXPECT_TRUE(shape().props.get_strings(kOfxParamPropChoiceEnum).empty());
}

TEST_F(OverscanContextTest, ChoosingAGateWritesItAtOnceAndRefillsTheShapes) {
  fx().set_text(kShape, "film_gate_empty");
  fx().set_text(kGate, "film_gates_super_8mm_133");
  State received;
  // This marker is not a shape of the gate, so finding it in the result shows that the gate edit
  // passes the received shape id through.
  received.overscan.gate_shape_id = "kept";
  const State s = tool.context->changed_param(received, user_edit(), kGate);
  EXPECT_EQ(s.overscan.id, "film_gates_super_8mm_133");
  EXPECT_EQ(s.overscan.gate_shape_id, "kept");  // the refill is the plug-in's edit; the render brings it
  EXPECT_EQ(shape().text, shape_ids("film_gates_super_8mm_133").front());
  // Only a lower bound is held, so a refill that clears the shape's keys more often still passes.
  EXPECT_GE(shape().delete_keys_count, 2);

  fx().set_text(kShape, "film_gate_neat_rounded");
  // Starts from the state the gate edit returned, so the shape edit has to replace the marker
  // "kept" with the selector's value.
  EXPECT_EQ(tool.context->changed_param(s, user_edit(), kShape).overscan.gate_shape_id, "film_gate_neat_rounded");
}

TEST_F(OverscanContextTest, EditsNotMadeByTheUserChangeNothing) {
  fx().set_text(kGate, "film_gates_super_8mm_133");
  fx().set_text(kShape, "film_gate_empty");
  fx().set_bool("overscanEnabled", false);
  State received;
  // Set opposite to the host's value, so a write by any of the three edits would turn it to false.
  received.overscan.enabled = true;
  for (const char* name : {kGate, kShape, "overscanEnabled"}) {
    // Each pass starts again from the same received state, so one edit cannot hide the effect of
    // another.
    const State s = tool.context->changed_param(received, plugin_edit(), name);
    EXPECT_EQ(s.overscan.id, received.overscan.id) << name;
    EXPECT_EQ(s.overscan.gate_shape_id, received.overscan.gate_shape_id) << name;
    EXPECT_TRUE(s.overscan.enabled) << name;
  }
  // The gate edit by the plug-in did not refill the shapes either; a refill here would have
  // replaced the shape set above.
  EXPECT_EQ(shape().text, "film_gate_empty");
  // A render reads the parameters whoever set them, so the values ignored by changed_param arrive
  // in the state here.
  const State rendered = tool.context->update_state(received, render_at(0));
  EXPECT_EQ(rendered.overscan.id, "film_gates_super_8mm_133");
  EXPECT_EQ(rendered.overscan.gate_shape_id, "film_gate_empty");
  EXPECT_FALSE(rendered.overscan.enabled);
}

TEST_F(OverscanContextTest, SwitchingOffWritesTheFlagAndDisableAllDoesTooButKeepsTheValues) {
  fx().set_bool("overscanEnabled", false);
  State received;
  received.overscan.enabled = true;
  EXPECT_FALSE(tool.context->changed_param(received, user_edit(), "overscanEnabled").overscan.enabled);
  fx().set_bool("overscanEnabled", true);
  // The opposite direction, from a default state, shows that the flag is copied from the parameter
  // and not just cleared.
  EXPECT_TRUE(tool.context->changed_param(State{}, user_edit(), "overscanEnabled").overscan.enabled);

  received.overscan.scale.value = 40;
  // The parameter is still true from the step above, so disable_all has to turn off both the state
  // and the host's value.
  const State s = tool.context->disable_all(received, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.overscan.enabled);
  EXPECT_FLOAT_EQ(s.overscan.scale.value, 40.0f);
  // A render takes the flag from this parameter, so clearing the state alone would let the next
  // update_state switch overscan on again.
  EXPECT_FALSE(fx().get_bool("overscanEnabled"));
}

TEST_F(OverscanContextTest, RenderWritesEveryFieldAtTheRenderTime) {
  fx().set_bool("overscanEnabled", true);
  // Carried over without inversion, whatever the two names suggest: false here gives static_gate
  // false below.
  fx().set_bool("overscanGateChangingOn", false);
  fx().set_bool("overscanFlip", true);
  fx().set_int("overscanPerforationType", 2);
  fx().set_int("overscanOrientation", 1);
  // Only this parameter is animated. Rendering at time 2 lies a fifth of the way from 0 at time 0
  // to 100 at time 10, which gives 20; reading at another time would give another value.
  fx().set_keys("overscanScale", {{0, 0}, {10, 100}});
  fx().set_double("overscanLensZoom", 80);
  fx().set_double("overscanLensOffsetX", -20);
  fx().set_double("overscanLensOffsetY", 30);
  fx().set_double("overscanGateDefocus", 12.5);
  fx().set_double("overscanExposure", -1.25);
  const State s = tool.context->update_state(State{}, render_at(2));
  const auto& o = s.overscan;
  EXPECT_TRUE(o.enabled);
  EXPECT_FALSE(o.static_gate);
  EXPECT_TRUE(o.flip);
  EXPECT_EQ(o.perforation_mode, 2);
  EXPECT_EQ(o.film_orientation, 1);
  EXPECT_FLOAT_EQ(o.scale.value, 20.0f);
  EXPECT_FLOAT_EQ(o.lens_zoom.value, 80.0f);
  EXPECT_FLOAT_EQ(o.offset_x.value, -20.0f);
  EXPECT_FLOAT_EQ(o.offset_y.value, 30.0f);
  EXPECT_FLOAT_EQ(o.gate_defocus.value, 12.5f);
  EXPECT_FLOAT_EQ(o.exposure, -1.25f);
  // The gate selector was not touched, so the id is the default that the new instance selected.
  EXPECT_EQ(o.id, "film_gates_academy_super_35mm_137");
}

TEST(OverscanContextDescribe, DeclaresTheToolInOrderWithTheStatesDefaults) {
  auto d = make_descriptor();
  // Describing happens before any instance exists, so the context gets neither a user nor an
  // effect and must work from the descriptor alone.
  OverscanContext(kShippedToolsMask, kShippedDefaultEnabledMask, nullptr, nullptr)
      .describe(d->page.get(), *d->descriptor, support::Context::filter);
  // The comparison is ordered, so moving, adding or renaming a parameter fails here. Hosts
  // identify saved values by these names, so a rename also affects existing projects.
  EXPECT_EQ(d->effect.param_names(),
            (std::vector<std::string>{"main_page", "overscanName", kGate, kShape, "overscanPerforationType",
                                      "overscanOrientation", "overscanExposure", "overscanScale", "overscanLensZoom",
                                      "overscanLensOffsetX", "overscanLensOffsetY", "overscanGateDefocus",
                                      "overscanGateChangingOn", "overscanFlip", "overscanEnabled"}));
  const auto& perforation = d->effect.param("overscanPerforationType").props;
  // The position of an option is the number the state receives: index 2, "OFF", is what the render
  // test above expects as perforation_mode 2.
  EXPECT_EQ(perforation.get_strings(kOfxParamPropChoiceOption),
            (std::vector<std::string>{"Negative", "Positive", "OFF"}));
  // The hint is the label followed by one "option: description" line for each option, in option
  // order.
  EXPECT_EQ(perforation.get_string(kOfxParamPropHint),
            "Perforation Mode\nNegative: Negative\nPositive: Positive\nOFF: OFF");
  // The choice cannot be keyframed, yet its value is saved with the project.
  EXPECT_EQ(perforation.get_int(kOfxParamPropAnimates), 0);
  EXPECT_EQ(perforation.get_int(kOfxParamPropPersistant), 1);
  const auto& zoom = d->effect.param("overscanLensZoom").props;
  EXPECT_DOUBLE_EQ(zoom.get_double(kOfxParamPropDefault), 100.0);
  EXPECT_DOUBLE_EQ(zoom.get_double(kOfxParamPropIncrement), 0.1);
  const auto& exposure = d->effect.param("overscanExposure").props;
  EXPECT_DOUBLE_EQ(exposure.get_double(kOfxParamPropMin), -2.0);
  EXPECT_DOUBLE_EQ(exposure.get_double(kOfxParamPropIncrement), 0.01);
  EXPECT_EQ(d->effect.param("overscanGateChangingOn").props.get_int(kOfxParamPropDefault), 1);
  EXPECT_EQ(d->effect.param("overscanEnabled").props.get_int(kOfxParamPropDefault), 0);
  EXPECT_EQ(d->effect.param(kGate).props.get_int(kOfxParamPropPersistant), 1);
}

}  // namespace
}  // namespace lumivane::ofx::testing
