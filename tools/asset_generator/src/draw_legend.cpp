// The false-colour legend: a grey ramp and the scale panel drawn behind it, each a full UHD
// layer so the overlay needs no placement of its own.

#include <opencv2/imgproc.hpp>

#include "drawing.hpp"

namespace lumivane::assetgen {
namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
// The edges are inclusive pixel positions, so the ramp is 222 - 163 + 1 = 60 columns wide. It
// starts one column to the right of kPanelRight, which lets the two layers meet without
// overlapping.
constexpr int kRampLeft = 163, kRampRight = 222, kRampTop = 151, kRampBottom = 2008;
constexpr int kPanelRight = 162, kPanelTop = 105, kPanelBottom = 2054, kPanelCorner = 28;

}  // namespace

cv::Mat draw_false_color_gradient() {
  cv::Mat image(kHeight, kWidth, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  const int rows = kRampBottom - kRampTop + 1;
  for (int y = kRampTop; y <= kRampBottom; ++y) {
    // Integer division spreads 256 levels over 1858 rows, seven or eight rows each: y = 151 gives
    // 255, and y = 2008 gives 255 - 1857 * 256 / 1858 = 0.
    const int level = 255 - (y - kRampTop) * 256 / rows;
    image(cv::Rect(kRampLeft, y, kRampRight - kRampLeft + 1, 1)).setTo(cv::Scalar(level, level, level, 255));
  }
  return image;
}

cv::Mat draw_false_color_scale() {
  cv::Mat image(kHeight, kWidth, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  // Filled shapes overwrite pixels instead of blending, so the alpha stays 129 where the
  // rectangles and discs overlap.
  const cv::Scalar panel(127, 127, 127, 129);
  const int r = kPanelCorner;
  // Panel with rounded corners: two overlapping rectangles and four corner discs.
  cv::rectangle(image, cv::Point(0, kPanelTop + r), cv::Point(kPanelRight, kPanelBottom - r), panel, cv::FILLED);
  cv::rectangle(image, cv::Point(r, kPanelTop), cv::Point(kPanelRight - r, kPanelBottom), panel, cv::FILLED);
  for (const cv::Point c : {cv::Point(r, kPanelTop + r), cv::Point(kPanelRight - r, kPanelTop + r),
                            cv::Point(r, kPanelBottom - r), cv::Point(kPanelRight - r, kPanelBottom - r)}) {
    cv::circle(image, c, r, panel, cv::FILLED, cv::LINE_8);
  }
  const cv::Scalar white(255, 255, 255, 255);
  const int middle = (kRampTop + kRampBottom) / 2;
  const struct {
    int row;
    const char* label;
  } ticks[] = {{kRampTop, "109"}, {middle, "50"}, {kRampBottom, "0"}};
  for (const auto& tick : ticks) {
    cv::rectangle(image, cv::Point(132, tick.row - 2), cv::Point(kPanelRight, tick.row + 2), white, cv::FILLED);
    int baseline = 0;
    const double scale = 1.4;
    const cv::Size text = cv::getTextSize(tick.label, cv::FONT_HERSHEY_SIMPLEX, scale, 3, &baseline);
    // putText takes the baseline, so moving down by half the text height centres the label on its
    // tick. The clamp keeps the digits 8 pixels inside the panel: for text 30 high, the top
    // label's baseline is 166, within the limits 143 and 2046.
    const int y = std::clamp(tick.row + text.height / 2, kPanelTop + text.height + 8, kPanelBottom - 8);
    cv::putText(image, tick.label, cv::Point(122 - text.width, y), cv::FONT_HERSHEY_SIMPLEX, scale, white, 3,
                cv::LINE_AA);
  }
  return image;
}

}  // namespace lumivane::assetgen
