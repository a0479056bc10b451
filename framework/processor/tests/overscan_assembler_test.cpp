// The gate layer: the one-pass composite of gate parts and perforation strips against a CPU
// version, the parameter block the assembler fills, and assembly from a synthetic gate.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "lumivane/framework/gate_cache.hpp"
#include "lumivane/processor/overscan_assembler.hpp"
#include "overscan_test_support.hpp"

namespace lumivane::test {
namespace {

// The images of one gate layer. Their sizes matter as much as their pixels: layer_reference
// derives each gate part's place from the widths and heights.
struct Parts {
  Image left, right, top, bottom, perforation_left, perforation_right;
};

// The weights add up to 1, so white has luma 1. The result is compared with 0.5 to tell dark
// pixels from bright ones when the exposure is negative.
float luma(const Pixel& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

/// The gate layer and mask pixel at (x, y) of a w x h layer.
std::pair<Pixel, Pixel> layer_reference(const Parts& p, const overscan_params_t& params, int x, int y, int w, int h) {
  // Parts are blended in a fixed order: left, right, top, bottom, left strip, right strip. A later
  // one covers an earlier one where they meet, so reordering the blocks changes the result.
  const float opacity = params.opacity;
  // Takes g by value, so scaling its alpha does not touch the caller's pixel, and blends it over
  // what has been gathered so far.
  const auto part = [&](Pixel c, Pixel g, float o) {
    g[3] *= o;
    return blend_normal(c, g);
  };
  // The bounds are those of the layer, not of the part, so a lookup beyond a part's own edge still
  // reaches Image::at.
  const auto inside = [&](int qx, int qy) { return qx >= 0 && qy >= 0 && qx < w && qy < h; };
  Pixel c{0, 0, 0, 0};
  if (x < p.left.width) c = part(c, p.left.at(x, y), opacity);
  // The right part is anchored to the bottom right corner. At 5 x 14 in a 24 x 16 layer, its pixel
  // (0, 0) lands at (19, 2).
  if (inside(x - w + p.right.width, y - h + p.right.height))
    c = part(c, p.right.at(x - w + p.right.width, y - h + p.right.height), opacity);
  // Top and bottom fill what the side parts leave between them: 24 - 5 - 6 = 13 columns, from x =
  // 6 to x = 18.
  const int middle = w - p.right.width - p.left.width;
  const int qx = x - p.left.width;
  if (qx >= 0 && qx < middle) {
    c = part(c, p.top.at(qx, y), opacity);
    // The bottom part hangs from the lower edge: 4 rows high in a layer of 16, it starts at y =
    // 12.
    const int qy = y - h + p.bottom.height;
    if (qy >= 0) c = part(c, p.bottom.at(qx, qy), opacity);
  }
  // Alpha of the left and right strips at this pixel. A strip that is switched off or does not
  // reach the pixel leaves its value at 0.
  float ml = 0.0f, mr = 0.0f;
  // The offset is a fraction of the layer's height. It is rounded down here, while the right
  // strip's offsets are cut toward zero, which differs for negative values alone.
  const int ly = y - static_cast<int>(std::floor(params.perforation.l_offset[1] * h));
  // An opacity of 0 drops the strip from both the layer and the mask. Any opacity above 0 puts the
  // strip's full alpha into the mask, because the opacity scales the blend and not ml.
  if (inside(x, ly) && params.perforation.left_opacity > 0.0f) {
    const Pixel g = p.perforation_left.at(x, ly);
    ml = g[3];
    c = part(c, g, opacity * params.perforation.left_opacity);
  }
  const int x0 = static_cast<int>(params.perforation.r_offset[0] * w);
  // The right strip's columns run in reverse from the layer's edge. With a strip 4 wide in a layer
  // of 24, x0 is 20, so x = 23 reads column 1 and x = 21 reads column 3.
  const int rx = p.perforation_right.width - (x - x0);
  const int ry = y - static_cast<int>(params.perforation.r_offset[1] * h);
  if (inside(rx, ry) && params.perforation.right_opacity > 0.0f) {
    const Pixel g = p.perforation_right.at(rx, ry);
    mr = g[3];
    c = part(c, g, opacity * params.perforation.right_opacity);
  }
  const float e = params.perforation.exposure;
  // A negative exposure darkens dark pixels alone, while zero or more applies to all of them. At
  // -1 a pixel of luma 0.4 is halved and one of 0.6 is left as it is. Alpha is not exposed.
  if (luma(c) < 0.5f || e >= 0.0f) {
    for (int i = 0; i < 3; ++i) c[i] = std::clamp(c[i] * std::exp2(e), 0.0f, 1.0f);
  }
  // Where strips overlap their alphas can add up to more than 1: 0.7 + 0.6 would give -0.3, which
  // the clamp turns into 0.
  const float m = std::clamp(1.0f - (ml + mr), 0.0f, 1.0f);
  return {c, Pixel{m, m, m, 1.0f}};
}

// Opacities and exposure go straight into the parameter block. strip_width sizes both strips and
// also sets where the right one starts.
struct LayerCase {
  std::string name;
  float left_opacity;
  float right_opacity;
  float exposure;
  /// Width of the strips: wide strips overlap in the middle of the layer.
  int strip_width;
};

// Shared by the parameterised composite test and by plain tests that use the queue and the upload
// helper but take no LayerCase.
class OverscanLayerTest : public GpuTest, public ::testing::WithParamInterface<LayerCase> {
 protected:
  std::shared_ptr<TextureHolder> upload(const Image& image) { return make_picture(queue_, image.pixels, image.width); }
  static Image made(int w, int h, int seed) { return Image{w, h, overscan_pattern(w, h, seed)}; }
};

TEST_P(OverscanLayerTest, MatchesTheCompositeOfPartsAndStrips) {
  const auto& c = GetParam();
  constexpr int w = 24, h = 16;
  // Left, top and right are 6 + 13 + 5 = 24 wide, so together they span the layer. The right part
  // is 14 high in a layer of 16, which makes its bottom anchoring visible. Each part has its own
  // seed.
  const Parts parts{made(6, 16, 1),  made(5, 14, 2), made(13, 3, 3), made(13, 4, 4),
                    made(c.strip_width, 16, 5), made(c.strip_width, 16, 6)};
  overscan_params_t params = default_overscan_params();
  // Puts the right strip against the right edge. A width of 4 starts at column 20; a width of 20
  // starts at column 4 and so overlaps the left strip in columns 4 to 19.
  params.perforation.r_offset[0] = 1.0f - static_cast<float>(c.strip_width) / w;
  params.perforation.left_opacity = c.left_opacity;
  params.perforation.right_opacity = c.right_opacity;
  params.perforation.exposure = c.exposure;

  auto layer = make_empty(queue_, w, h);
  // The kernel never reads its source.
  OverscanAssembleKernel kernel(queue_, make_empty(queue_, 1, 1), layer, upload(parts.left), upload(parts.right),
                                upload(parts.top), upload(parts.bottom), upload(parts.perforation_left),
                                upload(parts.perforation_right), params);
  // The kernel makes its mask in process, so there is none before. The check after the run is an
  // ASSERT because the mask is read back below.
  EXPECT_FALSE(kernel.get_damage_mask());
  kernel.process();
  ASSERT_TRUE(kernel.get_damage_mask());

  std::vector<Pixel> expected_layer, expected_mask;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto [pixel, mask] = layer_reference(parts, params, x, y, w, h);
      expected_layer.push_back(pixel);
      expected_mask.push_back(mask);
    }
  }
  // The layer passes through several blends and an exp2, so it gets ten times the tolerance of the
  // mask, which is one clamped subtraction.
  expect_near(read_picture(layer), expected_layer, 2e-5f);
  expect_near(read_picture(kernel.get_damage_mask()), expected_mask, 2e-6f);
}

// Exposure -1 halves the dark pixels and leaves the bright ones, 1 doubles everything up to the
// clamp, and 0 multiplies by 1. Strips 20 wide in a layer of 24 overlap and drive the mask sum
// into its clamp.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverscanLayerTest,
    ::testing::Values(LayerCase{"BothStrips", 1.0f, 1.0f, 0.0f, 4}, LayerCase{"StripsOff", 0.0f, 0.0f, 0.0f, 4},
                      LayerCase{"RightStripOnly", 0.0f, 1.0f, 0.0f, 4},
                      LayerCase{"DarkerDarksOnly", 1.0f, 1.0f, -1.0f, 4},
                      LayerCase{"BrighterEverything", 1.0f, 1.0f, 1.0f, 4},
                      LayerCase{"OverlappingStripsClampTheMask", 1.0f, 1.0f, 0.0f, 20}),
    [](const auto& info) { return info.param.name; });

