// Dust, hairs and scratches as they show on a scanned negative: light dirt on black. Shapes are
// drawn on a finer grid and brought down by area averaging, then softened a little, so that
// edges look photographed rather than rasterised.

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "drawing.hpp"

namespace lumivane::assetgen {
namespace {

constexpr double kTwoPi = 6.283185307179586;

/// Smooth random field in [lo, hi] of the given size, `cells` lattice cells across.
cv::Mat smooth_field(Rng& rng, cv::Size size, int cells, double lo, double hi) {
  cv::Mat grid(cells + 1, cells + 1, CV_32F);
  for (int y = 0; y <= cells; ++y)
    for (int x = 0; x <= cells; ++x) grid.at<float>(y, x) = static_cast<float>(rng.uniform(lo, hi));
  cv::Mat out;
  cv::resize(grid, out, size, 0, 0, cv::INTER_CUBIC);
  cv::max(out, lo, out);
  cv::min(out, hi, out);
  return out;
}

/// An irregular closed outline around (x, y): a circle whose radius wanders with a few broad
/// harmonics, crinkled by many fine ones, as the torn edge of a grain of dirt is.
std::vector<cv::Point> blob_outline(Rng& rng, double x, double y, double radius, double roughness, int shift) {
  constexpr int harmonics = 28;
  double amp[harmonics], phase[harmonics];
  const double crinkle = rng.uniform(0.25, 1.0);
  for (int k = 0; k < harmonics; ++k) {
    const double broad = k < 5 ? rng.uniform(0, roughness) / (1.0 + 0.6 * k) : 0.0;
    const double fine = crinkle * rng.uniform(0, 0.22) / std::pow(k + 2.0, 1.1);
    amp[k] = broad + fine;
    phase[k] = rng.uniform(0, kTwoPi);
  }
  const double stretch = rng.uniform(0.55, 1.0), tilt = rng.uniform(0, kTwoPi);
  std::vector<cv::Point> points;
  const int n = 180;
  const double unit = 1 << shift;
  for (int i = 0; i < n; ++i) {
    const double th = kTwoPi * i / n;
    double r = 1.0;
    for (int k = 0; k < harmonics; ++k) r += amp[k] * std::cos((k + 2) * th + phase[k]);
    r = radius * std::max(0.15, r);
    double dx = r * std::cos(th), dy = r * std::sin(th) * stretch;
    const double rx = dx * std::cos(tilt) - dy * std::sin(tilt), ry = dx * std::sin(tilt) + dy * std::cos(tilt);
    points.emplace_back(cv::saturate_cast<int>((x + rx) * unit), cv::saturate_cast<int>((y + ry) * unit));
  }
  return points;
}

void fill(cv::Mat& canvas, const std::vector<cv::Point>& outline, double value, int shift) {
  cv::fillPoly(canvas, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(value), cv::LINE_AA, shift);
}

/// Brings a fine-grid 8-bit mask down to the patch size as float coverage in [0, 1].
cv::Mat downsample(const cv::Mat& fine, int width, int height) {
  cv::Mat f, out;
  fine.convertTo(f, CV_32F, 1.0 / 255.0);
  cv::resize(f, out, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  return out;
}

/// Softens, sets the brightest point to `peak`, clears the border ring and writes grey BGR.
cv::Mat finish(cv::Mat image, double sigma, double peak) {
  if (sigma > 0.05) cv::GaussianBlur(image, image, cv::Size(0, 0), sigma);
  double max_value = 0;
  cv::minMaxLoc(image, nullptr, &max_value);
  if (max_value > 1e-6) image *= peak / max_value;
  image.row(0).setTo(0);
  image.row(image.rows - 1).setTo(0);
  image.col(0).setTo(0);
  image.col(image.cols - 1).setTo(0);
  cv::Mat grey, out;
  image.convertTo(grey, CV_8U, 255.0);
  cv::Mat channels[] = {grey, grey, grey};
  cv::merge(channels, 3, out);
  return out;
}

enum class DustKind { blob, cluster, lint, flake, speck };

DustKind pick_dust_kind(Rng& rng, int size) {
  const double r = rng.unit();
  if (size <= 16) return r < 0.45 ? DustKind::speck : (r < 0.8 ? DustKind::blob : DustKind::flake);
  if (r < 0.34) return DustKind::blob;
  if (r < 0.58) return DustKind::cluster;
  if (r < 0.78) return DustKind::lint;
  if (r < 0.92) return DustKind::flake;
  return DustKind::speck;
}

}  // namespace

cv::Mat draw_dust(int size, Rng rng) {
  const int ss = size <= 32 ? 4 : (size <= 64 ? 3 : 2);
  const int n = size * ss;
  const int shift = 3;
  cv::Mat fine(n, n, CV_8U, cv::Scalar(0));
  // Most grains lie in the focal plane; some sit on the far side of the base and are soft.
  const double sigma = rng.chance(0.2) ? rng.uniform(0.8, 1.6) : rng.uniform(0.15, 0.5);
  // Keep every drawn pixel, with its blur, away from the border.
  const double margin = std::max(2.0, 2.5 * sigma + 1.5);
  const double reach = (size * 0.5 - margin) * ss;
  const double c = n * 0.5;
  auto fibres = [&](double fx, double fy, int strands, double length, double spread) {
    const double base = rng.uniform(0, kTwoPi);
    for (int s = 0; s < strands; ++s) {
      double dir = base + rng.uniform(-spread, spread);
      double x = fx - std::cos(dir) * length * 0.5 + rng.uniform(-0.15, 0.15) * reach;
      double y = fy - std::sin(dir) * length * 0.5 + rng.uniform(-0.15, 0.15) * reach;
      const double bend = rng.uniform(-2.5, 2.5) / length;
      const int thick = std::max(1, static_cast<int>(rng.uniform(0.5, 1.6) * ss));
      const double step = length / 24.0;
      for (int i = 0; i < 24; ++i) {
        const double nx = x + std::cos(dir) * step, ny = y + std::sin(dir) * step;
        if (std::hypot(nx - c, ny - c) < reach && std::hypot(x - c, y - c) < reach)
          cv::line(fine, cv::Point(cv::saturate_cast<int>(x * 8), cv::saturate_cast<int>(y * 8)),
                   cv::Point(cv::saturate_cast<int>(nx * 8), cv::saturate_cast<int>(ny * 8)), cv::Scalar(255), thick,
                   cv::LINE_AA, shift);
        x = nx;
        y = ny;
        dir += bend * step + rng.uniform(-0.12, 0.12);
      }
    }
  };
  switch (pick_dust_kind(rng, size)) {
    case DustKind::blob: {
      const double r = reach * rng.uniform(0.3, 0.62);
      fill(fine, blob_outline(rng, c + rng.uniform(-0.2, 0.2) * reach, c + rng.uniform(-0.2, 0.2) * reach, r,
                              0.35, shift), 255, shift);
      // Some grains are not solid: a pit or two lets the dark through.
      const int pits = rng.chance(0.35) ? rng.integer(1, 3) : 0;
      for (int i = 0; i < pits; ++i)
        fill(fine, blob_outline(rng, c + rng.uniform(-0.4, 0.4) * r, c + rng.uniform(-0.4, 0.4) * r,
                                r * rng.uniform(0.12, 0.3), 0.3, shift), 0, shift);
      // Lint often clings to a grain.
      if (size >= 32 && rng.chance(0.25)) fibres(c, c, rng.integer(1, 3), reach * rng.uniform(1.0, 1.8), 1.5);
      break;
    }
    case DustKind::cluster: {
      const int grains = rng.integer(3, 9);
      for (int i = 0; i < grains; ++i) {
        const double r = reach * rng.uniform(0.06, 0.22);
        const double a = rng.uniform(0, kTwoPi), d = rng.uniform(0, reach * 0.9 - r);
        fill(fine, blob_outline(rng, c + d * std::cos(a), c + d * std::sin(a), r, 0.4, shift),
             rng.uniform(150, 255), shift);
      }
      break;
    }
    case DustKind::lint:
      // A short bundle of fibres lying roughly the same way.
      fibres(c, c, rng.integer(2, 6), reach * rng.uniform(0.9, 1.7), 0.35);
      break;
    case DustKind::flake: {
      // Angular chip of emulsion: few corners, straight sides.
      const int corners = rng.integer(4, 7);
      const double r = reach * rng.uniform(0.35, 0.75);
      std::vector<cv::Point> poly;
      double th = rng.uniform(0, kTwoPi);
      std::vector<cv::Point2d> corner_points;
      for (int i = 0; i < corners; ++i) {
        th += kTwoPi / corners * rng.uniform(0.6, 1.4);
        const double rr = r * rng.uniform(0.5, 1.0);
        corner_points.emplace_back(c + rr * std::cos(th), c + rr * std::sin(th));
      }
      // Broken edges: every side is split into short jagged pieces.
      for (int i = 0; i < corners; ++i) {
        const cv::Point2d a = corner_points[i], b = corner_points[(i + 1) % corners];
        const cv::Point2d normal(-(b.y - a.y), b.x - a.x);
        const int pieces = 7;
        for (int k = 0; k < pieces; ++k) {
          const double t = static_cast<double>(k) / pieces;
          const double j = k == 0 ? 0.0 : rng.uniform(-0.06, 0.06);
          const cv::Point2d p = a + (b - a) * t + normal * j;
          poly.emplace_back(cv::saturate_cast<int>(p.x * 8), cv::saturate_cast<int>(p.y * 8));
        }
      }
      fill(fine, poly, 255, shift);
      break;
    }
    case DustKind::speck:
    default: {
      const double r = reach * rng.uniform(0.15, 0.45);
      fill(fine, blob_outline(rng, c, c, r, 0.15, shift), 255, shift);
      break;
    }
  }
  // A grain passes more light where it is thick: brightness grows with the distance from its
  // edge, with a translucent rim and a dense core, and varies with its uneven texture.
  cv::Mat solid, distance;
  cv::threshold(fine, solid, 127, 255, cv::THRESH_BINARY);
  cv::distanceTransform(solid, distance, cv::DIST_L2, 3);
  const double depth = rng.uniform(0.6, 3.0) * ss;
  cv::Mat density;
  cv::exp(distance * (-1.0 / depth), density);
  density = 1.0 - density;
  cv::Mat coverage;
  fine.convertTo(coverage, CV_32F, 1.0 / 255.0);
  const double rim = rng.uniform(0.15, 0.5);
  cv::Mat shaded = coverage.mul(rim + (1.0 - rim) * density);
  shaded = shaded.mul(smooth_field(rng, shaded.size(), std::max(2, size / 6), 0.55, 1.0));
  shaded = shaded.mul(smooth_field(rng, shaded.size(), std::max(3, size / 2), 0.75, 1.0));
  cv::Mat image;
  cv::resize(shaded, image, cv::Size(size, size), 0, 0, cv::INTER_AREA);
  return finish(image, sigma, rng.uniform(0.45, 1.0));
}

cv::Mat draw_hair(int size, Rng rng) {
  const int ss = size >= 256 ? 2 : 3;
  const int n = size * ss;
  const int shift = 3;
  cv::Mat fine(n, n, CV_8U, cv::Scalar(0));
  const double sigma = rng.chance(0.25) ? rng.uniform(0.7, 1.3) : rng.uniform(0.2, 0.55);
  const double margin = std::max(2.5, 2.5 * sigma + 2.0) + 2.0;

  // The path of a fibre in patch pixels: a slowly turning walk with a steady curl.
  auto walk = [](Rng& r, cv::Point2d start, double dir, double length, double curl, double wiggle) {
    const double step = 0.5;
    const int steps = std::max(2, static_cast<int>(length / step));
    Noise1D bend(r, steps + 2.0, r.uniform(10, 40));
    std::vector<cv::Point2d> path{start};
    for (int i = 0; i < steps; ++i) {
      dir += (curl + wiggle * bend(i)) * step;
      start += cv::Point2d(std::cos(dir), std::sin(dir)) * step;
      path.push_back(start);
    }
    return path;
  };

  const double r = rng.unit();
  const double curl = (r < 0.6 ? rng.uniform(-1.2, 1.2) : rng.uniform(-4, 4)) / size;
  const double wiggle = rng.uniform(0.5, 5.0) / size;
  const double thickness = rng.uniform(0.7, 1.9) * std::sqrt(size / 128.0);
  const double dir = rng.uniform(0, kTwoPi);
  // Most hairs bend less than a turn and a half; only a few curl into a full loop.
  const double max_turn = rng.chance(0.1) ? 7.0 : 4.2;
  double length = size * rng.uniform(0.7, 1.8);
  if (std::abs(curl) * length > max_turn) length = max_turn / std::abs(curl);
  Rng main_rng = rng.fork(1);
  std::vector<std::vector<cv::Point2d>> strands{walk(main_rng, {0, 0}, dir, length, curl, wiggle)};
  std::vector<double> widths{thickness};
  if (rng.chance(0.22)) {
    // A frayed end or a second fibre lying alongside.
    Rng extra = rng.fork(2);
    const auto& m = strands[0];
    const cv::Point2d from = m[static_cast<std::size_t>(rng.uniform(0, 0.6) * static_cast<double>(m.size()))];
    strands.push_back(walk(extra, from, dir + rng.uniform(-0.5, 0.5), size * rng.uniform(0.25, 0.8),
                           curl * rng.uniform(0.5, 1.5), wiggle));
    widths.push_back(thickness * 0.7);
  }
  // Fit the whole hair into the patch: a long hair is shown smaller rather than cut or bent at
  // the border.
  cv::Point2d lo(1e9, 1e9), hi(-1e9, -1e9);
  for (const auto& p : strands)
    for (const auto& q : p) lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)}, hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
  const double room = size - 2 * margin - 2 * thickness;
  const double fit = std::min({1.0, room / std::max(hi.x - lo.x, 1e-3), room / std::max(hi.y - lo.y, 1e-3)});
  const cv::Point2d centre = (lo + hi) * 0.5;
  const cv::Point2d offset(rng.uniform(-1, 1) * std::max(0.0, room - (hi.x - lo.x) * fit) * 0.5,
                           rng.uniform(-1, 1) * std::max(0.0, room - (hi.y - lo.y) * fit) * 0.5);
  for (std::size_t k = 0; k < strands.size(); ++k) {
    const auto& path = strands[k];
    auto to_fine = [&](const cv::Point2d& q) {
      const cv::Point2d p = ((q - centre) * fit + offset + cv::Point2d(size * 0.5, size * 0.5)) * (ss * 8.0);
      return cv::Point(cv::saturate_cast<int>(p.x), cv::saturate_cast<int>(p.y));
    };
    for (std::size_t i = 1; i < path.size(); ++i) {
      const double along = static_cast<double>(i) / static_cast<double>(path.size() - 1);
      const double taper = std::min(1.0, std::min(along, 1.0 - along) / 0.12);
      const int t = std::max(1, static_cast<int>(std::lround(widths[k] * ss * (0.35 + 0.65 * taper))));
      cv::line(fine, to_fine(path[i - 1]), to_fine(path[i]), cv::Scalar(255), t, cv::LINE_AA, shift);
    }
  }
  cv::Mat image = downsample(fine, size, size);
  image = image.mul(smooth_field(rng, image.size(), rng.integer(3, 8), 0.5, 1.0));
  return finish(image, sigma, rng.uniform(0.5, 1.0));
}

