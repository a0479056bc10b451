#pragma once
// Small textures for the film processor's GPU tests: pixels as plain RGBA vectors.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "lumivane/gpu/texture.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane::test {

using Pixel = std::array<float, 4>;

inline std::shared_ptr<TextureHolder> make_picture(const void* queue, const std::vector<Pixel>& pixels,
                                                   std::size_t width) {
  TextureDesc desc;
  desc.width = width;
  desc.height = pixels.size() / width;
  desc.type = TextureDesc::i2d;
  desc.pixel_format = TextureDesc::rgba32float;
  return TextureHolder::Make(queue, desc, pixels.data());
}

inline std::shared_ptr<TextureHolder> make_empty(const void* queue, std::size_t width, std::size_t height) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.type = TextureDesc::i2d;
  desc.pixel_format = TextureDesc::rgba32float;
  return TextureHolder::Make(queue, desc);
}

inline std::vector<Pixel> read_picture(const std::shared_ptr<TextureHolder>& texture) {
  std::vector<float> data;
  const Error error = texture->get_contents(data);
  EXPECT_FALSE(error) << error.message();
  std::vector<Pixel> pixels(data.size() / 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = {data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]};
  }
  return pixels;
}

/// Compares channel by channel; NaN never matches.
inline void expect_near(const std::vector<Pixel>& actual, const std::vector<Pixel>& expected, float tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_TRUE(std::fabs(actual[i][c] - expected[i][c]) <= tolerance)
          << "pixel " << i << " channel " << c << ": " << actual[i][c] << " expected " << expected[i][c];
    }
  }
}

/// Bit-for-bit equality of every channel.
inline void expect_identical(const std::vector<Pixel>& actual, const std::vector<Pixel>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(actual[i][c], expected[i][c]) << "pixel " << i << " channel " << c;
    }
  }
}

/// A row of pixels covering the interesting ranges: blacks, mid-tones, whites, values outside
/// [0, 1] and a coloured pixel, each with its own alpha.
inline std::vector<Pixel> probe_pixels() {
  return {{0.0f, 0.0f, 0.0f, 1.0f},     {0.018f, 0.05f, 0.0031f, 0.5f}, {0.18f, 0.25f, 0.4f, 1.0f},
          {0.5f, 0.5f, 0.5f, 0.25f},    {0.9f, 0.3f, 0.1f, 1.0f},       {1.0f, 1.0f, 1.0f, 1.0f},
          {-0.2f, 1.3f, 0.6f, 0.75f},   {2.5f, -0.05f, 1.01f, 1.0f}};
}

}  // namespace lumivane::test
