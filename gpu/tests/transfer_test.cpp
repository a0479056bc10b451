/*
 * Sends RGBA float frames into a texture through Rgba2Texture and reads them back through
 * RgbaFromTexture, then compares the two with zero tolerance. The parameterised test covers host
 * memory and MemoryHolder buffers, in full and half precision. A separate test covers a null
 * source, which must leave the last uploaded texture in place. Both fixtures take queue_ from
 * GpuTest.
 */
#include "lumivane/gpu/transfer.hpp"

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "lumivane/gpu/memory.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane {
namespace {

using test::max_difference;
using test::pattern;

struct TransferCase {
  bool device_buffer;
  bool half;
  int rows, cols;
};

class FrameTransfer : public test::GpuTest, public ::testing::WithParamInterface<TransferCase> {};

// Host frames and device buffers, full and half floats, at odd sizes: upload then download gives
// the frame back (at half-float precision when half). The second frame of the size travels through
// the textures and buffers the first one left behind, which must not show through.
TEST_P(FrameTransfer, RoundTripsTheFrame) {
  const auto& c = GetParam();
  for (const float shift : {0.0f, -3.5f}) {
    SCOPED_TRACE(shift == 0.0f ? "first frame" : "second frame");
    cv::Mat frame = pattern(c.rows, c.cols);
    frame += cv::Scalar::all(shift);
    // The byte count comes from the float frame, so device buffers hold full floats even in the
    // half cases: 5 x 3 pixels of 16 bytes make 240.
    const std::size_t bytes = frame.total() * frame.elemSize();
    cv::Mat expected = frame;
    if (c.half) {
      cv::Mat half;
      frame.convertTo(half, CV_16FC4);
      half.convertTo(expected, CV_32FC4);
    }

    std::shared_ptr<MemoryHolder> device_in, device_out;
    const float* source = frame.ptr<float>();
    if (c.device_buffer) {
      device_in = MemoryHolder::Make(queue_, frame.data, bytes);
      device_out = MemoryHolder::Make(queue_, nullptr, bytes);
      source = static_cast<const float*>(device_in->get_memory());
    }

    Rgba2Texture upload(queue_, source, frame.cols, frame.rows, c.device_buffer, c.half);
    auto texture = upload.get_texture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->get_pixel_format(), c.half ? TextureDesc::rgba16float : TextureDesc::rgba32float);

    // The -7 fill marks pixels that the download leaves untouched, so a partial copy shows up in
    // the comparison.
    cv::Mat back(frame.size(), CV_32FC4, cv::Scalar::all(-7));
    if (c.device_buffer) {
      RgbaFromTexture(queue_, static_cast<float*>(device_out->get_memory()), texture, true, c.half);
      ASSERT_FALSE(device_out->get_contents(back.data, bytes));
    } else {
      RgbaFromTexture(queue_, back.ptr<float>(), texture, false, c.half);
    }
    // Zero tolerance holds for half as well, because expected has already been rounded to half and
    // widened back.
    EXPECT_EQ(max_difference(back, expected), 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FrameTransfer,
                         ::testing::Values(TransferCase{false, false, 7, 13}, TransferCase{false, true, 7, 13},
                                           TransferCase{true, false, 5, 3}, TransferCase{true, true, 5, 3},
                                           TransferCase{false, false, 2, 4}, TransferCase{false, false, 1, 1}));

class TransferTest : public test::GpuTest {};

TEST_F(TransferTest, NullBufferKeepsThePreviousTexture) {
  Rgba2Texture upload(queue_, nullptr, 4, 2, false, false);
  EXPECT_EQ(upload.get_texture(), nullptr);
  const cv::Mat frame = pattern(2, 4);
  // Width comes before height here, while pattern takes rows first: 2 rows by 4 columns become 4,
  // 2.
  upload.set(frame.ptr<float>(), 4, 2, false);
  auto texture = upload.get_texture();
  ASSERT_NE(texture, nullptr);
  // The new size comes without data, so neither the texture object nor its contents may change.
  upload.set(nullptr, 8, 8, false);
  EXPECT_EQ(upload.get_texture(), texture);
  // Pixel (3, 1) sits at float index 28 of the frame.
  std::vector<float> texels;
  ASSERT_FALSE(texture->get_contents(texels));
  EXPECT_EQ(texels[28], frame.at<cv::Vec4f>(1, 3)[0]);
}

}  // namespace
}  // namespace lumivane
