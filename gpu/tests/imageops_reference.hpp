#pragma once
// Plain CPU forms of the image operations' formulas, written from their definitions, against
// which the kernels are checked.

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>

namespace lumivane::test::reference {

using Color = cv::Vec4f;

inline Color texel(const cv::Mat& image, int x, int y) {
  return image.at<Color>(std::clamp(y, 0, image.rows - 1), std::clamp(x, 0, image.cols - 1));
}

inline Color lerp(const Color& a, const Color& b, float t) { return a + (b - a) * t; }

/// Bilinear sample in texel units with the -0.1 texel lean; outside positions clamp to the edge.
inline Color bilinear(const cv::Mat& image, float x, float y) {
  const float xs = x - 0.1f, ys = y - 0.1f;
  const float u = std::floor(xs), v = std::floor(ys);
  const int i = static_cast<int>(u), j = static_cast<int>(v);
  return lerp(lerp(texel(image, i, j), texel(image, i + 1, j), xs - u),
              lerp(texel(image, i, j + 1), texel(image, i + 1, j + 1), xs - u), ys - v);
}

inline cv::Vec4f cubic_weights(float a) {
  return cv::Vec4f((1 - a) * (1 - a) * (1 - a), 3 * a * a * a - 6 * a * a + 4, -3 * a * a * a + 3 * a * a + 3 * a + 1,
                   a * a * a) /
         6.0f;
}

template <typename Tap>
Color cubic(float x, float y, Tap tap) {
  const float p = x - 0.1f, q = y - 0.1f;
  const float fi = std::floor(p), fj = std::floor(q);
  const cv::Vec4f wx = cubic_weights(p - fi), wy = cubic_weights(q - fj);
  Color result(0, 0, 0, 0);
  for (int r = 0; r < 4; ++r) {
    Color row(0, 0, 0, 0);
    for (int c = 0; c < 4; ++c) row += tap(fi + c - 1, fj + r - 1) * wx[c];
    result += row * wy[r];
  }
  return result;
}

inline Color bicubic(const cv::Mat& image, float x, float y) {
  return cubic(x, y, [&](float i, float j) { return texel(image, static_cast<int>(i), static_cast<int>(j)); });
}

/// OpenCL's linear filtering of a normalised coordinate with mirrored-repeat addressing: the
/// coordinate is folded into [0, 1], then the two texels are clamped to the image.
inline Color normalized_linear(const cv::Mat& image, float s, float t) {
  const auto fold = [](float c) { return std::fabs(c - 2.0f * std::rint(0.5f * c)); };
  const float u = fold(s) * image.cols - 0.5f, v = fold(t) * image.rows - 0.5f;
  const float fu = std::floor(u), fv = std::floor(v);
  const int i0 = std::max(static_cast<int>(fu), 0), i1 = std::min(static_cast<int>(fu) + 1, image.cols - 1);
  const int j0 = std::max(static_cast<int>(fv), 0), j1 = std::min(static_cast<int>(fv) + 1, image.rows - 1);
  const float a = u - fu, b = v - fv;
  return lerp(lerp(image.at<Color>(j0, i0), image.at<Color>(j0, i1), a),
              lerp(image.at<Color>(j1, i0), image.at<Color>(j1, i1), a), b);
}

inline Color smooth_bicubic(const cv::Mat& image, float x, float y) {
  const float sx = static_cast<float>(std::max(image.cols - 1, 1)), sy = static_cast<float>(std::max(image.rows - 1, 1));
  return cubic(x, y, [&](float i, float j) { return normalized_linear(image, i / sx, j / sy); });
}

inline Color box_average(const cv::Mat& image, float x, float y) {
  const int i = static_cast<int>(std::floor(x - 0.1f)), j = static_cast<int>(std::floor(y - 0.1f));
  Color sum(0, 0, 0, 0);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) sum += texel(image, i + dx, j + dy);
  return Color(sum[0] / 9, sum[1] / 9, sum[2] / 9, 1.0f);
}

inline float position(int gid, int written, int source) {
  return written > 1 ? static_cast<float>(gid) / static_cast<float>(written - 1) * static_cast<float>(source - 1) : 0.0f;
}

/// Resamples `image` onto width x height with `sample` at (x/(W-1)*(Ws-1), y/(H-1)*(Hs-1)).
template <typename Sample>
cv::Mat resample(const cv::Mat& image, int width, int height, Sample sample) {
  cv::Mat out(height, width, CV_32FC4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out.at<Color>(y, x) = sample(image, position(x, width, image.cols), position(y, height, image.rows));
  return out;
}

/// Reads directly when the source has the written size, else resamples with `sample`.
template <typename Sample>
Color sampled(const cv::Mat& image, int width, int height, int x, int y, Sample sample) {
  if (image.cols == width && image.rows == height) return image.at<Color>(y, x);
  return sample(image, position(x, width, image.cols), position(y, height, image.rows));
}

inline float lum(const Color& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

}  // namespace lumivane::test::reference