// The strips are opaque white and the four gate parts transparent, so any trace of a strip would
// show as a mask below 1 or a layer above 0. Both are compared exactly.
TEST_F(OverscanLayerTest, StripsOffLeaveAMaskOfOneWithOpaqueAlpha) {
  constexpr int w = 8, h = 8;
  const Image opaque{2, 8, std::vector<Pixel>(16, Pixel{1, 1, 1, 1})};
  overscan_params_t params = default_overscan_params();
  params.perforation.left_opacity = 0.0f;
  params.perforation.right_opacity = 0.0f;
  auto layer = make_empty(queue_, w, h);
  auto transparent = make_picture(queue_, std::vector<Pixel>(4, Pixel{0, 0, 0, 0}), 2);
  OverscanAssembleKernel kernel(queue_, make_empty(queue_, 1, 1), layer, transparent, transparent, transparent, transparent,
                                upload(opaque), upload(opaque), params);
  kernel.process();
  expect_identical(read_picture(kernel.get_damage_mask()), std::vector<Pixel>(w * h, Pixel{1, 1, 1, 1}));
  expect_identical(read_picture(layer), std::vector<Pixel>(w * h, Pixel{0, 0, 0, 0}));
}

// ---- The block the assembler fills ------------------------------------------------------------

struct ParamsCase {
  std::string name;
  bool left, right, flip;
  int mode;
  float left_opacity, right_opacity;
};

