/*
 * Reads and writes image files through OpenCV, draws a test chart, and builds numbered file names
 * for frame sequences. Both directions meet in a frame of floats whose rows run bottom-up: reading
 * turns any accepted file into four-channel RGBA and flips it, and writing flips it back and picks
 * the sample format from the file extension. Reading and writing both switch the EXR codec on
 * before they touch OpenCV. Failures come back as error values, with OpenCV's exceptions from the
 * codec calls caught and converted.
 */
#include <lumivane/ofx_host/image.hpp>

#include <OpenEXR/ImfThreading.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace lumivane::ofx_host {
namespace {

std::string extension_of(const std::string& path) {
  // The dot stays in the result and the case is folded, so "OUT.EXR" gives ".exr". A dot in a
  // directory name of a path without an extension yields text that matches no format.
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos) return {};
  std::string ext = path.substr(dot);
  // The unsigned char parameter matters: tolower is undefined for negative values other than EOF,
  // which a plain char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// OpenCV leaves its EXR codec off unless asked, and OpenEXR compresses and decompresses a file's
// blocks of rows one after another on the calling thread unless given worker threads: then a
// frame's reading and writing took longer than the effect's render of it.
void enable_exr() {
  // The final 0 keeps a value the user has already set in the environment.
  setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 0);
  // A static local is initialised once even when several threads arrive together, as happens when
  // one frame is read while another is written. hardware_concurrency may return 0, hence the floor
  // of 1.
  static const bool threads_set = [] {
    Imf::setGlobalThreadCount(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    return true;
  }();
  (void)threads_set;
}

}  // namespace

lumivane::expected<FrameBuffer> read_image(const std::string& path) {
  enable_exr();
  cv::Mat m;
  try {
    m = cv::imread(path, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception& e) {
    return lumivane::make_unexpected(lumivane::kNotSupportedFormat, e.what());
  }
  // imread reports a missing or undecodable file by an empty matrix, not by an exception.
  if (m.empty()) return lumivane::make_unexpected(lumivane::kNotAccessible, "cannot read " + path);
  double scale = 1.0;
  // Integer samples are divided by their type's maximum, so 8-bit 128 becomes about 0.502. Float
  // samples keep their values, including those above 1.
  switch (m.depth()) {
    case CV_8U: scale = 1.0 / 255.0; break;
    case CV_16U: scale = 1.0 / 65535.0; break;
    case CV_32F: break;
    case CV_16F: break;
    default: return lumivane::make_unexpected(lumivane::kNotSupportedFormat, path + ": unsupported sample type");
  }
  // OpenCV delivers colour as BGR, so each layout needs its own conversion to reach RGBA.
  cv::Mat rgba;
  if (m.channels() == 1)
    cv::cvtColor(m, rgba, cv::COLOR_GRAY2RGBA);
  else if (m.channels() == 3)
    cv::cvtColor(m, rgba, cv::COLOR_BGR2RGBA);
  else if (m.channels() == 4)
    cv::cvtColor(m, rgba, cv::COLOR_BGRA2RGBA);
  else
    return lumivane::make_unexpected(lumivane::kNotSupportedFormat, path + ": unsupported channel count");
  cv::Mat f = rgba;
  if (rgba.depth() != CV_32F) rgba.convertTo(f, CV_32F, scale);
  if (m.channels() != 4) {
    // Sources without alpha are opaque.
    std::vector<cv::Mat> planes;
    cv::split(f, planes);
    planes[3].setTo(1.0f);
    cv::merge(planes, f);
  }
  FrameBuffer frame;
  frame.allocate(f.cols, f.rows, 4, true);
  // OpenCV's row 0 is the top and the frame's is the bottom: with 1080 rows, frame row 0 takes
  // image row 1079.
  for (int y = 0; y < f.rows; ++y)
    std::copy_n(f.ptr<float>(f.rows - 1 - y), f.cols * 4, frame.pixel(0, y));
  return frame;
}

lumivane::Error write_image(const std::string& path, const FrameBuffer& frame) {
  enable_exr();
  if (!frame.is_float || frame.width <= 0 || frame.height <= 0)
    return lumivane::Error(lumivane::kNotSupportedFormat, "only float frames are written");
  cv::Mat rgba(frame.height, frame.width, frame.channels == 4 ? CV_32FC4 : CV_32FC3);
  for (int y = 0; y < frame.height; ++y)
    std::copy_n(frame.pixel(0, y), frame.width * frame.channels, rgba.ptr<float>(frame.height - 1 - y));
  cv::Mat bgr;
  cv::cvtColor(rgba, bgr, frame.channels == 4 ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGB2BGR);
  const std::string ext = extension_of(path);
  cv::Mat out;
  // EXR receives the floats unclipped, so values below 0 or above 1 survive; the integer formats
  // cannot hold them.
  if (ext == ".exr") {
    out = bgr;
  } else if (ext == ".png" || ext == ".tif" || ext == ".tiff") {
    cv::Mat clipped = cv::min(cv::max(bgr, 0.0), 1.0);
    // Full scale is 65535, so 0.75 becomes 49151 after rounding.
    clipped.convertTo(out, CV_16U, 65535.0);
  } else {
    return lumivane::Error(lumivane::kNotSupportedFormat, path + ": write .png, .tif, .tiff or .exr");
  }
  try {
    if (!cv::imwrite(path, out)) return lumivane::Error(lumivane::kNotAccessible, "cannot write " + path);
  } catch (const cv::Exception& e) {
    return lumivane::Error(lumivane::kNotAccessible, e.what());
  }
  return {};
}

FrameBuffer make_test_chart(int width, int height) {
  // Seven bars at 75 % over a grey ramp from black to white, top to bottom in
  // picture order; rows of the frame run bottom-up.
  static const float bars[7][3] = {{0.75f, 0.75f, 0.75f}, {0.75f, 0.75f, 0}, {0, 0.75f, 0.75f}, {0, 0.75f, 0},
                                   {0.75f, 0, 0.75f},     {0.75f, 0, 0},     {0, 0, 0.75f}};
  FrameBuffer frame;
  frame.allocate(width, height, 4, true);
  // At height 1080 the ramp fills frame rows 0 to 359, the bottom third of the picture; very low
  // charts still get one row.
  const int ramp_rows = std::max(1, height / 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = frame.pixel(x, y);
      if (y < ramp_rows) {
        const float v = width > 1 ? static_cast<float>(x) / static_cast<float>(width - 1) : 0.0f;
        p[0] = p[1] = p[2] = v;
      } else {
        // At width 1920, x = 274 gives 1918 / 1920 = 0 and x = 275 gives 1, so the first bar is
        // 275 pixels wide.
        const float* c = bars[std::min(6, x * 7 / std::max(1, width))];
        p[0] = c[0], p[1] = c[1], p[2] = c[2];
      }
      p[3] = 1.0f;
    }
  }
  return frame;
}

