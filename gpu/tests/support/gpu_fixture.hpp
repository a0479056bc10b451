#pragma once
// Shared set-up of the GPU tests: one device pool per process and helpers that move OpenCV
// images into and out of textures.

#include <gtest/gtest.h>

#include <memory>
#include <opencv2/core.hpp>

#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/texture.hpp"

namespace lumivane::test {

gpu_device_cache& device_pool();

/// Borrows the default device's queue for one test and returns it afterwards.
class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const void* queue_ = nullptr;
};

/// A float image of `rows` x `cols` RGBA pixels whose channels are distinct, non-trivial values.
cv::Mat pattern(int rows, int cols, int type = CV_32FC4);

/// A 2-D texture of the image's size and format (CV_32FC4, CV_16FC4, CV_8UC4, CV_16UC4, CV_32SC4
/// read as rgba32uint).
std::shared_ptr<TextureHolder> upload(const void* queue, const cv::Mat& image);
/// The texture's contents as an image of its host form.
cv::Mat download(const std::shared_ptr<TextureHolder>& texture);

/// Maximum absolute difference of two images of the same size and type.
double max_difference(const cv::Mat& a, const cv::Mat& b);

}  // namespace lumivane::test