// Needs no GpuTest base: make_params works from plain values and touches no texture.
class OverscanParamsTest : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(OverscanParamsTest, StripOpacitiesFollowFlagsFlipAndMode) {
  const auto& c = GetParam();
  OverscanBundleDefinition gate;
  gate.perforations[0].left = c.left;
  gate.perforations[0].right = c.right;
  gate.exposure = 0.25f;
  states::Overscan state;
  state.flip = c.flip;
  state.perforation_mode = c.mode;
  state.exposure = -0.5f;
  // The right strip starts at 1 - 30 / 120 = 0.75 of the width. The exposures of gate and state
  // add up: 0.25 - 0.5 = -0.25.
  const auto p = OverscanAssembler::make_params(gate, state, 30, 120);
  EXPECT_EQ(p.perforation.left_opacity, c.left_opacity);
  EXPECT_EQ(p.perforation.right_opacity, c.right_opacity);
  EXPECT_FLOAT_EQ(p.perforation.r_offset[0], 0.75f);
  EXPECT_EQ(p.perforation.r_offset[1], 0.0f);
  EXPECT_FLOAT_EQ(p.perforation.exposure, -0.25f);
  EXPECT_EQ(p.opacity, 1.0f);
}

// Flip moves a single strip to the other side and keeps a pair as it is, but with neither flag set
// it turns both on, so it is more than a swap. Mode 2 hides the strips whatever the flags say;
// mode 1 still shows them.
INSTANTIATE_TEST_SUITE_P(
    Flags, OverscanParamsTest,
    ::testing::Values(ParamsCase{"Both", true, true, false, 0, 1, 1},
                      ParamsCase{"BothFlipped", true, true, true, 0, 1, 1},
                      ParamsCase{"LeftOnly", true, false, false, 0, 1, 0},
                      ParamsCase{"LeftOnlyFlipped", true, false, true, 1, 0, 1},
                      ParamsCase{"RightOnlyFlipped", false, true, true, 0, 1, 0},
                      ParamsCase{"NeitherStaysNeither", false, false, false, 0, 0, 0},
                      ParamsCase{"NeitherFlippedShowsBoth", false, false, true, 0, 1, 1},
                      ParamsCase{"ModeOffHidesBoth", true, true, false, 2, 0, 0}),
    [](const auto& info) { return info.param.name; });

