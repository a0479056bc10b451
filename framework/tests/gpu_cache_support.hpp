#pragma once
// Shared pieces of the GPU cache tests: one device pool per process, tiny PNG files drawn with
// OpenCV, and texel reads in 8-bit units.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/opencl/backend.hpp"
#include "lumivane/gpu/texture.hpp"

namespace lumivane::test {

inline gpu_device_cache& device_pool() {
  static gpu_device_cache devices;
  return devices;
}

/// A test holding a command queue of the pool for its run.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue = test::device_pool().get_default_command_queue();
    ASSERT_NE(queue, nullptr) << "no OpenCL device admitted";
  }
  void TearDown() override {
    if (queue) test::device_pool().return_command_queue(queue);
    opencl::wait_for_program_binaries();  // the process does not end while the cache is written
  }

  const void* queue = nullptr;
};

struct Rgba {
  int r, g, b, a;
};

/// A PNG of `width` x `height` pixels, 8-bit RGBA (or RGB when `alpha` is false), drawn per pixel.
inline std::vector<std::uint8_t> png(int width, int height, const std::function<Rgba(int x, int y)>& pixel,
                                     bool alpha = true) {
  cv::Mat image(height, width, alpha ? CV_8UC4 : CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgba p = pixel(x, y);
      if (alpha)
        image.at<cv::Vec4b>(y, x) = cv::Vec4b(p.b, p.g, p.r, p.a);  // OpenCV keeps BGRA
      else
        image.at<cv::Vec3b>(y, x) = cv::Vec3b(p.b, p.g, p.r);
    }
  std::vector<std::uint8_t> bytes;
  if (!cv::imencode(".png", image, bytes)) throw std::runtime_error("PNG encoding failed");
  return bytes;
}

/// All texels of a float RGBA texture, scaled back to 8-bit units (the decoder maps a byte v to v/256).
inline std::vector<float> texels(const std::shared_ptr<TextureHolder>& texture) {
  std::vector<float> values;
  EXPECT_FALSE(texture->get_contents(values));
  for (float& v : values) v *= 256.0f;
  return values;
}

inline std::array<float, 4> texel(const std::shared_ptr<TextureHolder>& texture, std::size_t x, std::size_t y) {
  const std::vector<float> all = texels(texture);
  const std::size_t at = (y * texture->get_width() + x) * 4;
  return {all.at(at), all.at(at + 1), all.at(at + 2), all.at(at + 3)};
}

}  // namespace lumivane::test
