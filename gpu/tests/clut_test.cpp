/*
 * Tests building, loading and converting colour lookup tables of the 1-D, square 2-D, 3-D and Hald
 * kinds. Most tests make or load a source LUT, pass it through CLutTransform, read the texels back
 * as floats and measure their distance from the identity, which resampling to any size should
 * preserve. The rest check size limits, error codes from loading, exceptions from direct
 * construction, and a failed read during conversion. Two small helper classes stand in for a LUT
 * with a freely claimed size and kind and for a texture that can't be read.
 */
#include "lumivane/gpu/clut_transform.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <stdexcept>

#include "support/gpu_fixture.hpp"

namespace lumivane::test {
namespace {

using CLutTest = GpuTest;

// A failed read is recorded without stopping the test, since a fatal assertion can't be used in a
// function that returns a value. The result holds four floats per texel.
std::vector<float> contents(const std::shared_ptr<TextureHolder>& texture) {
  std::vector<float> texels;
  EXPECT_FALSE(texture->get_contents(texels));
  return texels;
}

// Largest distance of a 3-D LUT texture of size n from the identity (i, j, k)/(n-1).
double identity_error_3d(const std::shared_ptr<TextureHolder>& texture, std::size_t n) {
  const auto texels = contents(texture);
  double worst = 0.0;
  // A single-node LUT would divide by zero; its one node is compared with 0 instead.
  const double last = n > 1 ? static_cast<double>(n - 1) : 1.0;
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) {
        // Red varies fastest, then green, then blue. For n = 20, node (1, 2, 3) starts at ((3 * 20
        // + 2) * 20 + 1) * 4 = 4964.
        const float* t = &texels[((k * n + j) * n + i) * 4];
        worst = std::max({worst, std::abs(t[0] - i / last), std::abs(t[1] - j / last), std::abs(t[2] - k / last)});
      }
  return worst;
}

// A LUT of any kind around a texture the test fills itself.
class PlainLut : public CLut {
 public:
  // Size and kind are taken as given and not compared with the texture, so a test can claim a size
  // the texture doesn't have.
  PlainLut(std::shared_ptr<TextureHolder> texture, std::size_t size, Type type)
      : texture_(std::move(texture)), size_(size), type_(type) {}
  const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
  std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
  std::size_t get_lut_size() const override { return size_; }
  Type get_lut_type() const override { return type_; }

