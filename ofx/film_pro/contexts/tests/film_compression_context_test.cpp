/*
 * Checks that the film compression tool copies its switch and four sliders into film_compression
 * of the State it is given. The tool has no profiles, so each test goes straight from parameters
 * on the fake effect to the State returned by update_state or disable_all. Sliders are read at the
 * render time, and a slider that is absent leaves its field as received. The switch is stricter:
 * without it the tool is off.
 */
#include "tool_fixture.hpp"

#include <lumivane/ofx/contexts/film_compression_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

// Even with all bits set in the default-enabled mask the switch starts off, and it overrides the
// received true.
TEST(FilmCompressionContext, NewInstanceRendersDisabledWhateverTheMask) {
  auto tool = make_tool<FilmCompressionContext>(kShippedToolsMask, 0xffffffff);
  State received;
  received.film_compression.enabled = true;
  const State s = tool.context->update_state(received, render_at(0));
  EXPECT_FALSE(s.film_compression.enabled);
  EXPECT_EQ(s.film_compression.impact.value, 60.0f);
  EXPECT_EQ(s.film_compression.white_point.value, 100.0f);
  EXPECT_EQ(s.film_compression.range.value, 30.0f);
  EXPECT_EQ(s.film_compression.color_density.value, 50.0f);
}

TEST(FilmCompressionContext, WritesEachParameterIntoItsFieldAtTheRenderTime) {
  auto tool = make_tool<FilmCompressionContext>();
  FakeEffect& fx = tool.fake();
  fx.set_bool("filmCompressionGroupEnabled", true);
  // Halfway between the keys the level is 10 + 80 * 5 / 10 = 50; at frame 10 it is 90.
  fx.set_keys("compressionLevel", {{0, 10}, {10, 90}});
  fx.set_double("compressionWhitePoint", 75.5);
  fx.set_double("compressionToneRange", 12);
  fx.set_double("compressionPreserveSaturation", 99);

  const State at5 = tool.context->update_state(State{}, render_at(5));
  EXPECT_TRUE(at5.film_compression.enabled);
  EXPECT_FLOAT_EQ(at5.film_compression.impact.value, 50.0f);
  EXPECT_FLOAT_EQ(at5.film_compression.white_point.value, 75.5f);
  EXPECT_FLOAT_EQ(at5.film_compression.range.value, 12.0f);
  EXPECT_FLOAT_EQ(at5.film_compression.color_density.value, 99.0f);
  EXPECT_FLOAT_EQ(tool.context->update_state(State{}, render_at(10)).film_compression.impact.value, 90.0f);
  // Only values move: the bounds and output ranges stay those of the default State.
  EXPECT_EQ(at5.film_compression.range.out_max, default_state().film_compression.range.out_max);
  EXPECT_EQ(at5.film_compression.white_point.min, 50.0f);
}

TEST(FilmCompressionContext, MissingParametersLeaveTheirFieldsButSwitchTheToolOff) {
  auto tool = make_tool<FilmCompressionContext>();
  tool.fake().params.remove("filmCompressionGroupEnabled");
  tool.fake().params.remove("compressionLevel");
  tool.fake().set_double("compressionToneRange", 70);
  // Follows the removals so that the context no longer works with the removed parameters.
  tool.refetch();
  State received;
  received.film_compression.enabled = true;
  received.film_compression.impact.value = 33;
  const State s = tool.context->update_state(received, render_at(0));
  // The two missing parameters behave differently: the slider's field keeps the received 33, while
  // the received true is dropped.
  EXPECT_FALSE(s.film_compression.enabled);
  EXPECT_EQ(s.film_compression.impact.value, 33.0f);
  EXPECT_EQ(s.film_compression.range.value, 70.0f);
}

TEST(FilmCompressionContext, DisableAllSwitchesOffButKeepsTheSliders) {
  auto tool = make_tool<FilmCompressionContext>();
  FakeEffect& fx = tool.fake();
  fx.set_bool("filmCompressionGroupEnabled", true);
  fx.set_double("compressionLevel", 80);
  State received;
  received.film_compression.enabled = true;
  const State s = tool.context->disable_all(received, user_edit(), "allDisableButton");
  EXPECT_FALSE(s.film_compression.enabled);
  EXPECT_FALSE(fx.get_bool("filmCompressionGroupEnabled"));
  EXPECT_EQ(fx.get_double("compressionLevel"), 80);
  // disable_all also cleared the parameter, so a later render does not switch the tool on again.
  EXPECT_FALSE(tool.context->update_state(s, render_at(0)).film_compression.enabled);
}

}  // namespace
}  // namespace lumivane::ofx::testing
