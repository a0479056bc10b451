// Gate frames and perforation strips. Coverage is computed from signed distances per pixel, so
// edges are anti-aliased at any frame size without blurring whole frames.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "drawing.hpp"

namespace lumivane::assetgen {
namespace {

// Cubic ramp from 0 at e0 to 1 at e1, flat at both ends; input beyond the range is clamped. It
// divides by e1 - e0, so the two must differ. Halfway gives 0.5, a quarter of the way 0.156.
double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

/// Distance of (x, y) from a rounded rectangle centred at the origin; positive outside.
double rounded_rect_distance(double x, double y, double half_w, double half_h, double radius) {
  // qx and qy measure from the rectangle shrunk by the radius. Outside it the hypot term gives the
  // round corner; inside, the min term keeps the result negative. With half sizes 10 and 5 and
  // radius 2, the centre gives -3 - 2 = -5 and (12, 0) gives 4 - 2 = 2.
  const double qx = std::abs(x) - (half_w - radius);
  const double qy = std::abs(y) - (half_h - radius);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

/// Inward displacement of one gate edge along its length: a slow bow shared by the set, filing
/// roughness and nicks that differ per frame.
std::vector<float> edge_profile(std::size_t length, double scale, double bow, Rng& outline, Rng& detail,
                                double roughness, int max_nicks) {
  // Only this slow part draws from `outline`; everything below draws from `detail`. Moving a draw
  // from one generator to the other changes what the frames of a set have in common.
  Noise1D slow(outline, length, outline.uniform(350, 700) * scale);
  Noise1D medium(detail, length, detail.uniform(25, 60) * scale);
  Noise1D fine(detail, length, detail.uniform(2.5, 6) * scale);
  const double medium_amp = detail.uniform(0.3, 1.0) * scale;
  struct Nick {
    double at, width, height;
  };
  std::vector<Nick> nicks(static_cast<std::size_t>(detail.integer(0, max_nicks)));
  for (auto& n : nicks) {
    n.at = detail.uniform(0, static_cast<double>(length));
    n.width = detail.uniform(3, 22) * scale;
    // Mostly burrs standing into the picture, sometimes a notch filed into the edge.
    n.height = (detail.chance(0.75) ? detail.uniform(1.5, 7) : -detail.uniform(1, 3.5)) * scale;
  }
  std::vector<float> profile(length);
  for (std::size_t i = 0; i < length; ++i) {
    const double u = static_cast<double>(i) + 0.5;
    double d = bow * slow(u) + medium_amp * medium(u) + roughness * fine(u);
    // Each nick is a Gaussian bump. Four widths out it has fallen to about a ten-millionth of its
    // height, so the cut-off leaves no visible step.
    for (const auto& n : nicks) {
      const double z = (u - n.at) / n.width;
      if (std::abs(z) < 4) d += n.height * std::exp(-z * z);
    }
    profile[i] = static_cast<float>(d);
  }
  return profile;
}

/// A hair or fibre caught in the gate: it starts in the black border and reaches into the picture.
void draw_gate_hair(cv::Mat& alpha, const gate_table::Geometry& g, double scale, Rng& rng) {
  const int side = rng.integer(0, 3);
  double x, y, dir;
  const double inset = rng.uniform(8, 20) * scale;
  switch (side) {
    case 0:  // top
      x = rng.uniform(g.tl_x + 60 * scale, g.tr_x - 60 * scale);
      y = g.tl_y - inset;
      // Rows grow downwards, so a positive quarter turn points from the top edge into the picture.
      // The other cases likewise aim inwards, and the later swing of up to 0.9 radians still
      // leaves an inward component.
      dir = 1.5708;
      break;
    case 1:  // bottom
      x = rng.uniform(g.bl_x + 60 * scale, g.br_x - 60 * scale);
      y = g.bl_y + inset;
      dir = -1.5708;
      break;
    case 2:  // left
      x = g.tl_x - inset;
      y = rng.uniform(g.tl_y + 60 * scale, g.bl_y - 60 * scale);
      dir = 0.0;
      break;
    default:  // right
      x = g.tr_x + inset;
      y = rng.uniform(g.tr_y + 60 * scale, g.br_y - 60 * scale);
      dir = 3.14159;
      break;
  }
  dir += rng.uniform(-0.9, 0.9);
  const double length = rng.uniform(50, 260) * scale;
  const double thickness = rng.uniform(1.6, 3.6) * scale;
  // Curl is a turn per pixel, hence divided by scale while the step is multiplied by it: the turn
  // per step, at most 0.04 radians, is the same at any frame size.
  const double curl = rng.uniform(-0.02, 0.02) / scale;
  const double step = 2.0 * scale;
  std::vector<cv::Point> points;
  const int shift = 4;  // sub-pixel coordinates for cv::polylines
  for (double run = 0; run < length; run += step) {
    // The factor 16 is 2 to the power of `shift`; change both together or the hair lands in the
    // wrong place.
    points.emplace_back(cv::saturate_cast<int>(x * 16), cv::saturate_cast<int>(y * 16));
    dir += curl * step + rng.uniform(-0.05, 0.05);
    x += std::cos(dir) * step;
    y += std::sin(dir) * step;
  }
  // The free end thins out, as a hair does.
  const std::size_t n = points.size();
  for (std::size_t i = 1; i < n; ++i) {
    const double taper = 1.0 - 0.7 * static_cast<double>(i) / static_cast<double>(n);
    const int t = std::max(1, static_cast<int>(std::lround(thickness * taper)));
    cv::line(alpha, points[i - 1], points[i], cv::Scalar(255), t, cv::LINE_AA, shift);
  }
}

/// A clump of dirt lodged on the gate edge.
void draw_gate_clump(cv::Mat& alpha, const gate_table::Geometry& g, double scale, Rng& rng) {
  // The clump is centred on the edge line itself, so part of it merges with the opaque border and
  // the rest stands in the picture.
  const int side = rng.integer(0, 3);
  double x, y;
  switch (side) {
    case 0: x = rng.uniform(g.tl_x, g.tr_x); y = g.tl_y; break;
    case 1: x = rng.uniform(g.bl_x, g.br_x); y = g.bl_y; break;
    case 2: x = g.tl_x; y = rng.uniform(g.tl_y, g.bl_y); break;
    default: x = g.tr_x; y = rng.uniform(g.tr_y, g.br_y); break;
  }
  const double r0 = rng.uniform(3, 13) * scale;
  std::array<double, 5> amp{}, phase{};
  for (std::size_t k = 0; k < amp.size(); ++k) {
    amp[k] = rng.uniform(0, 0.35) / static_cast<double>(k + 1);
    phase[k] = rng.uniform(0, 6.2832);
  }
  std::vector<cv::Point> poly;
  for (int i = 0; i < 48; ++i) {
    const double th = 6.2832 * i / 48.0;
    double r = r0;
    // The amplitudes shrink as 0.35 / (k + 1), so even with every cosine at -1 the radius stays
    // above 0.4 of r0 and the outline cannot pass through its centre. Whole-number harmonics make
    // the outline close on itself.
    for (std::size_t k = 0; k < amp.size(); ++k) r *= 1.0 + amp[k] * std::cos((k + 2) * th + phase[k]);
    poly.emplace_back(cv::saturate_cast<int>((x + r * std::cos(th)) * 16),
                      cv::saturate_cast<int>((y + r * std::sin(th)) * 16));
  }
  cv::fillPoly(alpha, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(255), cv::LINE_AA, 4);
}

// Makes a BGRA image of one flat grey whose shape lives in alpha alone. The colour is not
// multiplied by the coverage. `alpha` must be 8-bit, single-channel.
cv::Mat merge_coverage(const cv::Mat& alpha, unsigned char grey) {
  cv::Mat out(alpha.size(), CV_8UC4, cv::Scalar(grey, grey, grey, 0));
  cv::Mat channels[] = {cv::Mat(alpha.size(), CV_8U, cv::Scalar(grey)), cv::Mat(alpha.size(), CV_8U, cv::Scalar(grey)),
                        cv::Mat(alpha.size(), CV_8U, cv::Scalar(grey)), alpha};
  cv::merge(channels, 4, out);
  return out;
}

}  // namespace

// Builds the opaque surround of the picture opening, then adds dirt to the same mask. `outline`
// sets the corner radius, base softness and bow, so frames given the same geometry, style and
// outline generator share them; `detail` supplies what differs per frame.
cv::Mat draw_gate_shape(const gate_table::Geometry& g, GateStyle style, Rng outline, Rng detail) {
  const int width = static_cast<int>(g.width);
  const int height = static_cast<int>(g.height);
  // Sizes below are pixels at a frame height of 2254. A height of 1127 gives 0.5, turning a 26
  // pixel corner radius into 13.
  const double scale = g.height / 2254.0;

  double radius, softness, bow, roughness;
  int max_nicks;
  switch (style) {
    case GateStyle::sharp:
      radius = outline.uniform(1.5, 4.0) * scale;
      // Not scaled, unlike the other styles: the sharp edge stays a pixel or two wide on small
      // frames too.
      softness = outline.uniform(0.7, 1.1);
      bow = outline.uniform(0.4, 1.0) * scale;
      roughness = 0.3 * scale;
      max_nicks = 2;
      break;
    case GateStyle::rounded:
      radius = outline.uniform(120, 170) * scale;
      softness = outline.uniform(1.8, 2.8) * scale;
      bow = outline.uniform(1.5, 3.0) * scale;
      roughness = 0.7 * scale;
      max_nicks = 4;
      break;
    case GateStyle::normal:
    default:
      radius = outline.uniform(18, 34) * scale;
      softness = outline.uniform(1.2, 2.0) * scale;
      bow = outline.uniform(1.0, 2.5) * scale;
      roughness = 0.55 * scale;
      max_nicks = 3;
      break;
  }
  softness *= detail.uniform(0.85, 1.2);

  // Separate generators per edge keep one edge's draws from shifting another's.
  Rng top_o = outline.fork(1), bottom_o = outline.fork(2), left_o = outline.fork(3), right_o = outline.fork(4);
  Rng top_d = detail.fork(1), bottom_d = detail.fork(2), left_d = detail.fork(3), right_d = detail.fork(4);
  // Profiles span the whole frame, one entry per column or row, so the pixel loop can index them
  // directly with x or y.
  const auto top = edge_profile(width, scale, bow, top_o, top_d, roughness, max_nicks);
  const auto bottom = edge_profile(width, scale, bow, bottom_o, bottom_d, roughness, max_nicks);
  const auto left = edge_profile(height, scale, bow, left_o, left_d, roughness, max_nicks);
  const auto right = edge_profile(height, scale, bow, right_o, right_d, roughness, max_nicks);

  const double cx = (g.tl_x + g.tr_x) * 0.5, cy = (g.tl_y + g.bl_y) * 0.5;
  const double hx = (g.tr_x - g.tl_x) * 0.5, hy = (g.bl_y - g.tl_y) * 0.5;
  // Beyond this distance from the nominal outline, pixels become plain 0 or 255 without consulting
  // the profiles. It must exceed the largest displacement plus the softness, so widen it if nicks
  // or bows grow, or they will be cut off.
  const double band = 14.0 * scale + 2.0 * softness + 2.0;

  // Allocated without initial values, so the loop below has to write every pixel.
  cv::Mat alpha(height, width, CV_8U);
  auto clamp_column = [width](double x) { return std::clamp(static_cast<int>(x), 0, width); };
  // Columns of the left and right edge bands; between them a row away from the top and bottom
  // edges is clear, outside them opaque.
  const int left_from = clamp_column(std::floor(cx - hx - band)), left_to = clamp_column(std::ceil(cx - hx + band));
  const int right_from = clamp_column(std::floor(cx + hx - band)), right_to = clamp_column(std::ceil(cx + hx + band));
  for (int y = 0; y < height; ++y) {
    unsigned char* row = alpha.ptr<unsigned char>(y);
    const double py = y + 0.5;
    // Negative between the levels where the corner arcs begin. Below -band the top and bottom
    // edges are too far away to matter and only the two side bands need per-pixel work.
    const double ay = std::abs(py - cy) - (hy - radius);
    const bool middle_row = ay < -band;
    if (middle_row) {
      std::fill(row, row + width, 255);
      // The max keeps the range from running backwards when the opening is so narrow that the side
      // bands overlap; nothing is cleared then.
      std::fill(row + left_to, row + std::max(left_to, right_from), 0);
    }
    for (int x = 0; x < width; ++x) {
      // Jumps over the clear middle that was just filled, straight to the right band.
      if (middle_row && x == left_to) x = std::max(left_to, right_from);
      if (middle_row && (x < left_from || x >= right_to)) continue;
      if (x >= width) break;
      const double px = x + 0.5;
      const double ax = std::abs(px - cx) - (hx - radius);
      double d, disp;
      if (ax > 0 && ay > 0) {
        d = std::hypot(ax, ay) - radius;
        if (d > band) { row[x] = 255; continue; }
        // Blends the side and cap displacements so the outline has no jump where they meet. With
        // ax = 30 and ay = 10, w is 0.75: three quarters side, one quarter cap. As ay nears 0 this
        // becomes the side value alone, matching the straight branch.
        const double w = ax / (ax + ay);
        const double side = (px < cx) ? left[y] : right[y];
        const double cap = (py < cy) ? top[x] : bottom[x];
        disp = w * side + (1.0 - w) * cap;
      } else {
        d = std::max(ax, ay) - radius;
        if (d > band) { row[x] = 255; continue; }
        if (d < -band) { row[x] = 0; continue; }
        disp = (ax > ay) ? ((px < cx) ? left[y] : right[y]) : ((py < cy) ? top[x] : bottom[x]);
      }
      // Positive distance is opaque, so a positive displacement pushes black into the picture.
      // Three pixels inside the nominal edge, under a burr of 3, the sum is 0 and the pixel gets
      // 128, as on the edge itself.
      row[x] = static_cast<unsigned char>(std::lround(255.0 * smoothstep(-softness, softness, d + disp)));
    }
  }

  // Dirt goes on after the loop, which would otherwise overwrite it. Fork numbers 10 and 20
  // upwards stay clear of 1 to 4, used for the edges.
  if (detail.chance(0.35)) {
    Rng hair = detail.fork(10);
    draw_gate_hair(alpha, g, scale, hair);
  }
  const int clumps = detail.chance(0.45) ? detail.integer(1, 3) : 0;
  for (int i = 0; i < clumps; ++i) {
    Rng clump = detail.fork(20 + static_cast<std::uint64_t>(i));
    draw_gate_clump(alpha, g, scale, clump);
  }
  return merge_coverage(alpha, 0);
}

// Fully transparent, with the same four-channel layout as the drawn gates.
cv::Mat draw_gate_off(int width, int height) { return cv::Mat(height, width, CV_8UC4, cv::Scalar(0, 0, 0, 0)); }

namespace {

enum class HoleShape { rounded_rect, barrel };

struct GaugeStandard {
  double pixels_per_mm;  // scan resolution of the gauge's frames
  double pitch_mm;
  double hole_width_mm;
  double hole_height_mm;
  double corner_mm;  // corner radius, or the side-arc radius of a barrel hole
  HoleShape shape;
};

// Perforation standards: Super 8 and 16 mm rounded rectangles, 35 mm camera negative with the
// barrel hole (flat top and bottom, arced sides), 65 mm with the larger rounded rectangle.
GaugeStandard gauge_standard(Gauge gauge) {
  switch (gauge) {
    // Pixels across the picture divided by its width in mm. For 35 mm, 2154 / 18.66 is about 115.4
    // pixels per mm, making the 4.75 mm pitch about 548 pixels.
    case Gauge::super_8mm: return {2154.0 / 4.01, 4.234, 0.914, 1.143, 0.13, HoleShape::rounded_rect};
    case Gauge::mm16: return {2154.0 / 7.49, 7.62, 1.829, 1.270, 0.25, HoleShape::rounded_rect};
    case Gauge::mm35_4perf: return {2154.0 / 18.66, 4.75, 2.794, 1.854, 2.083, HoleShape::barrel};
    // Same values as 4-perf: the number of holes per frame follows from the strip height in
    // draw_perforation_strip.
    case Gauge::mm35_3perf: return {2154.0 / 18.66, 4.75, 2.794, 1.854, 2.083, HoleShape::barrel};
    case Gauge::mm65:
    default: return {2700.0 / 23.01, 4.75, 2.794, 1.981, 0.51, HoleShape::rounded_rect};
  }
}

double hole_distance(const GaugeStandard& standard, double x, double y, double half_w, double half_h, double corner) {
  if (standard.shape == HoleShape::rounded_rect) return rounded_rect_distance(x, y, half_w, half_h, corner);
  // Negative for the 35 mm barrel, whose arc radius of 2.083 mm exceeds the half width of 1.397:
  // each side arc is centred 0.686 mm beyond the middle, towards the opposite side. The hole is
  // the overlap of the arcs and the flat band, hence the max below.
  const double arc_centre = half_w - corner;
  const double band = std::abs(y) - half_h;
  const double side = std::abs(x) > arc_centre ? std::hypot(std::abs(x) - arc_centre, y) - corner : -half_w;
  return std::max(band, side);
}

}  // namespace

// Draws opaque holes on a transparent strip, the column of holes running through the full height
// and cut where it meets the ends. `white_holes` changes the colour only, not the mask.
cv::Mat draw_perforation_strip(Gauge gauge, int width, int height, bool white_holes, Rng detail) {
  const GaugeStandard standard = gauge_standard(gauge);
  const double ppm = standard.pixels_per_mm;
  const double pitch = standard.pitch_mm * ppm;
  const double half_w = standard.hole_width_mm * ppm * 0.5 * detail.uniform(0.997, 1.003);
  const double half_h = standard.hole_height_mm * ppm * 0.5 * detail.uniform(0.997, 1.003);
  const double corner = standard.corner_mm * ppm;
  // An even number of holes per frame puts the frame centre between two holes.
  const long per_frame = std::lround(height / pitch);
  // With a 548 pixel pitch, a height of 2192 holds 4 holes, so they shift by 274; a height of 1644
  // holds 3 and a hole sits at the centre.
  const double phase = (per_frame % 2 == 0) ? pitch * 0.5 : 0.0;
  // The film weaves a little in the scanner gate from frame to frame.
  const double cx = width * 0.5 + detail.uniform(-2.0, 2.0);
  const double cy = height * 0.5 + phase + detail.uniform(-3.0, 3.0);
  const double softness = detail.uniform(0.8, 1.3);
  Noise1D rough(detail, 6.2832 * 64, detail.uniform(0.08, 0.2));
  const double rough_amp = detail.uniform(0.15, 0.45);

  cv::Mat alpha(height, width, CV_8U, cv::Scalar(0));
  // One spare hole at each end covers rounding. A hole wholly out of view gets an empty row range
  // below and draws nothing.
  const long first = static_cast<long>(std::floor((-cy - half_h) / pitch)) - 1;
  const long last = static_cast<long>(std::ceil((height - cy + half_h) / pitch)) + 1;
  for (long k = first; k <= last; ++k) {
    const double hy = cy + static_cast<double>(k) * pitch;
    const int y0 = std::max(0, static_cast<int>(hy - half_h - 4));
    const int y1 = std::min(height, static_cast<int>(hy + half_h + 5));
    const int x0 = std::max(0, static_cast<int>(cx - half_w - 4));
    const int x1 = std::min(width, static_cast<int>(cx + half_w + 5));
    for (int y = y0; y < y1; ++y) {
      unsigned char* row = alpha.ptr<unsigned char>(y);
      for (int x = x0; x < x1; ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - hy;
        double d = hole_distance(standard, dx, dy, half_w, half_h, corner);
        // The angle around the hole picks the noise value, and the offset of 7 per hole keeps
        // neighbours from sharing one outline. Past 4 pixels the ramp, at most 1.3 to either side,
        // is already flat.
        if (std::abs(d) < 4) d += rough_amp * rough(std::atan2(dy, dx) * 32 + 101 + 7.0 * static_cast<double>(k));
        // Inverted compared with the gate: here the inside is opaque. Plain assignment is enough
        // because the pitch far exceeds the hole height, so the boxes of two holes do not overlap.
        row[x] = static_cast<unsigned char>(std::lround(255.0 * (1.0 - smoothstep(-softness, softness, d))));
      }
    }
  }

  // Specks of dirt stuck at the hole edges break the outline here and there.
  const int specks = detail.integer(0, 4);
  for (int i = 0; i < specks; ++i) {
    const long k = detail.integer(static_cast<int>(first), static_cast<int>(last));
    const double th = detail.uniform(0, 6.2832);
    // The point lies on the ellipse that touches the middle of each side. Specks erase coverage,
    // so they show only where they overlap a hole, and those picked for a hole out of view are
    // clipped.
    const double px = cx + std::cos(th) * half_w, py = cy + static_cast<double>(k) * pitch + std::sin(th) * half_h;
    const double r = detail.uniform(2.0, 7.0);
    cv::circle(alpha, cv::Point(cv::saturate_cast<int>(px * 16), cv::saturate_cast<int>(py * 16)),
               cv::saturate_cast<int>(r * 16), cv::Scalar(0), cv::FILLED, cv::LINE_AA, 4);
  }
  return merge_coverage(alpha, white_holes ? 255 : 0);
}

}  // namespace lumivane::assetgen
