/*
 * Checks the settings that the module keeps for the whole process, then the false colour table and
 * the choice lists. Setters and getters work on that one shared state, so a test sees whatever was
 * written earlier in the same process, and the test of the starting values needs to run before any
 * setter. The load step is driven through apply_host_description, which takes a host name and a
 * major version and overwrites the settings.
 */
#include "lumivane/state/settings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumivane {
namespace {

// ctest runs each case in a process of its own, so this sees the values the module starts with.
TEST(Settings, ValuesBeforeTheLoadAction) {
  EXPECT_EQ(settings::get_host_type(), 0);
  EXPECT_TRUE(settings::camera_input_enabled());
  EXPECT_FALSE(settings::extended_input_spaces());
  EXPECT_EQ(settings::get_overlay_type(), 0);
  EXPECT_EQ(settings::get_false_color_overlay_type(), 0);
}

TEST(Settings, LoadActionDecidesFromTheHost) {
  // In the Resolve rows camera_before is the opposite of camera_after, so a pass proves that the
  // value was written. Major 15 turns it off and 16 turns it on; the name also matches inside a
  // longer one and in another letter case.
  const struct {
    const char* host;
    int major;
    bool camera_before;
    bool camera_after;
  } cases[] = {
      {"uk.co.thefoundry.nuke", 13, true, true},
      {"uk.co.thefoundry.nuke", 13, false, false},  // other hosts keep the value
      {"DaVinciResolve", 15, true, false},
      {"DaVinciResolve", 16, false, true},
      {"DaVinciResolveLite", 18, false, true},
      {"com.blackmagicdesign.DAVINCIRESOLVE", 14, true, false},
  };
  for (const auto& c : cases) {
    // Settings survive from one row to the next, so each pass first puts them at values other than
    // the expected ones.
    settings::set_host_type(7);
    settings::set_extended_input_spaces(false);
    settings::set_overlay_type(0);
    settings::set_false_color_overlay_type(0);
    settings::set_camera_input_enabled(c.camera_before);
    settings::apply_host_description(c.host, c.major);
    SCOPED_TRACE(std::string(c.host) + " " + std::to_string(c.major));
    EXPECT_EQ(settings::camera_input_enabled(), c.camera_after);
    EXPECT_EQ(settings::get_host_type(), 0);
    EXPECT_TRUE(settings::extended_input_spaces());
    EXPECT_EQ(settings::get_overlay_type(), 1000);
    EXPECT_EQ(settings::get_false_color_overlay_type(), 1000);
  }
}

TEST(FalseColors, TableIsThePaletteFlattened) {
  const std::vector<float>& table = false_color_table();
  EXPECT_EQ(&table, &false_color_table());
  ASSERT_EQ(table.size(), 48u);
  EXPECT_EQ(table[0], 0.28f);
  EXPECT_EQ(table[1], 0.16f);
  EXPECT_EQ(table[2], 0.31f);
  EXPECT_EQ(table[45], 0.80f);
  EXPECT_EQ(table[46], 0.10f);
  EXPECT_EQ(table[47], 0.05f);
  ASSERT_EQ(false_color_palette.size(), 16u);
  // Entry i fills floats 3i to 3i + 2, so entry 15 ends at index 47.
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(false_color_palette[i].x.get(), table[3 * i]);
    EXPECT_EQ(false_color_palette[i].y.get(), table[3 * i + 1]);
    EXPECT_EQ(false_color_palette[i].z.get(), table[3 * i + 2]);
  }
}

TEST(ChoiceLists, ValuesAndCaptionsPairUp) {
  EXPECT_EQ(expand_mode_values.size(), expand_mode_captions.size());
  EXPECT_EQ(perforation_mode_values.size(), perforation_mode_captions.size());
  EXPECT_EQ(film_orientation_values.size(), film_orientation_captions.size());
  EXPECT_EQ(lut_size_values.size(), lut_size_captions.size());
  EXPECT_EQ(perforation_mode_captions[2], "OFF");
  EXPECT_EQ(lut_size_captions[1], "Normal (33x33x33)");
  EXPECT_EQ(chart_captions.size(), 3u);
  EXPECT_EQ(default_film_profile_id, "kodak-vision3-250d");
}

}  // namespace
}  // namespace lumivane
