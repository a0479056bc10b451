// The film and print-film profile stages against a CPU version of their formula, on profiles
// the test writes: an under-exposure cube darker than the identity, an identity normal cube and a
// brighter over-exposure cube.

#include "lumivane/processor/film_profile.hpp"

#include "colour_reference.hpp"
#include "profile_fixtures.hpp"

namespace lumivane::test {
namespace {

// Writes small profiles from three known curves, runs the film and print-film stages over the
// probe row and compares the result with profile_reference. A ProfileCase goes two ways: record
// turns it into the stored settings and a profile on disk, while the reference uses it directly.
// The curves must be written in the order under, normal, over. The last two tests cover what a
// stage must leave out: compression in the print stage, and all processing when there is no usable
// profile.
const Curve kUnder = [](float v) { return v * v; };
const Curve kNormal = [](float v) { return v; };
const Curve kOver = [](float v) { return std::sqrt(v); };
constexpr int kNodes = 16;

struct ProfileCase {
  std::string name;
  float iso_index;
  float opacity;  // mapped
  bool compression;
  float compression_impact;  // mapped
  bool paper;
};

// The order of steps matters: compress the input, blend the cubes, apply the paper curve, mix with
// the uncompressed source by opacity, clamp for paper, then apply the second compression curve.
// With full compression and opacity, index 0 and no paper, black goes from 0 to 0.1 and ends near
// 0.058.
Pixel profile_reference(const Pixel& c, const ProfileCase& p) {
  const Rgb in = rgb_of(c);
  Rgb x = in;
  if (p.compression) {
    for (auto& v : x) v = mixf(v, 0.9f * v + 0.1f, p.compression_impact);
  }
  // Share of the under or over cube, the same for either sign: 0 at index 0, about 0.39 at 0.5 and
  // 0.86 at 1, so the normal cube still counts at a full stop. Index 0 selects kUnder, but with no
  // weight.
  const float k = 1.0f - std::exp(-0.5f * (2.0f * p.iso_index) * (2.0f * p.iso_index));
  const Curve& side = p.iso_index <= 0.0f ? kUnder : kOver;
  Rgb color;
  for (int i = 0; i < 3; ++i) {
    float r = mixf(cube_value(kNormal, kNodes, x[i]), cube_value(side, kNodes, x[i]), k);
    if (p.paper) r = 1.004f * r * r * r - 1.52f * r * r + 1.506f * r - 0.0004737f;
    float v = mixf(in[i], r, p.opacity);
    // The paper curve gives a slightly negative value at 0, and the mix can bring back source
    // values outside 0..1; without paper these are kept.
    if (p.paper) v = clamp01(v);
    if (p.compression)
      v = mixf(v, -0.4416f * v * v * v + 0.9426f * v * v + 0.4978f * v - 0.0003523f, p.compression_impact);
    color[i] = v;
  }
  return with_alpha(color, c[3]);
}

class FilmProfileTest : public GpuTest {
 protected:
  // The cache is not part of the fixture, so its profiles could outlast the test that wrote them.
  // It is cleared before the base class tears down.
  void TearDown() override {
    film_profile_cache().clear();
    GpuTest::TearDown();
  }
  // Each call writes to the same file name, so one test should not need two different records at
  // once. Passing fewer curves makes a profile the stage rejects.
  states::FilmProfile record(const ProfileCase& p, const std::vector<Curve>& luts = {kUnder, kNormal, kOver}) {
    states::FilmProfile r;
    r.profile = profiles_.write("film.mlut", luts);
    r.iso_index = p.iso_index;
    r.opacity.value = p.opacity * 100.0f;
    r.compression_enabled = p.compression;
    r.compression_impact.value = p.compression_impact * 100.0f;
    r.compensate_paper = p.paper;
    return r;
  }
  // Destroyed with the fixture, after TearDown has cleared the cache.
  ProfileFolder profiles_;
};

class FilmProfileCases : public FilmProfileTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(FilmProfileCases, BlendsTheExposureCubesAroundTheOptionalCompression) {
  const auto& p = GetParam();
  State state;
  state.film = record(p);
  FilmProfileKernel kernel(queue_, state, nullptr, nullptr);
  // Without a profile the stage would only copy its source, so stop here before comparing pixels.
  ASSERT_TRUE(kernel.get_profile());
  const auto input = probe_pixels();
  std::vector<Pixel> expected;
  for (const auto& c : input) expected.push_back(profile_reference(c, p));
  expect_near(run_row(kernel, queue_, input), expected, 2e-4f);
}

INSTANTIATE_TEST_SUITE_P(Settings, FilmProfileCases,
                         ::testing::Values(ProfileCase{"NormalCubeOnly", 0.0f, 1.0f, false, 1.0f, false},
                                           ProfileCase{"HalfOpacity", 0.0f, 0.5f, false, 1.0f, false},
                                           ProfileCase{"HalfStopUnder", -0.5f, 1.0f, false, 1.0f, false},
                                           ProfileCase{"FullStopOver", 1.0f, 1.0f, false, 1.0f, false},
                                           ProfileCase{"DefaultCompression", 0.0f, 1.0f, true, 1.0f, false},
                                           ProfileCase{"HalfCompressionUnder", -1.0f, 0.8f, true, 0.5f, false},
                                           ProfileCase{"PaperCompensationClamps", 0.5f, 1.0f, false, 1.0f, true},
                                           ProfileCase{"PaperAndCompression", -0.25f, 0.7f, true, 1.0f, true}),
                         [](const auto& info) { return info.param.name; });

// The reference case has compression off while the stored record turns it on, so the pixels match
// only if the stage drops the flag. It is checked after construction and again after set_state, as
// both hand the kernel a record.
TEST_F(FilmProfileTest, ThePrintProfileNeverCompresses) {
  const ProfileCase p{"", 0.5f, 1.0f, false, 1.0f, false};
  State state;
  state.print_options.print_media = record(p);
  state.print_options.print_media.compression_enabled = true;
  FilmPrintProfileKernel kernel(queue_, state, nullptr, nullptr);
  EXPECT_FALSE(kernel.get_record().compression_enabled);
  const auto input = probe_pixels();
  std::vector<Pixel> expected;
  for (const auto& c : input) expected.push_back(profile_reference(c, p));
  expect_near(run_row(kernel, queue_, input), expected, 2e-4f);
  kernel.set_state(state);
  EXPECT_FALSE(kernel.get_record().compression_enabled);
}

TEST_F(FilmProfileTest, WithoutThreeCubesTheStageCopiesItsSource) {
  // Compression and paper are both on, so any step that still ran would alter the pixels and break
  // the exact comparison.
  const ProfileCase p{"", 0.0f, 1.0f, true, 1.0f, true};
  const auto input = probe_pixels();
  State two;
  two.film = record(p, {kUnder, kNormal});
  FilmProfileKernel short_profile(queue_, two, nullptr, nullptr);
  EXPECT_FALSE(short_profile.get_profile());  // the cache gives no profile the stage cannot use
  expect_identical(run_row(short_profile, queue_, input), input);

  FilmProfileKernel none(queue_, State{}, nullptr, nullptr);
  EXPECT_FALSE(none.get_profile());
  expect_identical(run_row(none, queue_, input), input);
}

}  // namespace
}  // namespace lumivane::test
