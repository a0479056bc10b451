/*
 * Tests TextureDesc and TextureHolder: creation from host memory and from device objects, reading
 * back, and the crop, flip and rotate operations. Most tests upload a generated image, apply one
 * operation on the device and require the downloaded result to equal its OpenCV counterpart with a
 * difference of exactly 0. Others check byte lengths, error codes and messages, and the flags that
 * OpenCL reports for an image. The fixture's queue is used throughout, and OpenCL objects created
 * directly here must belong to that queue's context.
 */
#include "lumivane/gpu/texture.hpp"

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <vector>

#include "support/gpu_fixture.hpp"

namespace lumivane {
namespace {

using test::download;
using test::max_difference;
using test::pattern;
using test::upload;

TEST(TextureDesc, DefaultsAndLabelFreeEquality) {
  const TextureDesc desc;
  // Width and height start at 0, so a descriptor needs both set before Make; a zero width ends in
  // a memory_exception, as tested below.
  EXPECT_EQ(desc.width, 0u);
  EXPECT_EQ(desc.height, 0u);
  EXPECT_EQ(desc.depth, 1u);
  EXPECT_EQ(desc.channels, 4u);
  EXPECT_EQ(desc.pixel_format, TextureDesc::rgba32float);
  EXPECT_EQ(desc.type, TextureDesc::i2d);
  EXPECT_EQ(desc.mem_flags, 1u);
  EXPECT_TRUE(desc.label.empty());

  TextureDesc labelled = desc;
  labelled.label = "ping";
  // The label takes no part in equality, while mem_flags does.
  EXPECT_EQ(labelled, desc);
  labelled.mem_flags = 8;
  EXPECT_FALSE(labelled == desc);
}

// ---- Transfers of every format and texture type --------------------------------------------------

struct RoundTrip {
  TextureDesc::PixelFormat format;
  std::size_t width, height, depth;
  TextureDesc::Type type;
};

class TextureRoundTrip : public test::GpuTest, public ::testing::WithParamInterface<RoundTrip> {};

// Fills a buffer of exactly the texture's host size, uploads it and requires identical bytes back,
// with no conversion on either way.
TEST_P(TextureRoundTrip, HostBytesComeBackUnchanged) {
  const auto& c = GetParam();
  TextureDesc desc;
  desc.width = c.width;
  desc.height = c.height;
  desc.depth = c.depth;
  desc.pixel_format = c.format;
  desc.type = c.type;
  // Four channels per texel: 13 x 7 texels of rgba32float are 13 * 7 * 4 * 4 = 1456 bytes.
  const std::size_t length = c.width * c.height * c.depth * 4 * TextureDesc::channel_size(c.format);

  std::vector<std::uint8_t> bytes(length);
  // The i / 7 term breaks the plain repetition of the byte sequence, so shifted or swapped rows do
  // not match by accident. Byte 7 is (259 + 1) & 0xFF = 4.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + i / 7) & 0xFF);
  // Keep float channels finite and half channels free of NaN patterns so the device cannot
  // canonicalise them.
  if (c.format == TextureDesc::rgba32float) {
    for (std::size_t i = 0; i < length / 4; ++i) {
      // The values start at -11 and rise past 1, so clamping would also be noticed.
      const float value = static_cast<float>(i) * 0.37f - 11.0f;
      std::memcpy(bytes.data() + i * 4, &value, 4);
    }
  } else if (c.format == TextureDesc::rgba16float) {
    for (std::size_t i = 0; i < length / 2; ++i) {
      // The bit patterns stay within 0x3C00 to 0x3FFF, the half floats from 1.0 to just below 2.0.
      // Channel 1 is 0x3C0D, or 1 + 13/1024.
      const std::uint16_t half = static_cast<std::uint16_t>(0x3C00 + (i * 13) % 0x0400);
      std::memcpy(bytes.data() + i * 2, &half, 2);
    }
  }

  auto texture = TextureHolder::Make(queue_, desc, bytes.data());
  EXPECT_EQ(texture->get_length(), length);
  EXPECT_EQ(texture->get_desc(), desc);
  std::vector<std::uint8_t> back(length, 0);
  ASSERT_FALSE(texture->get_contents(back.data(), back.size()));
  EXPECT_EQ(back, bytes);
}

// Builds 15 cases, one for each of the five formats in each of the three texture types. The
// extents within a case differ and are odd, so swapped axes or padded rows would change the bytes.
std::vector<RoundTrip> round_trips() {
  std::vector<RoundTrip> cases;
  for (auto format : {TextureDesc::rgba16float, TextureDesc::rgba32float, TextureDesc::rgba8uint,
                      TextureDesc::rgba16uint, TextureDesc::rgba32uint}) {
    cases.push_back({format, 13, 1, 1, TextureDesc::i1d});
    cases.push_back({format, 13, 7, 1, TextureDesc::i2d});
    cases.push_back({format, 5, 3, 7, TextureDesc::i3d});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFormatAndType, TextureRoundTrip, ::testing::ValuesIn(round_trips()));

class TextureTest : public test::GpuTest {};

TEST_F(TextureTest, LengthsFollowTheHostForm) {
  TextureDesc desc;
  desc.width = 1920;
  desc.height = 1080;
  desc.pixel_format = TextureDesc::rgba8uint;
  // 1920 * 1080 * 4 channels of one byte each; the length counts host bytes without row padding.
  EXPECT_EQ(TextureHolder::Make(queue_, desc)->get_length(), 8'294'400u);
  desc.pixel_format = TextureDesc::rgba16float;
  EXPECT_EQ(TextureHolder::Make(queue_, desc)->get_length(), 1920u * 1080 * 4 * 2);
}

TEST_F(TextureTest, ShortBufferIsRefusedAndLeftUntouched) {
  auto texture = upload(queue_, pattern(3, 5));
  // The texture has 3 * 5 * 16 = 240 bytes, so this buffer is one byte short. The 0xAB fill
  // reveals a partial copy made before the refusal.
  std::vector<std::uint8_t> buffer(texture->get_length() - 1, 0xAB);
  const Error error = texture->get_contents(buffer.data(), buffer.size());
  EXPECT_EQ(error.value(), 603);
  EXPECT_EQ(error.text(), "Texture length greater then buffer length");
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xAB; }));

