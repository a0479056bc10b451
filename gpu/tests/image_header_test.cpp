#include "lumivane/gpu/image_header.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "lumivane/gpu/clut.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr ImageExtent kSize{72, 120};  // not square, so width and height cannot be swapped unseen

Bytes encoded(const char* extension, int type, std::vector<int> params = {}) {
  cv::Mat image(static_cast<int>(kSize.height), static_cast<int>(kSize.width), type);
  cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(CV_MAT_DEPTH(type) == CV_32F ? 1 : 255));
  Bytes bytes;
  if (!cv::imencode(extension, image, bytes, params)) throw std::runtime_error(std::string("cannot encode ") + extension);
  return bytes;
}

void put_be(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
}

void put_le(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

/// The codestream inside a JP2 file: its contiguous codestream box runs to the end.
Bytes codestream_of(const Bytes& jp2) {
  const std::string text(jp2.begin(), jp2.end());
  const std::size_t box = text.find("jp2c");
  if (box == std::string::npos) throw std::runtime_error("no codestream box");
  return Bytes(jp2.begin() + static_cast<std::ptrdiff_t>(box + 4), jp2.end());
}

/// A little-endian BigTIFF whose first directory gives the width as a short and the length as a
/// 64-bit value, after an entry the reader must step over.
Bytes big_tiff() {
  Bytes bytes(16 + 8 + 3 * 20 + 8, 0);
  const char header[] = "II+\0\x08\0\0\0";
  std::memcpy(bytes.data(), header, 8);
  put_le(bytes, 8, 16, 8);  // the directory's offset
  put_le(bytes, 16, 3, 8);  // three entries
  const struct {
    std::uint16_t tag, type;
    std::uint64_t value;
  } entries[] = {{254, 4, 0}, {256, 3, kSize.width}, {257, 16, kSize.height}};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = 24 + i * 20;
    put_le(bytes, at, entries[i].tag, 2);
    put_le(bytes, at + 2, entries[i].type, 2);
    put_le(bytes, at + 4, 1, 8);
    put_le(bytes, at + 12, entries[i].value, entries[i].type == 3 ? 2 : entries[i].type == 4 ? 4 : 8);
  }
  return bytes;
}

/// A bitmap with the old 12-byte information header and its 16-bit sizes.
Bytes core_bitmap() {
  Bytes bytes(26 + 3 * 72 * 120, 0);
  bytes[0] = 'B', bytes[1] = 'M';
  put_le(bytes, 2, bytes.size(), 4);
  put_le(bytes, 10, 26, 4);
  put_le(bytes, 14, 12, 4);
  put_le(bytes, 18, kSize.width, 2);
  put_le(bytes, 20, kSize.height, 2);
  put_le(bytes, 22, 1, 2);
  put_le(bytes, 24, 24, 2);
  return bytes;
}

struct Encoded {
  const char* name;
  std::function<Bytes()> make;
  bool text_header = false;  // a prefix of a text header can be a shorter number
};

std::vector<Encoded> every_format() {
  ::setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 0);  // read when the codec is first used
  return {
      {"PNG", [] { return encoded(".png", CV_16UC3); }},
      {"JPEG", [] { return encoded(".jpg", CV_8UC3); }},
      {"JPEG progressive", [] { return encoded(".jpg", CV_8UC1, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}); }},
      {"BMP", [] { return encoded(".bmp", CV_8UC3); }},
      {"BMP core header", core_bitmap},
      {"TIFF", [] { return encoded(".tiff", CV_16UC3); }},
      {"BigTIFF", big_tiff},
      {"WebP lossy", [] { return encoded(".webp", CV_8UC3, {cv::IMWRITE_WEBP_QUALITY, 90}); }},
      {"WebP lossless", [] { return encoded(".webp", CV_8UC3); }},
      {"WebP extended", [] { return encoded(".webp", CV_8UC4, {cv::IMWRITE_WEBP_QUALITY, 90}); }},
      {"PPM", [] { return encoded(".ppm", CV_8UC3); }, true},
      {"PGM", [] { return encoded(".pgm", CV_8UC1); }, true},
      {"PBM", [] { return encoded(".pbm", CV_8UC1); }, true},
      {"PAM", [] { return encoded(".pam", CV_8UC3); }, true},
      {"PFM", [] { return encoded(".pfm", CV_32FC3); }, true},
      {"Sun raster", [] { return encoded(".ras", CV_8UC3); }},
      {"Radiance HDR", [] { return encoded(".hdr", CV_32FC3); }, true},
      {"JPEG 2000 file", [] { return encoded(".jp2", CV_8UC3); }},
      {"JPEG 2000 codestream", [] { return codestream_of(encoded(".jp2", CV_8UC3)); }},
      {"OpenEXR", [] { return encoded(".exr", CV_32FC3); }},
  };
}

