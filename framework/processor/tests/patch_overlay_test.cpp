// The patch overlay kernels against a CPU version of their formula, with synthetic patches and
// hand-made parameter records on small frames.

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "film_test_support.hpp"
#include "lumivane/gpu/kernel.hpp"
#include "lumivane/gpu/memory.hpp"
#include "lumivane/processor/film_damage.hpp"
#include "patch_reference.hpp"

namespace lumivane::test {
namespace {

/// Kernel N over hand-made patches and records.
class PatchLaunch : public Kernel {
 public:
  // The base class is initialised before the members, so `patches.size()` is read while `patches`
  // is still full; the moves into the fields come afterwards. The count picks the kernel by name:
  // three patches give `kernel_lumivane_patch03_overlay`. The leading 0 is fixed text, so the
  // scheme fits counts of one digit.
  PatchLaunch(const void* queue, std::vector<std::shared_ptr<TextureHolder>> patches,
              std::vector<patch_params_t> records, std::shared_ptr<TextureHolder> mask)
      : Kernel(queue, "kernel_lumivane_patch0" + std::to_string(patches.size()) + "_overlay"),
        patches_(std::move(patches)),
        records_(std::move(records)),
        mask_(std::move(mask)) {}

  // Binds each patch next to its record, then the mask after the last pair. One patch uses slots 2
  // and 3 with the mask at 4; six patches use 2 to 13 with the mask at 14. The mask slot therefore
  // moves with the count and must agree with the kernel chosen in the constructor.
  void setup(CommandEncoder& encoder) override {
    const int n = static_cast<int>(patches_.size());
    for (int i = 0; i < n; ++i) {
      encoder.set(patches_[i], 2 * i + 2);
      // Indexes `records_` by patch number, so there must be at least as many records as patches.
      // The address is that of a member's element, which stays valid for as long as this object
      // lives.
      encoder.set(MemoryHolder::Make(get_command_queue(), &records_[i], sizeof(patch_params_t)), 2 * i + 3);
    }
    encoder.set(mask_, 2 * n + 2);
  }

 private:
  std::vector<std::shared_ptr<TextureHolder>> patches_;
  std::vector<patch_params_t> records_;
  std::shared_ptr<TextureHolder> mask_;
};

// Red rises with x and blue falls with y, so a shifted read shows up as a colour error. Every
// fourth diagonal is half transparent, which brings the alpha handling into the comparison. All
// values stay within [0, 1].
HostImage picture(int w, int h) {
  HostImage image{w, h, {}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      image.pixels.push_back({0.15f + 0.6f * x / w, 0.4f, 0.8f - 0.5f * y / h, (x + y) % 4 == 0 ? 0.5f : 1.0f});
    }
  }
  return image;
}

/// A speck: bright in the middle, black at the border, a different colour per texel.
HostImage speck(int w, int h) {
  HostImage image{w, h, {}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      // The remainder runs from 0 to 10, so inner texels lie between 0.3 and 0.9: (1, 1) gives 10
      // and thus 0.9. A step in x moves the remainder by 7 and a step in y by 3, modulo 11, so
      // direct neighbours inside the border always differ.
      const float v = border ? 0.0f : 0.3f + 0.6f * static_cast<float>((x * 7 + y * 3) % 11) / 10.0f;
      image.pixels.push_back({v, v * 0.8f, v * 0.5f + 0.1f * (border ? 0.0f : 1.0f), 1.0f});
    }
  }
  return image;
}

HostImage constant(int w, int h, Pixel value) { return HostImage{w, h, std::vector<Pixel>(w * h, value)}; }

// One row of the test table. The length of `sizes` also selects the kernel, and `records` must
// return exactly that many entries.
struct PatchCase {
  std::string name;
  int width;
  int height;
  /// Patch sizes; one record per patch.
  std::vector<std::array<int, 2>> sizes;
  // A plain function pointer, called in the test body, so each case builds its records afresh.
  std::vector<patch_params_t> (*records)();
  /// 0 no mask (1 x 1), 1 a graded mask, 2 a mask of zeros.
  int mask;
};