  // This overload sizes the vector itself, here to 60 floats, so an empty one is accepted.
  std::vector<float> floats;
  EXPECT_FALSE(texture->get_contents(floats));
  EXPECT_EQ(floats.size() * sizeof(float), texture->get_length());
}

TEST_F(TextureTest, CopiesToAndFromDeviceObjects) {
  const cv::Mat image = pattern(7, 11);
  auto texture = upload(queue_, image);
  cl_context context = nullptr;
  // The buffer must be created in the context of the queue that copies it. The query adds no
  // reference to the context, so there is none to release.
  clGetCommandQueueInfo(static_cast<cl_command_queue>(const_cast<void*>(queue_)), CL_QUEUE_CONTEXT, sizeof context,
                        &context, nullptr);
  cl_int result = CL_SUCCESS;
  cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, texture->get_length(), nullptr, &result);
  ASSERT_EQ(result, CL_SUCCESS);

  EXPECT_EQ(texture->copy_to_device(nullptr).text(), "Target buffer is undefined");
  ASSERT_FALSE(texture->copy_to_device(buffer));
  // The last argument marks the pointer as an OpenCL memory object rather than host pixels. The
  // same call takes a buffer here and a 2-D image below.
  auto from_buffer = TextureHolder::Make(queue_, texture->get_desc(), buffer, true);
  EXPECT_EQ(max_difference(download(from_buffer), image), 0.0);
  auto from_image = TextureHolder::Make(queue_, texture->get_desc(), texture->get_memory(), true);
  EXPECT_EQ(max_difference(download(from_image), image), 0.0);

  TextureDesc volume = texture->get_desc();
  volume.depth = 2;
  volume.type = TextureDesc::i3d;
  auto cube = TextureHolder::Make(queue_, volume);
  // The try block is used instead of EXPECT_THROW because the message is checked too. The number
  // in it is OpenCL's CL_MEM_OBJECT_IMAGE3D, the object type of the cube.
  try {
    TextureHolder::Make(queue_, texture->get_desc(), cube->get_memory(), true);
    FAIL() << "a 3-D image is no copy source";
  } catch (const texture::memory_exception& e) {
    EXPECT_STREQ(e.what(), "Unable to copy image from object buffer type 4338");
  }
  // The textures built from the buffer do not take over the reference this test got from
  // clCreateBuffer.
  clReleaseMemObject(buffer);
}

TEST_F(TextureTest, OnlyTheAccessBitsReachOpencl) {
  // The lowest three bits select read-write, write-only or read-only access. Masked with 7, the
  // flags 8, 9 and 4 become 0, 1 and 4.
  for (std::uint32_t flags : {8u, 9u, 4u}) {
    TextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.mem_flags = flags;
    auto texture = TextureHolder::Make(queue_, desc);
    cl_mem_flags image_flags = 0;
    clGetMemObjectInfo(static_cast<cl_mem>(texture->get_memory()), CL_MEM_FLAGS, sizeof image_flags, &image_flags,
                       nullptr);
    // PoCL reports the default read-write access for flags 0.
    EXPECT_EQ(image_flags & 7u, (flags & 7u) ? (flags & 7u) : CL_MEM_READ_WRITE) << flags;
  }
}

// OpenCL does not allow an image of zero width, and the failure surfaces as the library's own
// exception.
TEST_F(TextureTest, AllocationFailureIsAMemoryException) {
  TextureDesc desc;
  desc.width = 0;
  desc.height = 4;
  EXPECT_THROW(TextureHolder::Make(queue_, desc), texture::memory_exception);
}

// ---- Crop, flip and rotate against OpenCV ----------------------------------------------------------

struct CropCase {
  int rows, cols;
  // Fractions of the width or height removed from each side, not positions.
  float left, right, top, bottom;
  cv::Rect roi;  // empty: no texture
};

