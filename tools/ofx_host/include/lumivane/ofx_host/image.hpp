#pragma once
// Frames as the host holds them, and their image files.

#include <lumivane/platform/expected.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace lumivane::ofx_host {

// RGBA pixels, rows bottom-up as OpenFX lays them out; float or 8-bit.
struct FrameBuffer {
  int width = 0;
  int height = 0;
  int channels = 4;
  bool is_float = true;
  std::vector<unsigned char> bytes;

  int bytes_per_pixel() const { return channels * (is_float ? 4 : 1); }
  int row_bytes() const { return width * bytes_per_pixel(); }
  void allocate(int w, int h, int c, bool f) {
    width = w, height = h, channels = c, is_float = f;
    bytes.assign(static_cast<std::size_t>(row_bytes()) * static_cast<std::size_t>(h), 0);
  }
  float* pixel(int x, int y) { return reinterpret_cast<float*>(bytes.data() + static_cast<std::size_t>(y) * row_bytes()) + x * channels; }
  const float* pixel(int x, int y) const {
    return reinterpret_cast<const float*>(bytes.data() + static_cast<std::size_t>(y) * row_bytes()) + x * channels;
  }
};

// Reads PNG, TIFF, EXR (and what else the image library reads) into float RGBA.
lumivane::expected<FrameBuffer> read_image(const std::string& path);
// Writes float RGBA: ".exr" as 32-bit float, ".tif"/".tiff" and ".png" as 16-bit.
lumivane::Error write_image(const std::string& path, const FrameBuffer& frame);
// The test chart of the sample render: colour bars over a grey ramp.
FrameBuffer make_test_chart(int width, int height);
// Replaces a frame-number field ("%04d", "%d" or a run of '#') in a file pattern.
std::string frame_path(const std::string& pattern, int frame);

}  // namespace lumivane::ofx_host
