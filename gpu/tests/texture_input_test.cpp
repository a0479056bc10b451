/*
 * Tests TextureInput, which decodes encoded image bytes or takes raw float cubes and makes
 * textures of a chosen pixel format. The inputs are encoded in memory with OpenCV, loaded, and
 * read back through the fixture's download. The expected values fix the channel order, the scale
 * between depths and the alpha given to images without one. An Error that converts to true means
 * failure, hence the ASSERT_FALSE around successful loads.
 */
#include "lumivane/gpu/texture_input.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "support/gpu_fixture.hpp"

namespace lumivane::test {
namespace {

// PNG is the default because it is lossless, which the exact comparisons below rely on.
std::vector<std::uint8_t> encode(const cv::Mat& image, const char* extension = ".png") {
  std::vector<std::uint8_t> bytes;
  cv::imencode(extension, image, bytes);
  return bytes;
}

// A BGR image whose pixel (x, y) holds (b, g, r) = (10 + x, 100 + y, 200 + x + y).
cv::Mat bgr8(int cols, int rows) {
  cv::Mat image(rows, cols, CV_8UC3);
  // The stated values hold while x + y is at most 55; beyond that red passes 255 and wraps in the
  // byte.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) image.at<cv::Vec3b>(y, x) = cv::Vec3b(10 + x, 100 + y, 200 + x + y);
  return image;
}

using TextureInputTest = GpuTest;

TEST_F(TextureInputTest, EightBitColourBecomesRgbaInEveryPixelFormat) {
  const auto png = encode(bgr8(5, 3));
  struct Case {
    TextureDesc::PixelFormat format;
    double scale;
  };
  // The scale is a power of two, 1/256 rather than 1/255, so 8-bit values stay exact even in half
  // floats: red 206 becomes 0.8046875. For 16-bit texels the same value becomes 206 * 256 = 52736.
  for (const Case& c : {Case{TextureDesc::rgba32float, 1.0 / 256}, Case{TextureDesc::rgba16float, 1.0 / 256},
                        Case{TextureDesc::rgba8uint, 1.0}, Case{TextureDesc::rgba16uint, 256.0}}) {
    SCOPED_TRACE(c.format);
    TextureInput input(queue_, c.format);
    ASSERT_FALSE(input.load(png));
    const auto& texture = input.get_texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_pixel_format(), c.format);
    EXPECT_EQ(texture->get_type(), TextureDesc::i2d);
    cv::Mat values;
    download(texture).convertTo(values, CV_64FC4);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        const cv::Vec4d v = values.at<cv::Vec4d>(y, x);
        EXPECT_DOUBLE_EQ(v[0], (200 + x + y) * c.scale);
        EXPECT_DOUBLE_EQ(v[1], (100 + y) * c.scale);
        EXPECT_DOUBLE_EQ(v[2], (10 + x) * c.scale);
        // The file has no alpha, so 255 is filled in and scaled like the colours. In rgba16uint
        // that is 65280, not 65535.
        EXPECT_DOUBLE_EQ(v[3], 255 * c.scale);
      }
    }
  }
}

TEST_F(TextureInputTest, SixteenBitGreyKeepsItsValuesAsUnsignedTexels) {
  cv::Mat grey(2, 3, CV_16UC1);
  for (int i = 0; i < 6; ++i) grey.at<std::uint16_t>(i / 3, i % 3) = static_cast<std::uint16_t>(1000 * i + 7);
  TextureInput input(queue_, TextureDesc::rgba16uint);
  ASSERT_FALSE(input.load(encode(grey)));
  const cv::Mat texels = download(input.get_texture());
  for (int i = 0; i < 6; ++i) {
    const auto v = texels.at<cv::Vec4w>(i / 3, i % 3);
    // Grey is repeated in red, green and blue without scaling, and alpha is the full 16-bit value.
    // For i = 4 the texel in row 1, column 1 is (4007, 4007, 4007, 65535).
    EXPECT_EQ(v, cv::Vec4w(1000 * i + 7, 1000 * i + 7, 1000 * i + 7, 65535));
  }
}

TEST_F(TextureInputTest, RefusedImagesReturnErrorsAndKeepTheTexture) {
  TextureInput input(queue_, TextureDesc::rgba32float);
  ASSERT_FALSE(input.load(encode(bgr8(2, 2))));
  // The plain auto copies the pointer, so the later comparison is with the texture of the first
  // load.
  const auto kept = input.get_texture();

  // TIFF is used because PNG cannot store signed 16-bit samples.
  cv::Mat signed16(2, 2, CV_16SC1, cv::Scalar(-5));
  const Error depth = input.load(encode(signed16, ".tiff"));
  EXPECT_EQ(depth.value(), 300);
  EXPECT_EQ(depth.text(), "Image pixel depth is not supported");

  const std::vector<std::uint8_t> noise = {1, 2, 3, 4, 5, 6, 7, 8};
  const Error undecodable = input.load(noise);
  EXPECT_EQ(undecodable.value(), 400);
  EXPECT_FALSE(undecodable.text().empty());

  EXPECT_EQ(input.get_texture(), kept);
  // Four floats are the right count for one RGBA node, and a cube of size 1 is still refused. For
  // the null pointer only the empty text is checked.
  EXPECT_EQ(input.load_cube(std::vector<float>(4), 1).value(), 300);
  EXPECT_TRUE(input.load_cube(nullptr, 1).text().empty());
}

TEST_F(TextureInputTest, DimensionFollowsTheImageShape) {
  TextureInput input(queue_, TextureDesc::rgba32float);
  // A single row of pixels makes the texture one-dimensional.
  ASSERT_FALSE(input.load(encode(bgr8(640, 1))));
  EXPECT_EQ(input.get_texture()->get_type(), TextureDesc::i1d);
  // Two nodes per axis with 4 channels each, 32 floats in all.
  const std::vector<float> cube(2 * 2 * 2 * 4, 0.5f);
  ASSERT_FALSE(input.load(cube, 2, 2, 2));
  EXPECT_EQ(input.get_texture()->get_type(), TextureDesc::i3d);
}

TEST_F(TextureInputTest, DecodeFillsHostPixelsOnly) {
  cv::Mat rgba(2, 4, CV_8UC4, cv::Scalar(1, 2, 3, 4));
  TextureInput input(queue_, TextureDesc::rgba32float);
  std::vector<std::uint8_t> pixels;
  // Starting at 9, which matches none of the results, shows that each output is written.
  std::size_t width = 9, height = 9, channels = 9;
  ASSERT_FALSE(input.decode(encode(rgba), pixels, width, height, channels));
  // The size is in bytes of the target format: 4 * 2 pixels * 4 channels * 4 bytes per float.
  EXPECT_EQ(pixels.size(), 128u);
  EXPECT_EQ(width, 4u);
  EXPECT_EQ(height, 2u);
  EXPECT_EQ(channels, 4u);
  const float* first = reinterpret_cast<const float*>(pixels.data());
  EXPECT_FLOAT_EQ(first[0], 3.0f / 256);  // BGRA in the file, RGBA out
  EXPECT_FLOAT_EQ(first[3], 4.0f / 256);
  // decode leaves the object without a texture, unlike load.
  EXPECT_FALSE(input.get_texture());
}

}  // namespace
}  // namespace lumivane::test