// The fixture serves both TEST_P and TEST_F. `GetParam()` is valid only in the former.
class PatchOverlayTest : public GpuTest, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(PatchOverlayTest, MatchesThePatchFormula) {
  const auto& p = GetParam();
  const auto input = picture(p.width, p.height);
  std::vector<HostImage> patches;
  std::vector<std::shared_ptr<TextureHolder>> textures;
  for (const auto& size : p.sizes) {
    patches.push_back(speck(size[0], size[1]));
    textures.push_back(make_picture(queue_, patches.back().pixels, size[0]));
  }
  HostImage mask = constant(1, 1, {1.0f, 1.0f, 1.0f, 1.0f});
  if (p.mask == 1) {
    mask = HostImage{p.width, p.height, {}};
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        // The left half is zero and the right half grows downwards from 0.25: at height 24, row 12
        // gives 0.25 + 0.375 = 0.625. The product with `y` is already a float, so the division
        // does not truncate.
        const float m = x < p.width / 2 ? 0.0f : 0.25f + 0.75f * y / p.height;
        mask.pixels.push_back({m, m, m, 1.0f});
      }
  } else if (p.mask == 2) {
    mask = constant(p.width, p.height, {0.0f, 0.0f, 0.0f, 0.0f});
  }
  const auto records = p.records();
  // Has to stop the test here, because both the launch and the reference loop index the records by
  // patch number.
  ASSERT_EQ(records.size(), patches.size());

  auto source = make_picture(queue_, input.pixels, p.width);
  auto destination = make_empty(queue_, p.width, p.height);
  PatchLaunch launch(queue_, textures, records, make_picture(queue_, mask.pixels, mask.width));
  launch.process(source, destination);
  const auto actual = read_picture(destination);

  // Counts pixels that differ from the input at all. Without it, a kernel and a reference that
  // both drew nothing would agree and pass.
  int drawn = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) drawn += actual[i] == input.pixels[i] ? 0 : 1;
  if (p.mask == 2) {
    EXPECT_EQ(drawn, 0);
  } else {
    EXPECT_GT(drawn, 0);
  }

  // Where a texel choice hangs on a rounding, either side of it is accepted.
  const std::array<float, 2> nudges[] = {{0.0f, 0.0f}, {-1e-3f, -1e-3f}, {-1e-3f, 1e-3f}, {1e-3f, -1e-3f}, {1e-3f, 1e-3f}};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const auto& a = actual[static_cast<std::size_t>(y * p.width + x)];
      bool ambiguous = false;
      bool matched = false;
      Pixel first{};
      // Each pass runs the whole chain of patches with one nudge, every patch blending over the
      // result of the one before, so the order of the records matters.
      for (const auto& nudge : nudges) {
        Pixel c = input.at(x, y);
        for (std::size_t k = 0; k < patches.size(); ++k) {
          const auto r = reference_patch(c, x, y, p.width, p.height, patches[k], &mask, records[k], nudge);
          c = r.colour;
          ambiguous = ambiguous || r.ambiguous;
        }
        // The loop variable is a reference, so comparing addresses identifies the first, unnudged
        // pass. Its colour is kept for the failure message.
        if (&nudge == &nudges[0]) first = c;
        bool same = true;
        // The tolerance applies to alpha as well as colour. A NaN on either side makes the
        // comparison false and so fails the match.
        for (int i = 0; i < 4; ++i) same = same && std::fabs(a[i] - c[i]) <= 2e-5f;
        matched = matched || same;
        // A texel that no patch reported as ambiguous gets only the exact candidate. Once the flag
        // is set it stays set, so the remaining nudges are all tried.
        if (!ambiguous) break;
      }
      ASSERT_TRUE(matched) << "pixel " << x << "," << y << ": " << a[0] << " " << a[1] << " " << a[2] << " " << a[3]
                           << " expected " << first[0] << " " << first[1] << " " << first[2] << " " << first[3];
      for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE((a[i] >= 0.0f && a[i] <= 1.0f) || a[i] == input.at(x, y)[i]) << "pixel " << x << "," << y;
      }
    }
  }
}

std::vector<patch_params_t> centred() { return {plain_record(0.5f, 0.5f, 1.0f, 1.0f)}; }

// Unequal scales, a turn, a warp and both mirrors act together, so applying them in the wrong
// order or swapping the axes would show in the comparison.
std::vector<patch_params_t> turned_warped_mirrored() {
  auto p = plain_record(0.375f, 0.5f, 1.0f, 1.0f);
  p.scale[0] = 1.6f;
  p.scale[1] = 1.2f;
  p.angle = 0.7f;
  const auto warp = perspective_warp({-0.1f, -0.2f, 0.05f, -0.3f, -0.15f, 0.1f, -0.25f, -0.05f}, true);
  // Copies nine floats, the full 3 x 3 matrix.
  std::copy(warp.begin(), warp.end(), p.warp);
  p.flip_horizontal = 1;
  p.flip_vertical = 1;
  p.opacity = 0.8f;
  p.chromaticity = 0.6f;
  return {p};
}