class CropTest : public test::GpuTest, public ::testing::WithParamInterface<CropCase> {};

TEST_P(CropTest, EqualsTheRegionOfInterest) {
  const auto& c = GetParam();
  const cv::Mat image = pattern(c.rows, c.cols);
  auto cropped = TextureHolder::Crop(upload(queue_, image), c.left, c.right, c.top, c.bottom);
  // When the margins leave nothing, Crop returns a null pointer instead of an empty texture or an
  // exception.
  if (c.roi.empty()) {
    EXPECT_EQ(cropped, nullptr);
    return;
  }
  ASSERT_NE(cropped, nullptr);
  // A crop copies whole texels without filtering, so the difference has to be exactly 0.
  EXPECT_EQ(max_difference(download(cropped), image(c.roi)), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CropTest,
    ::testing::Values(CropCase{50, 100, 0.25f, 0.25f, 0.0f, 0.1f, cv::Rect(25, 0, 50, 45)},
                      CropCase{3, 10, 0.15f, 0.0f, 0.0f, 0.0f, cv::Rect(1, 0, 9, 3)},  // floor of 1.5
                      CropCase{7, 13, 0.1f, 0.2f, 0.3f, 0.0f, cv::Rect(1, 2, 10, 5)},
                      CropCase{5, 100, 0.5f, 0.5f, 0.0f, 0.0f, cv::Rect()},
                      CropCase{10, 5, 0.0f, 0.0f, 0.6f, 0.4f, cv::Rect()},
                      CropCase{10, 5, 0.8f, 0.8f, 0.0f, 0.0f, cv::Rect()}));

class GeometryTest : public test::GpuTest {};

TEST_F(GeometryTest, FlipEqualsOpencvFlip) {
  const cv::Mat image = pattern(5, 8);
  struct Case {
    FlipMode mode;
    int opencv_code;  // 2: no flip
  };
  for (const auto& c : {Case{FlipMode::none, 2}, Case{FlipMode::horizontal, 1}, Case{FlipMode::vertical, 0},
                        Case{FlipMode::both, -1}}) {
    cv::Mat expected = image.clone();
    // cv::flip reads a positive code as a left-right flip, so the marker 2 must not be passed on.
    if (c.opencv_code != 2) cv::flip(image, expected, c.opencv_code);
    auto flipped = TextureHolder::Flip(upload(queue_, image), c.mode);
    EXPECT_EQ(max_difference(download(flipped), expected), 0.0) << static_cast<int>(c.mode);
  }
}

TEST_F(GeometryTest, Rotate90EqualsOpencvRotate) {
  const cv::Mat image = pattern(2, 4);
  struct Case {
    Rotate90Mode mode;
    int opencv_code;  // -1: unchanged
  };
  // up: texel (x, y) = source (3 - y, x), a quarter turn counter-clockwise; down the other way.
  for (const auto& c : {Case{Rotate90Mode::none, -1}, Case{Rotate90Mode::up, cv::ROTATE_90_COUNTERCLOCKWISE},
                        Case{Rotate90Mode::down, cv::ROTATE_90_CLOCKWISE}}) {
    cv::Mat expected = image.clone();
    // OpenCV's clockwise code is 0, so the test has to include zero; only -1 means no rotation.
    if (c.opencv_code >= 0) cv::rotate(image, expected, c.opencv_code);
    auto rotated = TextureHolder::Rotate90(upload(queue_, image), c.mode);
    // A quarter turn swaps the extents: 4 wide and 2 high becomes 2 wide and 4 high.
    ASSERT_EQ(rotated->get_width(), static_cast<std::size_t>(expected.cols));
    EXPECT_EQ(max_difference(download(rotated), expected), 0.0) << static_cast<int>(c.mode);
  }
  // Odd extents, 3 wide and 7 high, have a middle row and column, which the even-sized image above
  // does not.
  const cv::Mat odd = pattern(7, 3);
  cv::Mat expected;
  cv::rotate(odd, expected, cv::ROTATE_90_CLOCKWISE);
  EXPECT_EQ(max_difference(download(TextureHolder::Rotate90(upload(queue_, odd), Rotate90Mode::down)), expected), 0.0);
}

TEST_F(GeometryTest, RequestedPixelFormatConvertsOnWrite) {
  const cv::Mat image = pattern(3, 3);
  // FlipMode::none leaves the positions alone, so the only change is the conversion to the
  // requested format.
  auto half = TextureHolder::Flip(upload(queue_, image), FlipMode::none, TextureDesc::rgba16float);
  EXPECT_EQ(half->get_pixel_format(), TextureDesc::rgba16float);
  cv::Mat expected;
  image.convertTo(expected, CV_16FC4);
  // The device must round to half floats as OpenCV does. The red value 1.251 is not representable
  // and becomes 1281/1024, about 1.25098, on both sides.
  EXPECT_EQ(max_difference(download(half), expected), 0.0);
}

}  // namespace
}  // namespace lumivane
