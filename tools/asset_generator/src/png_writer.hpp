#pragma once
// A PNG writer for the large, mostly flat frames: no per-row filter search (every row takes the
// "Sub" filter) and run-length deflate at the fastest level. The general encoder spends most of
// the generator's time trying filters on rows that are one long run anyway.

#include <vector>

#include <opencv2/core.hpp>

namespace lumivane::assetgen {

/// 8-bit BGR or BGRA image to a complete RGB or RGBA PNG file.
std::vector<unsigned char> encode_flat_png(const cv::Mat& image);

}  // namespace lumivane::assetgen