std::vector<patch_params_t> dark() {
  auto p = plain_record(0.5f, 0.5f, 1.5f, 1.0f);
  p.inverse = 1;
  p.chromaticity = 1.0f;
  return {p};
}

// Zero on one axis and a negative value on the other put both kinds of non-positive scale in one
// record.
std::vector<patch_params_t> zero_scale() {
  auto p = plain_record(0.5f, 0.5f, 1.0f, 1.0f);
  p.scale[0] = 0.0f;
  p.scale[1] = -1.0f;
  return {p};
}

std::vector<patch_params_t> six_overlapping() {
  std::vector<patch_params_t> list;
  for (int i = 0; i < 6; ++i) {
    // Centres move by 0.0625 of the width and 0.03125 of the height, which is 3 and 1.25 texels on
    // the 48 x 40 frame. That is less than the patch sizes, so neighbours overlap and their order
    // affects the result.
    auto p = plain_record(0.25f + 0.0625f * i, 0.375f + 0.03125f * i, 1.0f + 0.25f * (i % 3), 1.0f);
    p.inverse = i % 2;
    p.angle = i == 3 ? -0.4f : 0.0f;
    p.chromaticity = 0.2f * i;
    p.opacity = 1.0f - 0.1f * i;
    list.push_back(p);
  }
  return list;
}

// The kernels of three, four and five patches draw each of theirs.
template <std::size_t N>
std::vector<patch_params_t> first_overlapping() {
  // Takes a prefix of the six, matching the size lists of the cases, which are prefixes too. `N`
  // must not exceed 6, or `resize` would append zeroed records.
  auto list = six_overlapping();
  list.resize(N);
  return list;
}

std::vector<patch_params_t> near_the_edge() {
  // A window that reaches past the frame: work items only exist inside it.
  return {plain_record(0.96875f, 0.0f, 2.0f, 1.0f), plain_record(0.0f, 0.96875f, 1.0f, 0.5f)};
}

// The cases cover every patch count from one to six. The last argument turns `name` into the
// test's suffix, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchOverlayTest,
    ::testing::Values(PatchCase{"CentredSpeck", 32, 24, {{8, 6}}, centred, 0},
                      PatchCase{"TurnedWarpedMirroredTinted", 40, 32, {{12, 8}}, turned_warped_mirrored, 0},
                      PatchCase{"DarkPatchSubtracts", 32, 24, {{8, 8}}, dark, 0},
                      PatchCase{"ScaleOfZeroOrBelowMapsOutside", 32, 24, {{8, 8}}, zero_scale, 0},
                      PatchCase{"GradedMaskMultipliesThePatch", 32, 24, {{16, 12}}, centred, 1},
                      PatchCase{"MaskOfZerosShowsNoPatch", 32, 24, {{16, 12}}, centred, 2},
                      PatchCase{"SixPatchesInOrder", 48, 40, {{8, 6}, {6, 6}, {10, 4}, {8, 8}, {4, 12}, {6, 10}},
                                six_overlapping, 0},
                      PatchCase{"ThreePatchesInOrder", 48, 40, {{8, 6}, {6, 6}, {10, 4}}, first_overlapping<3>, 0},
                      PatchCase{"FourPatchesInOrder", 48, 40, {{8, 6}, {6, 6}, {10, 4}, {8, 8}}, first_overlapping<4>,
                                0},
                      PatchCase{"FivePatchesInOrder", 48, 40, {{8, 6}, {6, 6}, {10, 4}, {8, 8}, {4, 12}},
                                first_overlapping<5>, 0},
                      PatchCase{"WindowsPastTheFrame", 32, 32, {{8, 8}, {12, 6}}, near_the_edge, 0}),
    [](const auto& info) { return info.param.name; });