 private:
  std::shared_ptr<TextureHolder> texture_;
  std::size_t size_;
  Type type_;
};

TEST_F(CLutTest, IdentitiesHoldTheirNodes) {
  CLut3DIdentity cube(queue_, 33);
  EXPECT_EQ(cube.get_texture()->get_type(), TextureDesc::i3d);
  const auto c = contents(cube.get_texture());
  // Node (32, 0, 16) of 33: red is last at 32/32, green first, blue halfway at 16/32.
  const float* t = &c[((16 * 33 + 0) * 33 + 32) * 4];
  EXPECT_FLOAT_EQ(t[0], 1.0f);
  EXPECT_FLOAT_EQ(t[1], 0.0f);
  EXPECT_FLOAT_EQ(t[2], 0.5f);
  EXPECT_FLOAT_EQ(t[3], 1.0f);

  CLut1DIdentity curve(queue_, 256);
  EXPECT_EQ(curve.get_lut_type(), CLut::lut_1d);
  const auto v = contents(curve.get_texture());
  for (int i : {0, 1, 128, 255}) EXPECT_FLOAT_EQ(v[i * 4 + 1], i / 255.0f);

  // Red and green run to 1 inside a tile and blue across tiles, each over n-1 steps.
  CLut2DIdentity square(queue_, 64);
  // 64 blue steps fill 8 by 8 tiles of 64 texels, so the side is 8 * 64 = 512.
  ASSERT_EQ(square.get_texture()->get_width(), 512u);
  const auto s = contents(square.get_texture());
  // Column 65 is column 1 of tile 1, so row 3 there holds red 1, green 3 and blue 1, each over 63.
  const float* p = &s[(3 * 512 + 65) * 4];
  EXPECT_FLOAT_EQ(p[0], 1.0f / 63);
  EXPECT_FLOAT_EQ(p[1], 3.0f / 63);
  EXPECT_FLOAT_EQ(p[2], 1.0f / 63);
  const float* last = &s[(511 * 512 + 511) * 4];
  EXPECT_FLOAT_EQ(last[0], 1.0f);
  EXPECT_FLOAT_EQ(last[2], 1.0f);

  // 33 is not a perfect square. The level is 5 and the image 5^3 = 125 wide, while the reported
  // size stays 33.
  CLut2DIdentity odd(queue_, 33);
  EXPECT_EQ(odd.get_cube_level(), 5u);
  EXPECT_EQ(odd.get_texture()->get_width(), 125u);
  EXPECT_EQ(odd.get_lut_size(), 33u);
}

// Each identity kind converted into another size stays the identity: the lookups read node
// values at texel centres.
class IdentityConversion : public CLutTest, public ::testing::WithParamInterface<std::tuple<int, std::size_t>> {};

TEST_P(IdentityConversion, GivesTheIdentityAtAnyNodeCount) {
  const auto [kind, nodes] = GetParam();
  std::shared_ptr<CLut> source;
  // The parameter selects exactly one of these kinds, held through the common base so that the
  // conversions below take any of them.
  if (kind == CLut::lut_1d) source = std::make_shared<CLut1DIdentity>(queue_, nodes);
  if (kind == CLut::lut_2d) source = std::make_shared<CLut2DIdentity>(queue_, nodes);
  if (kind == CLut::lut_3d) source = std::make_shared<CLut3DIdentity>(queue_, nodes);

  if (kind == CLut::lut_1d) {
    // Only a 1-D source is also converted to 1-D. 200 nodes match none of the source sizes, so
    // values have to be interpolated; node i is expected at i/199.
    CLutTransform curve(queue_, *source, CLut::lut_1d, 200);
    const auto v = contents(curve.get_texture());
    for (int i = 0; i < 200; ++i)
      for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(v[i * 4 + ch], i / 199.0, 1e-5) << i;
  }
  CLutTransform cube(queue_, *source, CLut::lut_3d, 20);
  EXPECT_EQ(cube.get_lut_type(), CLut::lut_3d);
  EXPECT_LT(identity_error_3d(cube.get_texture(), 20), 1e-5);
}

// Three kinds by three sizes gives nine cases. None of the sizes is a perfect square, so the 2-D
// kind is tested with sizes that don't fill its square layout evenly.
INSTANTIATE_TEST_SUITE_P(Kinds, IdentityConversion,
                         ::testing::Combine(::testing::Values(CLut::lut_1d, CLut::lut_2d, CLut::lut_3d),
                                            ::testing::Values(17u, 33u, 65u)));

TEST_F(CLutTest, HalfFloatIdentitiesAreTheIdentityAtHalfPrecision) {
  for (std::size_t nodes : {17u, 65u}) {
    CLut3DIdentity cube(queue_, CLut::Options{nodes, TextureDesc::rgba16float});
    ASSERT_EQ(cube.get_texture()->get_pixel_format(), TextureDesc::rgba16float);
    CLutTransform resampled(queue_, cube, CLut::lut_3d, 20);
    // Half floats have 11 significant bits, so neighbouring values between 0.5 and 1 lie 1/2048
    // apart; the error has to stay below one such step.
    EXPECT_LT(identity_error_3d(resampled.get_texture(), 20), 1.0 / 2048) << nodes;
  }
}

TEST_F(CLutTest, SquareSixteenBitIdentityImageBecomesTheIdentityCube) {
  cv::Mat image(512, 512, CV_16UC3);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      // Blue counts tiles along a row, then down. Pixel x = 130, y = 70 lies in tile 2 + 8 * 1 =
      // 10 and has red 130 % 64 = 2 and green 70 % 64 = 6.
      const int blue = x / 64 + 8 * (y / 64);
      const auto node = [](int i) { return static_cast<std::uint16_t>(std::lround(i * 65535.0 / 63.0)); };
      // OpenCV keeps pixels in blue, green, red order, so blue comes first here for the encoded
      // PNG to hold the right channels.
      image.at<cv::Vec3w>(y, x) = cv::Vec3w(node(blue), node(y % 64), node(x % 64));
    }
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(cv::imencode(".png", image, png));

