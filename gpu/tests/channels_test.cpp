/*
 * Tests splitting an image into one plane per channel and merging the planes back. ChannelsInput
 * fills a ChannelsHolder when processed, and ChannelsOutput then writes those planes into a
 * destination texture, so the split has to run before the merge. The tests cover plane sizes,
 * untouched inactive channels, interpolation from reduced planes and the optional tone transform
 * on either side.
 */
#include "lumivane/gpu/channels.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "imageops_reference.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane::test {
namespace {

using ChannelsTest = GpuTest;

TEST_F(ChannelsTest, PlanesAreSizedPerChannel) {
  ChannelsDesc desc{1920, 1080, {}};
  // Channel 0 becomes 1920 * 0.25 = 480 by 1080 * 0.25 = 270, stored as one 4-byte value per
  // texel. A zero scale on one axis is enough to leave a channel without memory.
  desc.scale = {ChannelScale{0.25f, 0.25f}, ChannelScale{0.0f, 1.0f}, ChannelScale{1.0f, 1.0f}, ChannelScale{}};
  const auto holder = ChannelsHolder::Make(queue_, desc, {true, true, true, false});
  EXPECT_EQ(holder->get_width(0), 480u);
  EXPECT_EQ(holder->get_height(0), 270u);
  ASSERT_TRUE(holder->get_memory(0));
  EXPECT_EQ(holder->get_memory(0)->get_length(), 480u * 270u * 4u);
  EXPECT_FALSE(holder->get_memory(1));  // width 0
  EXPECT_TRUE(holder->get_memory(2));   // still made after an empty channel
  EXPECT_FALSE(holder->get_memory(3));  // inactive
  EXPECT_THROW(holder->get_width(4), std::out_of_range);

  // 1001 * 0.3 is about 300.3, which has to give a whole width of 300.
  ChannelsDesc odd{1001, 1001, {}};
  odd.scale.fill(ChannelScale{0.3f, 0.3f});
  EXPECT_EQ(ChannelsHolder::Make(queue_, odd, {true, false, false, false})->get_width(0), 300u);
}

TEST_F(ChannelsTest, SplitAndMergeReplaceOnlyActiveChannels) {
  const cv::Mat image = pattern(6, 7);
  ChannelsInput split(queue_, upload(queue_, image), {}, {}, {false, true, false, true});
  split.process();
  const auto holder = split.get_channels();

  // Each channel holds a different negative marker, so one that was skipped can be told from one
  // that was written or swapped.
  const cv::Mat blank(6, 7, CV_32FC4, cv::Scalar(-1, -2, -3, -4));
  const auto destination = upload(queue_, blank);
  ChannelsOutput merge(queue_, destination, holder, {});
  merge.set_source(upload(queue_, blank));  // a merge reads only its destination
  merge.process();
  const cv::Mat out = download(destination);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x) {
      const cv::Vec4f v = out.at<cv::Vec4f>(y, x), s = image.at<cv::Vec4f>(y, x);
      // Compared exactly: with default scales and no transform, the round trip may not alter a
      // value.
      ASSERT_EQ(v, cv::Vec4f(-1, s[1], -3, s[3]));
    }
}

TEST_F(ChannelsTest, ReducedPlanesMergeBicubicallyByTheSizeRatio) {
  const cv::Mat image = pattern(16, 24);
  ChannelScales scales;
  scales.fill(ChannelScale{0.5f, 0.5f});
  ChannelsInput split(queue_, upload(queue_, image), {}, scales, {true, false, false, false});
  split.process();
  const auto holder = split.get_channels();
  // The split samples bilinearly onto the plane; the merge reads it bicubically, edges clamped.
  const int w = 12, h = 8;
  // Rebuilds one texel of the 12x8 red plane on the CPU. Indices are clamped because the cubic
  // filter reaches past the plane's edges.
  const auto at = [&](int x, int y) {
    return reference::sampled(image, w, h, std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1), reference::bilinear)[0];
  };

  const auto destination = upload(queue_, image);
  ChannelsOutput(queue_, destination, holder, {}).process();
  const cv::Mat out = download(destination);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      // Destination texel x reads the plane at x * 0.5, so x = 5 falls at 2.5, between plane
      // texels 2 and 3. The single value is repeated over a Color because the reference filter
      // works on four components.
      const float expected = reference::cubic(x * 0.5f, y * 0.5f, [&](float i, float j) {
        const float v = at(static_cast<int>(i), static_cast<int>(j));
        return reference::Color(v, v, v, v);
      })[0];
      ASSERT_NEAR(out.at<cv::Vec4f>(y, x)[0], expected, 1e-5) << x << "," << y;
      ASSERT_EQ(out.at<cv::Vec4f>(y, x)[1], image.at<cv::Vec4f>(y, x)[1]);
    }
}

TEST_F(ChannelsTest, ToneTransformAppliesWhereEnabled) {
  const cv::Mat image(2, 3, CV_32FC4, cv::Scalar(0.5, 0.25, 2.0, 1.0));
  ChannelTransform log;
  log.type = LMVN_log_linear;
  log.slope = {{0.5f, 0.5f, 0.5f, 0.5f}};
  log.offset = {{1.0f, 1.0f, 1.0f, 1.0f}};
  // The flags enable the transform per channel. Blue is split and merged as well, but its flag is
  // clear, so its 2.0 has to come through unchanged.
  log.transform = {1, 1, 0, 0};
  log.direction = LMVN_Inverse;
  // With the input side disabled the planes hold the raw values, so the log is applied once, on
  // the merge.
  log.input_enabled = false;
  ChannelsInput split(queue_, upload(queue_, image), log, {}, {true, true, true, false});
  split.process();
  const auto destination = upload(queue_, image);
  ChannelsOutput merge(queue_, destination, split.get_channels(), log);
  merge.process();
  const cv::Vec4f v = download(destination).at<cv::Vec4f>(1, 2);
  // The expected values are (-1 + 1) / 0.5 = 0 for red and (-2 + 1) / 0.5 = -2 for green.
  EXPECT_NEAR(v[0], (std::log2(0.5f) + 1.0f) / 0.5f, 1e-5);   // transformed on the merge only
  EXPECT_NEAR(v[1], (std::log2(0.25f) + 1.0f) / 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(v[2], 2.0f);                                 // flag clear

  // Forward on the split and inverse on the merge restore the values.
  ChannelTransform round = log;
  round.input_enabled = true;
  round.direction = LMVN_Forward;
  ChannelsInput forward(queue_, upload(queue_, image), round, {}, {true, true, true, false});
  forward.process();
  round.direction = LMVN_Inverse;
  // The destination starts at zero, so the restored values can only come from the planes.
  const auto restored = upload(queue_, cv::Mat(2, 3, CV_32FC4, cv::Scalar::all(0)));
  ChannelsOutput(queue_, restored, forward.get_channels(), round).process();
  const cv::Vec4f r = download(restored).at<cv::Vec4f>(0, 0);
  EXPECT_NEAR(r[0], 0.5f, 1e-5);
  EXPECT_NEAR(r[1], 0.25f, 1e-5);
}

}  // namespace
}  // namespace lumivane::test