cv::Mat draw_scratch(int width, int height, Rng rng) {
  cv::Mat image(height, width, CV_32F, cv::Scalar(0));
  const double unit = width / 128.0;
  const double sigma = rng.uniform(0.25, 0.6);
  const double margin = std::max(3.0, 3.0 * sigma + 2.0);
  const int lines = rng.chance(0.55) ? 1 : (rng.chance(0.7) ? 2 : 3);
  const double main_x = width * 0.5 + rng.uniform(-0.15, 0.15) * width;
  for (int l = 0; l < lines; ++l) {
    const bool main = l == 0;
    const double x0 = main ? main_x : main_x + rng.uniform(2, 14) * unit * (rng.chance(0.5) ? 1 : -1);
    const double drift = rng.uniform(0, 0.035) * width;
    const double slant = rng.uniform(-0.015, 0.015) * width;
    Noise1D wander(rng, height + 2.0, rng.uniform(0.3, 1.0) * height);
    Noise1D flicker(rng, height + 2.0, rng.uniform(3, 14));
    Noise1D thickness_noise(rng, height + 2.0, rng.uniform(10, 40));
    const double base_width = (main ? rng.uniform(0.7, 2.6) : rng.uniform(0.5, 1.3)) * std::pow(unit, 0.6);
    const double strength = main ? rng.uniform(0.55, 1.0) : rng.uniform(0.25, 0.6);
    const bool glow = rng.chance(0.3);
    // A scratch runs along the film; in the patch it fades in and out before the ends.
    const double start = margin + rng.uniform(0, 0.12) * height;
    const double end = height - margin - rng.uniform(0, 0.12) * height;
    const double fade = rng.uniform(4, 20) * std::max(1.0, height / 256.0);
    struct Gap {
      double at, half;
    };
    std::vector<Gap> gaps(static_cast<std::size_t>(rng.chance(0.5) ? rng.integer(1, 5) : 0));
    for (auto& g : gaps) g = {rng.uniform(start, end), rng.uniform(1, 16) * height / 256.0};
    for (int y = 0; y < height; ++y) {
      const double py = y + 0.5;
      if (py < start || py > end) continue;
      double level = strength * (0.72 + 0.28 * flicker(py));
      level *= std::min(1.0, std::min(py - start, end - py) / fade);
      for (const auto& g : gaps) {
        const double z = std::abs(py - g.at) / g.half;
        if (z < 1.5) level *= std::clamp(z - 0.5, 0.0, 1.0);
      }
      if (level <= 0) continue;
      const double xc = x0 + drift * wander(py) + slant * (py / height - 0.5);
      const double w = std::max(0.35, base_width * (1.0 + 0.35 * thickness_noise(py)));
      float* row = image.ptr<float>(y);
      const int xa = std::max(0, static_cast<int>(xc - w * 3 - 2)), xb = std::min(width, static_cast<int>(xc + w * 3 + 3));
      for (int x = xa; x < xb; ++x) {
        const double dx = std::abs(x + 0.5 - xc);
        double v = std::clamp(w * 0.5 + 0.5 - dx, 0.0, 1.0);
        if (glow) v += 0.22 * std::exp(-(dx * dx) / (w * w * 2.5));
        row[x] = std::max(row[x], static_cast<float>(level * std::min(v, 1.0)));
      }
    }
  }
  // Keep the content clear of the left and right borders even after drift and blur.
  for (int x = 0; x < width; ++x) {
    if (x + 0.5 < margin || x + 0.5 > width - margin) image.col(x).setTo(0);
  }
  return finish(image, sigma, rng.uniform(0.5, 1.0));
}

}  // namespace lumivane::assetgen