  CLutSquareInput square(queue_);
  EXPECT_EQ(square.get_lut_size(), 0u);
  EXPECT_EQ(square.get_channels(), 0u);
  // An Error converts to true on failure, so a false value means the image loaded.
  ASSERT_FALSE(square.load(png));
  EXPECT_EQ(square.get_lut_size(), 64u);
  EXPECT_EQ(square.get_channels(), 4u);

  // No target size is given, and the cube is expected to take the source's 64.
  CLutTransform cube(queue_, square, CLut::lut_3d);
  ASSERT_EQ(cube.get_texture()->get_depth(), 64u);
  // 16-bit nodes are read as v/65536 and rounded to 1/65535 steps.
  EXPECT_LT(identity_error_3d(cube.get_texture(), 64), 3.0 / 65536);

  CLutTransform back(queue_, CLut3DIdentity(queue_, 33), CLut::lut_2d, 64);
  EXPECT_EQ(back.get_texture()->get_width(), 512u);
}

TEST_F(CLutTest, CubesLargerThanAnyProfileUsesAreRefused) {
  // A LUT image's width sets its cube: 4096 texels hold 256 entries per axis (16^3 = 4096),
  // 4913 would hold 289 (17^3) and 16384 would hold 625, 3.9 GB as a 3-D LUT.
  struct Case {
    int width;
    int height;
    std::size_t size;  // 0: refused
  } cases[] = {{4096, 1, 256}, {4913, 1, 0}, {16384, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<std::uint8_t> png;
    // A flat colour is enough, as only the image's dimensions decide whether it is accepted.
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(c.height, c.width, CV_8UC3, cv::Scalar(10, 20, 30)), png));
    CLutSquareInput square(queue_);
    const Error loaded = square.load(png);
    EXPECT_EQ(loaded.value(), c.size ? 0 : 300) << loaded.message();
    EXPECT_EQ(square.get_lut_size(), c.size);
    // A refused image has to leave the object as it was before loading, with size 0 and no
    // texture.
    EXPECT_EQ(square.get_texture() != nullptr, c.size != 0);
  }
  // A cube's size is refused before its data is looked at or a texture made: given no data at
  // all, the largest size goes on to the data check (603) and one more stops at the size (300).
  const struct {
    std::size_t size;
    // The last size, 2^40, has 2^120 nodes, more than a 64-bit count can hold, so it has to be
    // refused before its node count is relied on.
    int code;
  } cubes[] = {{CLut::kMaxCubeSize, 603}, {CLut::kMaxCubeSize + 1, 300}, {std::size_t{1} << 40, 300}};
  for (const auto& c : cubes) {
    SCOPED_TRACE(c.size);
    CLutCubeInput refused(queue_);
    ASSERT_EQ(refused.load_cube(std::vector<float>{}, c.size).value(), c.code);
    EXPECT_EQ(refused.get_lut_size(), 0u);
    EXPECT_EQ(refused.get_texture(), nullptr);
  }
  CLutCubeInput cube(queue_);
  EXPECT_EQ(cube.load_cube(nullptr, CLut::kMaxCubeSize + 1).value(), 300);
  EXPECT_EQ(cube.get_lut_size(), 0u);
  // Called directly, the library refuses to make such a cube at all.
  EXPECT_THROW(CLut3DIdentity(queue_, CLut::kMaxCubeSize + 1), std::invalid_argument);
  EXPECT_THROW(CLut2DIdentity(queue_, 625), std::invalid_argument);
  // The texture is a valid 16-entry one, kept alive by the shared pointer after the temporary LUT
  // is gone. Only the claimed 625 is too large, so the transform has to check the size the LUT
  // reports.
  PlainLut claimed(CLut2DIdentity(queue_, 16).get_texture(), 625, CLut::lut_2d);
  EXPECT_THROW(CLutTransform(queue_, claimed, CLut::lut_3d), std::invalid_argument);
}

