#pragma once
// Small textures for the film processor's GPU tests: pixels as plain RGBA vectors.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/gpu/texture.hpp"
#include "lumivane/state/state.hpp"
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

/// The pixels with their colour cleared and their alpha kept: what a mask view of no effect shows.
inline std::vector<Pixel> black_keeping_alpha(const std::vector<Pixel>& pixels) {
  std::vector<Pixel> black;
  for (const Pixel& p : pixels) black.push_back({0.0f, 0.0f, 0.0f, p[3]});
  return black;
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

/// `count` pixels whose channels wrap at different rates, a little beyond 1 in red and blue;
/// `phase` shifts them, so textures made with different phases differ everywhere.
inline std::vector<Pixel> ramp(std::size_t count, float phase) {
  std::vector<Pixel> pixels;
  for (std::size_t i = 0; i < count; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(count - 1);
    pixels.push_back({std::fmod(t * 1.3f + phase, 1.2f), std::fmod(t * 0.7f + phase, 1.0f),
                      std::fmod(t * 2.1f + phase * 0.5f, 1.1f), 0.5f + 0.5f * t});
  }
  return pixels;
}

/// One device pass of a stage launched directly, with the arguments from index 2 on that a test
/// binds: for stages whose passes run inside their own process.
class Pass : public Kernel {
 public:
  using Binder = std::function<void(CommandEncoder&)>;
  Pass(const void* queue, const std::string& name, Binder bind) : Kernel(queue, name), bind_(std::move(bind)) {}
  void setup(CommandEncoder& encoder) override { bind_(encoder); }

 private:
  Binder bind_;
};

/// A State that builds no stage: every tool's include flag off.
inline State all_includes_off() {
  State s;
  s.input.include = s.input.camera.include = s.input.ca_reduction.include = false;
  s.film.include = s.film_compression.include = s.expand.include = false;
  s.print_options.include = s.print_options.print_media.include = s.print_options.color_head.include = false;
  s.grain_options.include = s.halation_options.include = s.bloom_options.include = false;
  s.vignette_options.include = s.film_damage.include = s.film_breath.include = s.overscan.include = false;
  s.gate_weave.include = false;
  s.output.include = s.output.false_colors.include = s.output.clipping_colors.include = false;
  return s;
}

/// A glow stage's pictures with its mask view off and on (set through `mask_mode` before each
/// `render`): every colour stays finite, and the mask view stays within [0, 1].
inline void expect_finite_with_mask_view_in_unit_range(bool& mask_mode,
                                                       const std::function<std::vector<Pixel>()>& render) {
  for (const bool mask : {false, true}) {
    mask_mode = mask;
    for (const auto& p : render()) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_TRUE(std::isfinite(p[c]));
        if (mask) {
          EXPECT_GE(p[c], 0.0f);
          EXPECT_LE(p[c], 1.0f);
        }
      }
    }
  }
}

}  // namespace lumivane::test