// Replaces the first number placeholder only, and looks for '#' before '%'. A pattern with neither
// is returned as it is, so every frame then maps to the same path.
std::string frame_path(const std::string& pattern, int frame) {
  // A run of '#' is the width of the zero-padded number.
  if (auto start = pattern.find('#'); start != std::string::npos) {
    auto end = pattern.find_first_not_of('#', start);
    if (end == std::string::npos) end = pattern.size();
    std::string number = std::to_string(std::abs(frame));
    // The sign is added after padding and does not count towards the width: "a_####.png" gives
    // a_0007.png for 7 and a_-0007.png for -7. Longer numbers are never cut.
    if (number.size() < end - start) number.insert(0, end - start - number.size(), '0');
    if (frame < 0) number.insert(0, "-");
    return pattern.substr(0, start) + number + pattern.substr(end);
  }
  // "%d" or "%0Nd", read by hand so the pattern never reaches printf.
  if (auto start = pattern.find('%'); start != std::string::npos) {
    std::size_t i = start + 1;
    std::size_t width = 0;
    while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i])))
      width = width * 10 + static_cast<std::size_t>(pattern[i++] - '0');
    // A leading 0 is read as just another digit, so "%4d" pads with zeros exactly like "%04d".
    // Anything else after '%' leaves the pattern unchanged.
    if (i < pattern.size() && pattern[i] == 'd' && width < 16) {
      std::string number = std::to_string(std::abs(frame));
      if (number.size() < width) number.insert(0, width - number.size(), '0');
      if (frame < 0) number.insert(0, "-");
      return pattern.substr(0, start) + number + pattern.substr(i + 1);
    }
  }
  return pattern;
}

}  // namespace lumivane::ofx_host