// The block is handed to the kernel as raw bytes, so field positions count as much as values. The
// opacity at 64 ends the block at 68, with no padding behind it.
TEST(OverscanParams, BlockIsTheSixtyEightByteFormat) {
  const overscan_params_t p = default_overscan_params();
  EXPECT_EQ(sizeof p, 68u);
  EXPECT_EQ(offsetof(overscan_params_t, perforation) + offsetof(perforation_t, r_offset), 40u);
  EXPECT_EQ(offsetof(overscan_params_t, perforation) + offsetof(perforation_t, exposure), 56u);
  EXPECT_EQ(offsetof(overscan_params_t, opacity), 64u);
  EXPECT_EQ(p.perforation.left_opacity, 1.0f);
  EXPECT_EQ(p.perforation.right_opacity, 1.0f);
  EXPECT_EQ(p.perforation.exposure, 0.0f);
}

// ---- Assembly from a gate through the gates cache ---------------------------------------------

EncodedImage encoded(int w, int h, cv::Scalar bgra) {
  // cv::Mat takes rows before columns, hence h first, and the colour is in OpenCV's blue, green,
  // red, alpha order. PNG is lossless, so decoding gives back these values.
  cv::Mat image(h, w, CV_8UC4, bgra);
  std::vector<std::uint8_t> bytes;
  cv::imencode(".png", image, bytes);
  return bytes;
}

// A gate small enough to check by hand, built in memory from encoded images. The two variants have
// ids of their own, so they count as different gates wherever a gate is looked up by id.
std::shared_ptr<OverscanBundleDefinition> synthetic_gate(bool with_frames) {
  auto gate = std::make_shared<OverscanBundleDefinition>();
  gate->id = with_frames ? "assembler_test_gate" : "assembler_test_gate_without_frames";
  // The size comes first, then the four corners of the picture area: 24 x 12 inside 32 x 16, with
  // its centre at (16, 8), the middle of the gate.
  gate->frame = GateFrame{{32, 16}, {4, 2}, {4, 14}, {28, 14}, {28, 2}};
  GateShape shape;
  shape.state.id = "film_gate_neat_normal";
  // Without frames the set is empty but not null, so assembly finds a shape that has no image to
  // offer.
  shape.frames = std::make_shared<const ImageSet>(
      with_frames ? ImageSet{encoded(32, 16, cv::Scalar(40, 80, 120, 255))} : ImageSet{});
  gate->gates.push_back(shape);
  for (auto& item : gate->perforations) {
    // Strips at alpha 128, about half: if they were shown, the mask would fall to about 0.5
    // beneath them.
    item.frames = std::make_shared<const ImageSet>(ImageSet{encoded(4, 16, cv::Scalar(255, 255, 255, 128))});
  }
  return gate;
}

TEST_F(OverscanLayerTest, AssemblesTheScaledFrameOrNothing) {
  auto target = make_empty(queue_, 32, 16);
  states::Overscan state;
  // Mode 2 hides the strips, which is why the mask is expected to be exactly 1 although the gate
  // has perforation frames.
  state.perforation_mode = 2;
  auto layer = OverscanAssembler(target, synthetic_gate(true), state).assemble();
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->layer->get_width(), 32u);
  EXPECT_EQ(layer->layer->get_height(), 16u);
  ASSERT_TRUE(layer->mask);
  expect_identical(read_picture(layer->mask), std::vector<Pixel>(32 * 16, Pixel{1, 1, 1, 1}));

  // With no frame to scale, assemble gives back null, not an empty layer.
  EXPECT_FALSE(OverscanAssembler(target, synthetic_gate(false), state).assemble());
  // The gates cache is shared by the whole process, so it is emptied to keep these synthetic gates
  // from later tests.
  impl::gates_cache_instance()->reset();
}

}  // namespace
}  // namespace lumivane::test
