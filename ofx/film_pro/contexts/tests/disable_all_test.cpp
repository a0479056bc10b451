// "Disable All Tools" across these contexts: each switches its own tool off, or leaves it alone
// where its tool is not a look the button is meant to remove.

#include "tool_fixture.hpp"

#include <lumivane/ofx/contexts/blur_context.hpp>
#include <lumivane/ofx/contexts/color_checker_context.hpp>
#include <lumivane/ofx/contexts/export_context.hpp>
#include <lumivane/ofx/contexts/film_compression_context.hpp>
#include <lumivane/ofx/contexts/film_expand_context.hpp>
#include <lumivane/ofx/contexts/monitor_colors_context.hpp>
#include <lumivane/ofx/contexts/output_context.hpp>

#include <gtest/gtest.h>

namespace lumivane::ofx::testing {
namespace {

// Passes one State through disable_all of seven contexts in turn, then through update_state, as a
// press of the button followed by a render would. Each tool has its own fake effect, so a context
// can clear only its own switches.
TEST(DisableAll, SwitchesOffCompressionExpandAndTheMonitorAidsOnly) {
  auto compression = make_tool<FilmCompressionContext>(0xffffffff, 0xffffffff);
  auto expand = make_tool<FilmExpandContext>(0xffffffff, 0xffffffff);
  auto blur = make_tool<BlurContext>(0xffffffff, 0xffffffff);
  auto checker = make_tool<ColorCheckerContext>(0xffffffff, 0xffffffff);
  auto monitor = make_tool<MonitorColorsContext>(0xffffffff, 0xffffffff);
  auto output = make_tool<OutputContext>(0xffffffff, 0xffffffff);
  auto lut_export = make_tool<ExportContext>(0xffffffff, 0xffffffff);
  // The shared base type lets one loop drive all seven. The tools stay in scope as locals, which
  // keeps their fake effects available to the contexts.
  const std::vector<std::shared_ptr<EffectContext>> contexts{compression.context, expand.context,  blur.context,
                                                             checker.context,     monitor.context, output.context,
                                                             lut_export.context};

  // Switches every tool on and gives the output and export fields chosen values, so both a flag
  // that should fall and a value that should stay can be observed.
  State s;
  s.film_compression.enabled = true;
  s.expand.enabled = true;
  s.blur.enabled = true;
  s.color_checker.enabled = true;
  s.output.false_colors.enabled = true;
  s.output.clipping_colors.enabled = true;
  s.output.opacity.value = 30;
  s.export_options.enabled.camera_profile = false;
  // Each call takes the State and hands back the result for the next one, so a context that reset
  // fields of another tool would be noticed below.
  for (const auto& c : contexts) s = c->disable_all(std::move(s), user_edit(), "allDisableButton");

  EXPECT_FALSE(s.film_compression.enabled);
  EXPECT_FALSE(s.expand.enabled);
  EXPECT_FALSE(s.output.false_colors.enabled);
  EXPECT_FALSE(s.output.clipping_colors.enabled);
  EXPECT_TRUE(s.blur.enabled);
  EXPECT_TRUE(s.color_checker.enabled);
  EXPECT_EQ(s.output.opacity.value, 30.0f);
  EXPECT_FALSE(s.export_options.enabled.camera_profile);

  // The next render reads the switches the button cleared.
  for (const auto& c : contexts) s = c->update_state(std::move(s), render_at(0));
  // A disable_all that changed only the State would fail here for a switch still on, because
  // update_state takes these flags from the parameters. Blur and the color checker are not
  // compared again: the render replaces their flags with their own parameters' values, whatever
  // the State held before.
  EXPECT_FALSE(s.film_compression.enabled);
  EXPECT_FALSE(s.expand.enabled);
  EXPECT_FALSE(s.output.false_colors.enabled);
  EXPECT_FALSE(s.output.clipping_colors.enabled);
}

}  // namespace
}  // namespace lumivane::ofx::testing
