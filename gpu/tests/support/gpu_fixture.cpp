/*
 * Implements the shared fixture and the conversions between OpenCV images and textures. Each test
 * borrows a queue from one process-wide pool in SetUp and gives it back in TearDown. In between,
 * upload and download map image types to pixel formats and back through a matching pair of
 * switches, which have to be extended together.
 */
#include "support/gpu_fixture.hpp"

#include <stdexcept>

#include "lumivane/gpu/opencl/backend.hpp"

namespace lumivane::test {

// The pool is built on first use and then shared by the whole process.
gpu_device_cache& device_pool() {
  static gpu_device_cache pool;
  return pool;
}

void GpuTest::SetUp() {
  queue_ = device_pool().get_default_command_queue();
  ASSERT_NE(queue_, nullptr) << "no OpenCL device admitted (is LUMIVANE_OPENCL_DEVICES=all set?)";
}

void GpuTest::TearDown() {
  // GoogleTest runs TearDown even when the assertion in SetUp failed, and then there is no queue
  // to return.
  if (queue_) device_pool().return_command_queue(queue_);
  // A program built from the source is written to the cache in the background; a test process
  // does not end while it is.
  opencl::wait_for_program_binaries();
}

cv::Mat pattern(int rows, int cols, int type) {
  cv::Mat image(rows, cols, CV_32FC4);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      // Pixel x = 2, y = 1 gives (1.251, 0.875, 27, 4). Many values lie above 1, so clamping to
      // the unit range would show.
      image.at<cv::Vec4f>(y, x) = cv::Vec4f(0.25f + x * 0.5f + y * 0.001f, y * 0.75f + 0.125f,
                                            static_cast<float>((x * 7 + y * 13) % 29), 1.0f + (x + y) % 5);
    }
  }
  if (type == CV_32FC4) return image;
  cv::Mat converted;
  image.convertTo(converted, type);
  return converted;
}

namespace {
TextureDesc::PixelFormat format_of(int type) {
  switch (type) {
    case CV_32FC4: return TextureDesc::rgba32float;
    case CV_16FC4: return TextureDesc::rgba16float;
    case CV_8UC4: return TextureDesc::rgba8uint;
    case CV_16UC4: return TextureDesc::rgba16uint;
    // The texels' bits are carried in a signed type, so values above 2147483647 read as negative
    // in the image.
    case CV_32SC4: return TextureDesc::rgba32uint;
  }
  throw std::invalid_argument("no texture format for this image type");
}

int type_of(TextureDesc::PixelFormat format) {
  switch (format) {
    case TextureDesc::rgba32float: return CV_32FC4;
    case TextureDesc::rgba16float: return CV_16FC4;
    case TextureDesc::rgba8uint: return CV_8UC4;
    case TextureDesc::rgba16uint: return CV_16UC4;
    case TextureDesc::rgba32uint: return CV_32SC4;
  }
  throw std::invalid_argument("no image type for this texture format");
}
}  // namespace

std::shared_ptr<TextureHolder> upload(const void* queue, const cv::Mat& image) {
  TextureDesc desc;
  desc.width = static_cast<std::size_t>(image.cols);
  desc.height = static_cast<std::size_t>(image.rows);
  desc.pixel_format = format_of(image.type());
  desc.type = TextureDesc::i2d;
  // Make receives a pointer without a row stride, so a view into a larger image is first copied
  // into gapless rows.
  cv::Mat packed = image.isContinuous() ? image : image.clone();
  return TextureHolder::Make(queue, desc, packed.data);
}

cv::Mat download(const std::shared_ptr<TextureHolder>& texture) {
  // The slices of a 3-D texture are stacked vertically: 2x2x2 becomes 4 rows of 2 pixels.
  const int rows = static_cast<int>(texture->get_height() * texture->get_depth());
  cv::Mat image(rows, static_cast<int>(texture->get_width()), type_of(texture->get_pixel_format()));
  const Error error = texture->get_contents(image.data, image.total() * image.elemSize());
  if (error) throw std::runtime_error(error.message());
  return image;
}

double max_difference(const cv::Mat& a, const cv::Mat& b) {
  // A mismatch returns a value beyond the tests' tolerances, so the comparison fails instead of
  // cv::norm throwing.
  if (a.size() != b.size() || a.type() != b.type()) return 1e30;
  cv::Mat fa, fb;
  a.convertTo(fa, CV_64F);
  b.convertTo(fb, CV_64F);
  return cv::norm(fa, fb, cv::NORM_INF);
}

}  // namespace lumivane::test
