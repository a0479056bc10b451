/*
 * Pins the built-in gate table to written-out values, then checks the geometry derived from it:
 * the centre and size of the picture area, the fill, zoom and lens scales, and the fitted frame
 * sizes. The last tests cover lookup by shape id and the repository's lists by tag and by id hash.
 * Gates are addressed by their position in the table throughout, so reordering the table breaks
 * far more than the first test.
 */
#include "lumivane/framework/gate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumivane/framework/gate_repository.hpp"
#include "lumivane/platform/fnv1a.hpp"

namespace lumivane {
namespace {

TextureDesc desc(std::size_t w, std::size_t h) {
  TextureDesc d;
  d.width = w;
  d.height = h;
  return d;
}

// at() throws on an index past the end, so a shortened table fails the test instead of reading out
// of bounds.
const OverscanBundleDefinition& gate(std::size_t i) { return overscan_bundle_definitions().at(i); }

// Row i is compared with gate i, so the order is checked along with the content. Strings and
// floats must match exactly.
TEST(GateDefinitions, TheSevenGatesAsListed) {
  struct Row {
    const char* id;
    const char* caption;
    float aspect;
    std::uint8_t left, right;
    float exposure;
    const char* perforation_name;
    const char* perforation_id;
  };
  const Row rows[] = {
      {"film_gates_super_8mm_133", "Super 8mm 1.33:1", 1.33f, 1, 0, 0.0f, "Film Perforations Super 8mm",
       "film_perforations_super_8mm_133"},
      {"film_gates_standard_16mm_137", "Standard 16mm 1.37:1", 1.37f, 1, 1, 0.0f, "Film Perforation Standard 16mm",
       "film_perforations_standard_16mm_137"},
      {"film_gates_super_16mm_166", "Super 16mm 1.66:1", 1.66f, 1, 0, 0.0f, "Film Perforation Ultra 16mm",
       "film_perforations_standard_16mm_166"},
      {"film_gates_ultra_16mm_185", "Ultra 16mm 1.85:1", 1.85f, 0, 1, 0.0f, "Film Perforation Ultra 16mm",
       "film_perforations_ultra_16mm_185"},
      {"film_gates_academy_super_35mm_137", "Super 35mm 1.37:1", 1.37f, 1, 1, 1.0f,
       "Film Perforations Academy Super 35mm", "film_perforations_academy_super_35mm_137"},
      {"film_gates_widescreen_35mm_185", "Widescreen 35mm 1.85:1", 1.85f, 1, 1, 1.0f,
       "Film Perforations Widescreen 35mm", "film_perforations_widescreen_35mm_185"},
      {"film_gates_ultra_panavision_65mm_276", "Ultra Panavision 65mm 2.76:1", 2.76f, 1, 1, 1.0f,
       "Film Perforations Ultra Panavision 65mm", "film_perforations_ultra_panavision_65mm_276"},
  };
  ASSERT_EQ(overscan_bundle_definitions().size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    const auto& g = gate(i);
    const Row& r = rows[i];
    SCOPED_TRACE(r.id);
    EXPECT_EQ(g.id, r.id);
    EXPECT_EQ(g.caption, r.caption);
    EXPECT_EQ(g.aspect, r.aspect);
    EXPECT_EQ(g.exposure, r.exposure);
    EXPECT_EQ(g.tags, (std::vector<std::int32_t>{0, 1}));
    ASSERT_EQ(g.gates.size(), 4u);
    const char* names[] = {"Neat Normal", "Neat Sharp", "Neat Rounded", "OFF"};
    // Gate 2 spells this id with a capital S. Lookup compares ids exactly, so the difference
    // matters to callers.
    const char* ids[] = {"film_gate_neat_normal", i == 2 ? "film_gate_neat_Sharp" : "film_gate_neat_sharp",
                         "film_gate_neat_rounded", "film_gate_empty"};
    // The OFF shape has a single frame; the other three have ten each.
    const std::size_t frames[] = {10, 10, 10, 1};
    for (std::size_t s = 0; s < 4; ++s) {
      EXPECT_EQ(g.gates[s].state.name, names[s]);
      EXPECT_EQ(g.gates[s].state.id, ids[s]);
      EXPECT_TRUE(g.gates[s].state.enabled);
      EXPECT_EQ(g.gates[s].state.reference_width, 3840u);
      ASSERT_TRUE(g.gates[s].frames);
      EXPECT_EQ(g.gates[s].frames->size(), frames[s]);
      EXPECT_EQ(g.gates[s].left, 1);
      EXPECT_EQ(g.gates[s].right, 1);
    }
    for (const auto& p : g.perforations) {
      EXPECT_EQ(p.state.name, r.perforation_name);
      EXPECT_EQ(p.state.id, r.perforation_id);
      EXPECT_EQ(p.left, r.left);
      EXPECT_EQ(p.right, r.right);
      ASSERT_TRUE(p.frames);
      EXPECT_EQ(p.frames->size(), 10u);
    }
    // The two perforation items must not share one set, even though their names, ids and frame
    // counts agree.
    EXPECT_NE(g.perforations[0].frames.get(), g.perforations[1].frames.get());
    // Items refer to the built-in sets; nothing is copied.
    EXPECT_EQ(g.gates[0].frames.get(), gate_frame_set(i, gate_table::SetItem::normal).get());
  }
}

// The centre is a fraction of the frame, so 0.5 is the middle, while the size is in whole texels.
// Hence a tolerance for the one and exact comparison for the other.
TEST(GateDefinitions, CentreAndSizeOfThePictureArea) {
  struct Case {
    std::size_t gate;
    float cx, cy, w, h;
  };
  const Case cases[] = {
      {0, 0.53955f, 0.5f, 2860, 2154},   {1, 0.50171f, 0.5f, 2870, 2154},       {4, 0.50171f, 0.5f, 2870, 2154},
      {3, 0.50293f, 0.499113f, 3360, 1850}, {6, 0.499405f, 0.498575f, 7210, 2700}, {5, 0.502197f, 0.499395f, 2866, 1580},
  };
  for (const auto& c : cases) {
    const auto centre = gate(c.gate).frame.center();
    const auto size = gate(c.gate).frame.size();
    EXPECT_NEAR(centre.x, c.cx, 5e-6f) << c.gate;
    EXPECT_NEAR(centre.y, c.cy, 5e-6f) << c.gate;
    EXPECT_EQ(size.x, c.w) << c.gate;
    EXPECT_EQ(size.y, c.h) << c.gate;
  }
}

/// The fill scale worked out in double precision from the gate table, independently of the
/// library's single-precision arithmetic.
double reference_fill(const gate_table::Geometry& g, double tw, double th, double sw) {
  const double k = tw / sw;
  const double pw = g.tr_x - g.tl_x, ph = g.bl_y - g.tl_y;
  const double cx = (g.tr_x + g.tl_x) / 2 / g.width, cy = (g.bl_y + g.tl_y) / 2 / g.height;
  return std::max(tw / (k * pw), th / (k * ph)) *
         std::max(1 + std::sqrt(std::abs(cx - 0.5)), 1 + std::sqrt(std::abs(cy - 0.5)));
}

TEST(GateDefinitions, FillScaleFollowsTheGeometry) {
  EXPECT_NEAR(gate(4).fill_scale(desc(3840, 2160), desc(4096, 2254)), 1.48618f, 1e-4f);
  // The portrait target lets the height decide: for gate 4, k falls to about 0.264 and the height
  // ratio rises to about 3.38, against 1.427 for the width.
  const std::pair<std::size_t, std::size_t> targets[] = {{3840, 2160}, {1920, 1080}, {4096, 1716}, {1080, 1920}};
  for (std::size_t g = 0; g < 7; ++g) {
    const auto& geo = gate_table::kGates[g].geometry;
    const TextureDesc source = desc(static_cast<std::size_t>(geo.width), static_cast<std::size_t>(geo.height));
    for (const auto& [tw, th] : targets) {
      const double expected = reference_fill(geo, double(tw), double(th), geo.width);
      EXPECT_NEAR(gate(g).fill_scale(desc(tw, th), source), expected, 1e-5 * expected) << g << " " << tw << "x" << th;
    }
    // At the scan's own size the picture area is widened to the frame width at least.
    const float own = gate(g).fill_scale(source, source);
    // Here k is 1, so the width ratio is exactly this quotient, and the centre factor is never
    // below 1.
    EXPECT_GE(own, geo.width / (geo.tr_x - geo.tl_x)) << g;
  }
}

TEST(GateDefinitions, ZoomAndLensScalesMapTheirSliders) {
  const auto& g = gate(4);
  const TextureDesc target = desc(3840, 2160), source = desc(4096, 2254);
  const float fill = g.fill_scale(target, source);
  states::Overscan state;
  state.scale.value = state.scale.min;
  // The low end has to be exactly 1, so that an untouched slider leaves the size alone; the other
  // points allow for float rounding.
  EXPECT_EQ(g.zoom_scale(state, target, source), 1.0f);
  state.scale.value = state.scale.max;
  EXPECT_FLOAT_EQ(g.zoom_scale(state, target, source), fill);
  state.scale.value = (state.scale.min + state.scale.max) / 2;
  // Halfway along the slider gives half the extra zoom: a fill of 1.486 yields 1.243.
  EXPECT_FLOAT_EQ(g.zoom_scale(state, target, source), 1.0f + (fill - 1.0f) / 2);

  // Values no slider gives stay between its ends, so the fitted frame stays the picture's size.
  for (const float past : {1e30f, -1e30f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    state.scale.value = past;
    const float z = g.zoom_scale(state, target, source);
    // Comparisons with NaN are false, so a NaN result fails this check too.
    EXPECT_TRUE(z >= 1.0f && z <= fill) << past << ": " << z;
  }

  // Inverted: at the slider's maximum the lens is untouched, at its minimum it zooms out to 1/f.
  state.lens_zoom.value = state.lens_zoom.max;
  EXPECT_FLOAT_EQ(g.lens_zoom_scale(state, target, source), 1.0f);
  state.lens_zoom.value = state.lens_zoom.min;
  // With a fill of 1.486 the lens scale at this end is about 0.673.
  EXPECT_FLOAT_EQ(g.lens_zoom_scale(state, target, source), 1.0f / fill);
}

TEST(GateDefinitions, FittedDescriptions) {
  const auto& g = gate(1);
  states::Overscan state;
  state.scale.value = state.scale.min;
  TextureDesc perforation = desc(663, 2254);
  perforation.pixel_format = TextureDesc::rgba16float;
  perforation.label = "perforation";
  const TextureDesc fitted = g.fitted_desc(state, desc(3840, 2160), perforation, true);
  // Fitting by height gives 663 × 2160 / 2254 = 635.35, rounded down to 635. The target supplies
  // only the height; pixel format and label come from the perforation.
  EXPECT_EQ(fitted.width, 635u);
  EXPECT_EQ(fitted.height, 2160u);
  EXPECT_EQ(fitted.pixel_format, TextureDesc::rgba16float);
  EXPECT_EQ(fitted.label, "perforation");

  // Without fit_height the frame takes the target's width times the zoom.
  const TextureDesc frame = desc(4096, 2254);
  const TextureDesc at_one = g.fitted_desc(state, desc(3840, 2160), frame, false);
  EXPECT_EQ(at_one.width, 3840u);
  // 3840 / 4096 is 0.9375, and 0.9375 × 2254 = 2113.125 is cut to 2113.
  EXPECT_EQ(at_one.height, static_cast<std::size_t>(std::floor(3840.0f / 4096.0f * 2254.0f)));
  state.scale.value = state.scale.max;
  const float z = g.zoom_scale(state, desc(3840, 2160), frame);
  const TextureDesc zoomed = g.fitted_desc(state, desc(3840, 2160), frame, false);
  // The expected sizes repeat the calculation in single precision. Another order of multiplication
  // could round to the other side of a whole number and change the result by one.
  EXPECT_EQ(zoomed.width, static_cast<std::size_t>(std::floor(z * 3840.0f)));
  EXPECT_EQ(zoomed.height, static_cast<std::size_t>(std::floor(3840.0f / 4096.0f * 2254.0f * z)));
}

TEST(GateDefinitions, ShapesAreFoundByExactId) {
  // Addresses are compared because get_gate returns a reference into the gate's own list, not a
  // copy.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(&gate(i).get_gate("film_gate_empty"), &gate(i).gates[3]);
  EXPECT_EQ(&gate(2).get_gate("film_gate_neat_Sharp"), &gate(2).gates[1]);
  // The lower-case spelling exists in the other gates but not in this one, so falling back to a
  // similar id would be caught here.
  EXPECT_THROW(gate(2).get_gate("film_gate_neat_sharp"), std::runtime_error);
  try {
    gate(0).get_gate("");
    // FAIL is reached only when nothing was thrown, so a lookup that returns normally can't pass
    // unnoticed.
    FAIL() << "an empty id must not be found";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Lumivane error: Gate  not found: ");
  }
}

TEST(GateRepository, ListsByTagInGateOrder) {
  const auto& repo = *impl::gate_repo();
  std::vector<std::uint64_t> expected;
  for (const auto& g : overscan_bundle_definitions()) expected.push_back(fnv1a_64(g.id));
  // An empty tag list selects every gate. Each gate carries tags 0 and 1, so tag 1 alone gives the
  // same list and tag 2 gives none.
  EXPECT_EQ(repo.get_list({}), expected);
  EXPECT_EQ(repo.get_list({1}), expected);
  EXPECT_TRUE(repo.get_list({2}).empty());
  // A gate is listed once for each tag that matches, so two tags give 7 × 2 = 14 entries. They
  // come gate by gate, with the duplicates side by side, and not as one list after another.
  const auto twice = repo.get_list({0, 1});
  ASSERT_EQ(twice.size(), 14u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(twice[2 * i], expected[i]);
    EXPECT_EQ(twice[2 * i + 1], expected[i]);
  }
}

TEST(GateRepository, LooksGatesUpByIdHash) {
  const auto& first = impl::gate_repo_impl::find_by_id("film_gates_super_8mm_133");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->caption, "Super 8mm 1.33:1");
  // Captions are not searched: the caption of a gate that exists still finds nothing.
  EXPECT_FALSE(impl::gate_repo_impl::find_by_id("Super 8mm 1.33:1"));
  const auto& repo = *impl::gate_repo();
  const auto& fallback = impl::repo_find(repo, impl::default_gate_id_hash());
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->id, "film_gates_academy_super_35mm_137");
  // A hash that belongs to no gate gives an empty pointer, not the default gate; a caller has to
  // ask for the default itself.
  EXPECT_FALSE(impl::repo_find(repo, 12345));
  // Counted after the failed lookup, so a search that inserted an empty entry would show up here.
  EXPECT_EQ(repo.gates.size(), 7u);
  EXPECT_EQ(repo.get_list({}).size(), 7u);
}

}  // namespace
}  // namespace lumivane
