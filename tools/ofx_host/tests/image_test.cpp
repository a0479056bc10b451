#include <lumivane/ofx_host/image.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

using namespace lumivane::ofx_host;

// Tall enough for several of the blocks of rows that EXR worker threads compress and decompress.
TEST(HostImage, FilesRoundTripAtTheirPrecision) {
  constexpr int kWidth = 4, kHeight = 37;
  FrameBuffer frame;
  frame.allocate(kWidth, kHeight, 4, true);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      float* p = frame.pixel(x, y);
      p[0] = 0.01f * x + 0.02f * y, p[1] = 0.0123456f * y, p[2] = 0.75f, p[3] = 1.0f - 0.2f * x;
    }
  const auto dir = std::filesystem::temp_directory_path() / ("lumivane-host-image-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    float tolerance;
  };
  for (const Case c : {Case{"f.exr", 0.0f}, Case{"f.png", 0.5f / 65535}, Case{"f.tif", 0.5f / 65535}}) {
    const std::string path = (dir / c.name).string();
    ASSERT_FALSE(write_image(path, frame)) << path;
    auto read = read_image(path);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_EQ(read->width, kWidth);
    ASSERT_EQ(read->height, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int ch = 0; ch < 4; ++ch)
          EXPECT_NEAR(read->pixel(x, y)[ch], frame.pixel(x, y)[ch], c.tolerance) << c.name << " " << x << "," << y;
  }
  std::filesystem::remove_all(dir);
}

TEST(HostImage, TestChartHasBarsOverARamp) {
  const FrameBuffer chart = make_test_chart(70, 30);
  // Rows run bottom-up: the ramp is at the bottom, from black to white.
  EXPECT_FLOAT_EQ(chart.pixel(0, 0)[0], 0.0f);
  EXPECT_FLOAT_EQ(chart.pixel(69, 0)[1], 1.0f);
  EXPECT_FLOAT_EQ(chart.pixel(5, 29)[0], 0.75f);   // white bar at 75 %
  EXPECT_FLOAT_EQ(chart.pixel(65, 29)[2], 0.75f);  // blue bar
  EXPECT_FLOAT_EQ(chart.pixel(65, 29)[0], 0.0f);
}

TEST(HostImage, FramePatternsTakeTheFrameNumber) {
  struct Case {
    const char* pattern;
    int frame;
    const char* path;
  };
  const Case cases[] = {{"out_####.png", 7, "out_0007.png"}, {"out_%04d.exr", 12, "out_0012.exr"},
                        {"out_%d.tif", 3, "out_3.tif"},     {"still.png", 5, "still.png"},
                        {"a_%s_%n.png", 1, "a_%s_%n.png"},  {"x##", -2, "x-02"}};
  for (const auto& c : cases) EXPECT_EQ(frame_path(c.pattern, c.frame), c.path) << c.pattern;
}

TEST(HostImage, UnreadableFilesAreErrors) {
  EXPECT_FALSE(read_image("/nonexistent/in.png"));
  FrameBuffer frame;
  frame.allocate(1, 1, 4, true);
  EXPECT_EQ(write_image("/tmp/out.bmp", frame).value(), lumivane::kNotSupportedFormat);
}

}  // namespace