TEST(ImageHeader, ReadsTheSizeOfEveryFormatTheDecoderTakes) {
  for (const Encoded& format : every_format()) {
    SCOPED_TRACE(format.name);
    const Bytes image = format.make();
    const auto extent = read_image_extent(image);
    ASSERT_TRUE(extent) << extent.error().message();
    EXPECT_EQ(*extent, kSize);
    // The decoder agrees, where it takes the format at all.
    const cv::Mat decoded = cv::imdecode(image, cv::IMREAD_UNCHANGED);
    if (!decoded.empty()) {
      EXPECT_EQ((ImageExtent{std::size_t(decoded.cols), std::size_t(decoded.rows)}), kSize);
    }
  }
}

TEST(ImageHeader, ACutHeaderGivesAnErrorOrItsSizeNeverAnother) {
  for (const Encoded& format : every_format()) {
    SCOPED_TRACE(format.name);
    const Bytes image = format.make();
    for (std::size_t length = 0; length < std::min<std::size_t>(image.size(), 400); ++length) {
      const Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));  // nothing past it to read
      const auto extent = read_image_extent(cut);
      if (!extent) {
        EXPECT_TRUE(extent.error().value() == kFailure || extent.error().value() == kNotSupportedFormat) << length;
      } else if (!format.text_header) {
        EXPECT_EQ(*extent, kSize) << length;
      }
    }
  }
}

TEST(ImageHeader, BytesInNoReadFormatAreRefused) {
  Bytes dicom(132, 0);
  std::memcpy(dicom.data() + 128, "DICM", 4);  // the decoder reads DICOM, but no LUT is kept so
  Bytes zero_width = encoded(".png", CV_8UC1);
  put_be(zero_width, 16, 0, 4);
  const struct {
    const char* name;
    Bytes bytes;
    int code;
  } cases[] = {
      {"empty", {}, kNotSupportedFormat},
      {"text", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, kNotSupportedFormat},
      {"DICOM", dicom, kNotSupportedFormat},
      {"no pixels", zero_width, kFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto extent = read_image_extent(c.bytes);
    ASSERT_FALSE(extent);
    EXPECT_EQ(extent.error().value(), c.code) << extent.error().message();
  }
}

/// A PNG header declaring a grey image of the given size, and nothing after it.
Bytes declared_png(std::uint32_t width, std::uint32_t height) {
  Bytes png = encoded(".png", CV_8UC1);
  png.resize(33);  // signature and IHDR: no pixel data at all
  put_be(png, 16, width, 4);
  put_be(png, 20, height, 4);
  return png;
}

/// Runs `body` in a child process that may take only `headroom` bytes of address space beyond
/// what the parent holds, and returns what the child wrote back; a child that dies says so.
std::string run_with_memory_headroom(std::size_t headroom, const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit capped{limit, limit};
    ::setrlimit(RLIMIT_AS, &capped);
    const std::string said = body();
    (void)!::write(pipe_ends[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child died: " + said;
  return said;
}

using LutImageTest = GpuTest;

TEST_F(LutImageTest, ALutImageTooLargeIsRefusedBeforeItIsDecoded) {
  // A 349 KB profile payload can be a 16384 x 16384 PNG, which decodes to gigabytes. Only the
  // header is given here: a decoder would first allocate the declared pixels, then fail for want
  // of them with a text of its own, which the memory cap in the child keeps from costing more.
  const struct {
    std::uint32_t width, height;
  } cases[] = {{16384, 16384}, {4913, 4913}, {64, 1u << 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    CLutSquareInput square(queue_);
    const Bytes png = declared_png(c.width, c.height);
    const std::string said = run_with_memory_headroom(64u << 20, [&] {
      const Error loaded = square.load(png);
      return std::to_string(loaded.value()) + " " + loaded.message();
    });
    EXPECT_EQ(said.rfind("300 ", 0), 0u) << said;
    EXPECT_NE(said.find("is too large"), std::string::npos) << said;
    EXPECT_NE(said.find(std::to_string(c.width) + " x " + std::to_string(c.height)), std::string::npos) << said;
  }
}

TEST_F(LutImageTest, SquareLayoutIsCubedSidesWithinTheCap) {
  const struct {
    ImageExtent extent;
    bool square;
  } cases[] = {
      {{8, 8}, true},        {{64, 64}, true},     {{512, 512}, true},  {{4096, 4096}, true},
      {{1, 1}, false},       {{4913, 4913}, false}, {{512, 511}, false}, {{500, 500}, false},
      {{4096, 1}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CLutSquareInput::is_square_layout(c.extent), c.square) << c.extent.width << " x " << c.extent.height;
  }
}

}  // namespace
}  // namespace lumivane::test