TEST_F(CLutTest, SingleEntryCubeIsAThreeDimensionalConstant) {
  CLutCubeInput input(queue_);
  // One RGBA entry is a complete cube of size 1. With nothing to interpolate between, each node of
  // the 5-node result has to repeat it.
  ASSERT_FALSE(input.load_cube(std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}, 1));
  EXPECT_EQ(input.get_lut_size(), 1u);
  EXPECT_EQ(input.get_lut_type(), CLut::lut_3d);
  ASSERT_EQ(input.get_texture()->get_type(), TextureDesc::i3d);

  CLutTransform cube(queue_, input, CLut::lut_3d, 5);
  const auto v = contents(cube.get_texture());
  for (std::size_t i = 0; i < v.size(); i += 4) {
    ASSERT_FLOAT_EQ(v[i], 0.25f);
    ASSERT_FLOAT_EQ(v[i + 1], 0.5f);
    ASSERT_FLOAT_EQ(v[i + 2], 0.75f);
  }
}

TEST_F(CLutTest, HaldImageIsReadAsACubeRedFastest) {
  const std::size_t n = 4;
  std::vector<float> texels;
  for (std::size_t b = 0; b < n; ++b)
    for (std::size_t g = 0; g < n; ++g)
      for (std::size_t r = 0; r < n; ++r) texels.insert(texels.end(), {r / 3.0f, g / 3.0f, b / 3.0f, 1.0f});
  TextureDesc desc;
  desc.width = 8;
  desc.height = 8;
  PlainLut hald(TextureHolder::Make(queue_, desc, texels.data()), n, CLut::lut_hald);

  CLutTransform cube(queue_, hald, CLut::lut_3d, 9);
  EXPECT_LT(identity_error_3d(cube.get_texture(), 9), 1e-5);
  // A Hald image is accepted as a source but not as a target.
  EXPECT_THROW(CLutTransform(queue_, hald, CLut::lut_hald, 4), std::invalid_argument);
}

// A texture whose contents cannot be read back, as on a device that was lost.
class UnreadableTexture : public TextureHolder {
 public:
  explicit UnreadableTexture(std::shared_ptr<TextureHolder> real) : real_(std::move(real)) {}
  const void* get_command_queue() const override { return real_->get_command_queue(); }
  const void* get_memory() const override { return real_->get_memory(); }
  void* get_memory() override { return real_->get_memory(); }
  // The one override here that doesn't forward to the wrapped texture, so everything except
  // reading appears to work.
  Error get_contents(void*, std::size_t) override { return Error(kFailure, "the device was lost"); }
  Error copy_to_device(void* buffer) override { return real_->copy_to_device(buffer); }
  Error copy_from_device(const void* buffer) override { return real_->copy_from_device(buffer); }
  TextureDesc get_desc() const override { return real_->get_desc(); }

 private:
  std::shared_ptr<TextureHolder> real_;
};

TEST_F(CLutTest, AHaldImageThatCannotBeReadFailsTheConversion) {
  TextureDesc desc;
  desc.width = 8;
  desc.height = 8;
  PlainLut hald(std::make_shared<UnreadableTexture>(TextureHolder::Make(queue_, desc)), 4, CLut::lut_hald);
  // Caught by hand because the message matters too: the text of the read error has to reach the
  // caller unchanged.
  try {
    CLutTransform cube(queue_, hald, CLut::lut_3d, 9);
    ADD_FAILURE() << "a cube was made from contents never read";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the device was lost");
  }
}

TEST_F(CLutTest, TargetOutsideTheKindsKeepsTheSourceKind) {
  CLut2DIdentity square(queue_, 16);
  // 7 names no LUT kind. The conversion is expected to stay 2-D, as the kernel name shows, with a
  // width of 4 * 16 = 64 for 16 entries.
  CLutTransform same(queue_, square, static_cast<CLut::Type>(7), 16);
  EXPECT_EQ(same.get_kernel_name(), "kernel_resample2DLut_to_2DLut");
  EXPECT_EQ(same.get_texture()->get_width(), 64u);
}

}  // namespace
}  // namespace lumivane::test