// What the cases above cannot tell from the formula alone: the picture outside every window is
// the input bit for bit, a mask of zeros leaves no trace, and black texels change nothing.
TEST_F(PatchOverlayTest, LeavesEverythingOutsideThePatchExactlyAsRead) {
  const int w = 32, h = 24;
  auto input = picture(w, h);
  // This corner lies outside all the windows used below. A kernel that clamped its plain copy
  // would write 1, 0, 1 here and fail the exact comparison.
  input.pixels[0] = {2.5f, -0.25f, 1.5f, 1.0f};  // outside [0, 1]: untouched all the same
  auto source = make_picture(queue_, input.pixels, w);
  const auto one = make_picture(queue_, {{1.0f, 1.0f, 1.0f, 1.0f}}, 1);

  struct Variant {
    const char* name;
    HostImage patch;
    std::shared_ptr<TextureHolder> mask;
    patch_params_t record;
  } variants[] = {
      {"black patch", constant(8, 8, {0.0f, 0.0f, 0.0f, 1.0f}), one, plain_record(0.5f, 0.5f, 1.0f, 1.0f)},
      {"black dark patch", constant(8, 8, {0.0f, 0.0f, 0.0f, 1.0f}), one,
       [] {
         auto p = plain_record(0.5f, 0.5f, 1.0f, 1.0f);
         p.inverse = 1;
         return p;
       }()},
      {"zero mask", constant(8, 8, {0.9f, 0.9f, 0.9f, 1.0f}),
       make_picture(queue_, std::vector<Pixel>(w * h, Pixel{0.0f, 0.0f, 0.0f, 0.0f}), w),
       plain_record(0.5f, 0.5f, 1.0f, 1.0f)},
  };
  for (auto& v : variants) {
    // A fresh destination for each variant keeps an earlier result from passing for this one.
    auto destination = make_empty(queue_, w, h);
    PatchLaunch launch(queue_, {make_picture(queue_, v.patch.pixels, v.patch.width)}, {v.record}, v.mask);
    launch.process(source, destination);
    SCOPED_TRACE(v.name);
    expect_identical(read_picture(destination), input.pixels);
  }

  // A bright patch changes its window only.
  auto destination = make_empty(queue_, w, h);
  PatchLaunch launch(queue_, {make_picture(queue_, constant(4, 4, {0.9f, 0.9f, 0.9f, 1.0f}).pixels, 4)},
                     {plain_record(0.5f, 0.5f, 1.0f, 0.25f)}, one);
  launch.process(source, destination);
  const auto out = read_picture(destination);
  int changed = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto& a = out[y * w + x];
      const auto& b = input.at(x, y);
      const bool same = a == b;
      // Window: centre (16 - 1, 12 - 1), half-size 2.
      const bool inside = x >= 13 && x <= 17 && y >= 9 && y <= 13;
      // Texels inside the window may legitimately stay the same, so only the outside is checked
      // one by one; the count after the loops proves that something was drawn.
      if (!inside) {
        EXPECT_TRUE(same) << x << "," << y;
      }
      changed += same ? 0 : 1;
    }
  }
  EXPECT_GT(changed, 0);
}

// The eight numbers are x and y offsets for four corners, measured inwards from the unit square,
// so negative values push a corner out. The first pair takes (0, 1) to (-0.1, 1.2).
TEST(PerspectiveWarp, TakesTheUnitSquareToItsCorners) {
  const std::array<float, 8> c{-0.1f, -0.2f, 0.05f, -0.3f, -0.15f, 0.1f, -0.25f, -0.05f};
  const auto h = perspective_warp(c, true);
  const float from[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  const float to[4][2] = {{c[0], 1 - c[1]}, {1 - c[2], 1 - c[3]}, {1 - c[4], c[5]}, {c[6], c[7]}};
  for (int i = 0; i < 4; ++i) {
    const float x = from[i][0], y = from[i][1];
    // The matrix is stored column by column: `h[2]`, `h[5]` and `h[8]` form the bottom row, whose
    // value divides both coordinates.
    const float d = h[2] * x + h[5] * y + h[8];
    EXPECT_NEAR((h[0] * x + h[3] * y + h[6]) / d, to[i][0], 1e-5f) << "corner " << i;
    EXPECT_NEAR((h[1] * x + h[4] * y + h[7]) / d, to[i][1], 1e-5f) << "corner " << i;
  }
  // Compared exactly: with the flag false the offsets are ignored. In the last check every offset
  // is 0.5, which puts all four corners at (0.5, 0.5).
  const std::array<float, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(perspective_warp(c, false), identity);
  // Corners on one line leave no perspective: the identity instead of a division by zero.
  EXPECT_EQ(perspective_warp({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, true), identity);
}

}  // namespace
}  // namespace lumivane::test
