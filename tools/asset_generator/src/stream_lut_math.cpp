/*
 * Converts single colours between display code and several film and camera encodings, mostly as
 * forward and inverse pairs. The ACES pair runs the full rendering and output transforms, or their
 * inverses in reverse order; the wide-gamut pairs decode to linear light, apply a matrix and
 * encode again. Two further curves are interpolated from tabulated checkpoints, and their inverses
 * are found by bisection. Matrices, splines and curves that need computing are built once, on
 * first use, and only read afterwards.
 */
#include "stream_lut_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace lumivane::lutgen {
namespace {

// ---- 3 x 3 algebra, column-vector convention ------------------------------------------------

struct M3 {
  double m[3][3];
};

Rgb mul(const M3& a, const Rgb& v) {
  Rgb r{};
  for (int i = 0; i < 3; ++i) r[i] = a.m[i][0] * v[0] + a.m[i][1] * v[1] + a.m[i][2] * v[2];
  return r;
}

M3 mul(const M3& a, const M3& b) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  return r;
}

// Divides the adjugate by the determinant, so the matrix must not be singular; there is no check
// for a zero determinant.
M3 inverse(const M3& a) {
  const auto& m = a.m;
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  M3 r{};
  r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

M3 diag(const Rgb& d) { return M3{{{d[0], 0, 0}, {0, d[1], 0}, {0, 0, d[2]}}}; }

struct Chromaticities {
  double rx, ry, gx, gy, bx, by, wx, wy;
};

Rgb white_xyz(double x, double y) { return {x / y, 1.0, (1 - x - y) / y}; }

// The columns of p are the XYZ values of the primaries, each at Y = 1. Solving for s finds how
// much of each primary adds up to the white point, so RGB (1, 1, 1) maps exactly to white with Y =
// 1.
M3 rgb_to_xyz(const Chromaticities& c) {
  const M3 p{{{c.rx / c.ry, c.gx / c.gy, c.bx / c.by}, {1, 1, 1},
              {(1 - c.rx - c.ry) / c.ry, (1 - c.gx - c.gy) / c.gy, (1 - c.bx - c.by) / c.by}}};
  const Rgb s = mul(inverse(p), white_xyz(c.wx, c.wy));
  return mul(p, diag(s));
}

/// Bradford adaptation between two white points.
M3 bradford(double sx, double sy, double dx, double dy) {
  const M3 b{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  const Rgb src = mul(b, white_xyz(sx, sy)), dst = mul(b, white_xyz(dx, dy));
  // Scales each cone response by the ratio of the two whites, then returns to XYZ. The source
  // white therefore lands exactly on the destination white.
  return mul(inverse(b), mul(diag({dst[0] / src[0], dst[1] / src[1], dst[2] / src[2]}), b));
}

Rgb clamp(Rgb v, double lo, double hi) {
  for (auto& c : v) c = std::clamp(c, lo, hi);
  return v;
}

// ---- ACES 1.0 output transform for Rec.709, 100 nits, dim surround -------------------------

constexpr Chromaticities kAp0{0.7347, 0.2653, 0.0, 1.0, 0.0001, -0.0770, 0.32168, 0.33767};
constexpr Chromaticities kAp1{0.713, 0.293, 0.165, 0.830, 0.128, 0.044, 0.32168, 0.33767};
constexpr Chromaticities kRec709{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
// The largest finite and the smallest positive 16-bit half-float values, used here to bound linear
// light and to keep logarithms finite.
constexpr double kHalfMax = 65504.0;
constexpr double kHalfMin = 5.96046448e-08;

// Members are initialised in declaration order and later ones read earlier ones, so the order
// matters: saturation() uses ap1_to_xyz, which must come before rrt_sat and odt_sat.
struct AcesMatrices {
  M3 ap0_to_xyz = rgb_to_xyz(kAp0);
  M3 ap1_to_xyz = rgb_to_xyz(kAp1);
  M3 xyz_to_ap1 = inverse(ap1_to_xyz);
  // AP0 and AP1 share one white point, so no adaptation is needed between them, unlike on the way
  // to Rec.709.
  M3 ap0_to_ap1 = mul(xyz_to_ap1, ap0_to_xyz);
  M3 ap1_to_ap0 = inverse(ap0_to_ap1);
  M3 d60_to_d65 = bradford(kAp0.wx, kAp0.wy, kRec709.wx, kRec709.wy);
  M3 rec709_to_xyz = rgb_to_xyz(kRec709);
  M3 xyz_to_rec709 = inverse(rec709_to_xyz);
  M3 rrt_sat = saturation(0.96);
  M3 odt_sat = saturation(0.93);

  // Mixes each channel with luminance, whose weights are the Y row of ap1_to_xyz. Those weights
  // sum to 1, so greys are unchanged, while s = 0.96 moves a colour 4% of the way towards its own
  // luminance.
  M3 saturation(double s) const {
    const double* y = ap1_to_xyz.m[1];
    M3 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = (1.0 - s) * y[j] + (i == j ? s : 0.0);
    return r;
  }
};

const AcesMatrices& aces() {
  static const AcesMatrices m;
  return m;
}

/// The segmented quadratic B-spline tone scales of the RRT (c5) and the ODT (c9).
struct SegmentedSpline {
  // Coefficients are base-10 logarithms of the output. The min, mid and max points are linear
  // values, and the slopes apply in log-log space below min_x and above max_x.
  std::vector<double> coefs_low, coefs_high;
  double min_x, min_y, mid_x, mid_y, max_x, max_y, slope_low, slope_high;

  double forward(double x) const {
    // The floor keeps the logarithm finite for zero and negative input, which then falls on the
    // low extension.
    const double logx = std::log10(std::max(x, kHalfMin));
    const double lmin = std::log10(min_x), lmid = std::log10(mid_x), lmax = std::log10(max_x);
    auto segment = [](const std::vector<double>& c, double coord) {
      // Six coefficients give coordinates from 0 to 3, and each piece reads three neighbours. The
      // cap on j keeps c[j + 2] in bounds if rounding pushes the coordinate up to its end.
      const int j = std::min(static_cast<int>(coord), static_cast<int>(c.size()) - 3);
      const double t = coord - j;
      const double a = 0.5 * c[j] - c[j + 1] + 0.5 * c[j + 2];
      const double b = -c[j] + c[j + 1];
      // At t = 0 the value is the mean of two neighbouring coefficients. This is how the halves
      // join: for the RRT, the low half ends at (-0.48525 + 1.84773) / 2 = 0.68124 and the high
      // half starts there too, which is log10(4.8).
      const double k = 0.5 * c[j] + 0.5 * c[j + 1];
      return t * t * a + t * b + k;
    };
    double logy;
    if (logx <= lmin) {
      logy = logx * slope_low + (std::log10(min_y) - slope_low * lmin);
    } else if (logx < lmid) {
      logy = segment(coefs_low, (coefs_low.size() - 3) * (logx - lmin) / (lmid - lmin));
    } else if (logx < lmax) {
      logy = segment(coefs_high, (coefs_high.size() - 3) * (logx - lmid) / (lmax - lmid));
    } else {
      // With slope_high = 0.04, ten times the input above max_x raises the output by a factor of
      // about 1.096. reverse() does not follow this extension and returns max_x for such outputs.
      logy = logx * slope_high + (std::log10(max_y) - slope_high * lmax);
    }
    return std::pow(10.0, logy);
  }

  /// The tone scale is increasing between its end points and flat or clamped outside, so the
  /// inverse is searched between min_x and max_x.
  double reverse(double y) const {
    double lo = std::log10(min_x), hi = std::log10(max_x);
    if (y <= forward(min_x)) return min_x;
    if (y >= forward(max_x)) return max_x;
    // Bisection works on the logarithm of x, so precision is relative across the whole range, and
    // 80 halvings exhaust double precision.
    for (int i = 0; i < 80; ++i) {
      const double mid = 0.5 * (lo + hi);
      (forward(std::pow(10.0, mid)) < y ? lo : hi) = mid;
    }
    return std::pow(10.0, 0.5 * (lo + hi));
  }
};

const SegmentedSpline& rrt_spline() {
  static const SegmentedSpline s{{-4.0000000000, -4.0000000000, -3.1573765773, -0.4852499958, 1.8477324706,
                                  1.8477324706},
                                 {-0.7185482425, 2.0810307172, 3.6681241237, 4.0000000000, 4.0000000000,
                                  4.0000000000},
                                 0.18 * std::pow(2.0, -15),
                                 0.0001,
                                 0.18,
                                 4.8,
                                 0.18 * std::pow(2.0, 18),
                                 10000.0,
                                 0.0,
                                 0.0};
  return s;
}

// The breakpoints are RRT outputs for 0.18 at 6.5 stops below, at and 6.5 stops above, because
// this curve takes the RRT's result as input. Changing the RRT spline therefore moves them too.
const SegmentedSpline& odt_spline() {
  static const SegmentedSpline s{{-1.6989700043, -1.6989700043, -1.4779000000, -1.2291000000, -0.8648000000,
                                  -0.4480000000, 0.0051800000, 0.4511080334, 0.9113744414, 0.9113744414},
                                 {0.5154386965, 0.8470437783, 1.1358000000, 1.3802000000, 1.5197000000,
                                  1.5985000000, 1.6467000000, 1.6746091357, 1.6878733390, 1.6878733390},
                                 rrt_spline().forward(0.18 * std::pow(2.0, -6.5)),
                                 0.02,
                                 rrt_spline().forward(0.18),
                                 4.8,
                                 rrt_spline().forward(0.18 * std::pow(2.0, 6.5)),
                                 48.0,
                                 0.0,
                                 0.04};
  return s;
}

double rgb_2_saturation(const Rgb& c) {
  const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  // The larger floor in the divisor damps saturation near black: (0.001, 0, 0) yields about 0.1
  // instead of 1. The small floors keep negative channels from inflating the difference.
  return (std::max(mx, 1e-10) - std::max(mn, 1e-10)) / std::max(mx, 1e-2);
}

double rgb_2_yc(const Rgb& c) {
  const double r = c[0], g = c[1], b = c[2];
  // The sum equals half the squared channel differences, so it is never negative except through
  // rounding, which the max absorbs. Greys have no chroma and return their own value.
  const double chroma = std::sqrt(std::max(0.0, b * (b - g) + g * (g - r) + r * (r - b)));
  return (b + g + r + 1.75 * chroma) / 3.0;
}

// Maps -2 to 2 smoothly onto 0 to 1 and stays flat outside. With the callers' (sat - 0.4) / 0.2,
// saturation 0 gives 0, 0.4 gives 0.5 and 0.8 gives 1.
double sigmoid_shaper(double x) {
  const double t = std::max(1.0 - std::abs(x / 2.0), 0.0);
  const double sign = x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
  return (1.0 + sign * (1.0 - t * t)) / 2.0;
}

// Full gain in the shadows fades to none in the brighter tones, and the pieces meet at both
// limits. For mid = 0.08 the fade runs from 0.0533 to 0.16, with half the gain at 0.08.
double glow_fwd(double yc, double gain, double mid) {
  if (yc <= 2.0 / 3.0 * mid) return gain;
  if (yc >= 2.0 * mid) return 0.0;
  return gain * (mid / yc - 0.5);
}

// Takes the brightness after the glow, so the lower limit is scaled by 1 + gain. Adding 1 to the
// result gives the undoing factor: in the shadows, 1 - gain / (1 + gain) = 1 / (1 + gain).
double glow_inv(double yc, double gain, double mid) {
  if (yc <= (1 + gain) * 2.0 / 3.0 * mid) return -gain / (1 + gain);
  if (yc >= 2.0 * mid) return 0.0;
  return gain * (mid / yc - 0.5) / (gain / 2.0 - 1.0);
}

/// Hue in degrees, NaN for neutral colours.
double rgb_2_hue(const Rgb& c) {
  if (c[0] == c[1] && c[1] == c[2]) return std::numeric_limits<double>::quiet_NaN();
  double hue = (180.0 / M_PI) * std::atan2(std::sqrt(3.0) * (c[1] - c[2]), 2 * c[0] - c[1] - c[2]);
  if (hue < 0) hue += 360.0;
  return hue;
}

// Wraps the difference so that hues just below 360 count as close to red: 350 degrees around
// centre 0 becomes -10. NaN passes through unchanged.
double center_hue(double hue, double centre) {
  double h = hue - centre;
  if (h < -180.0) h += 360.0;
  else if (h > 180.0) h -= 360.0;
  return h;
}

double cubic_basis_shaper(double x, double width) {
  static const double m[4][4] = {{-1. / 6, 3. / 6, -3. / 6, 1. / 6},
                                 {3. / 6, -6. / 6, 3. / 6, 0. / 6},
                                 {-3. / 6, 0. / 6, 3. / 6, 0. / 6},
                                 {1. / 6, 4. / 6, 1. / 6, 0. / 6}};
  const double knots[5] = {-width / 2, -width / 4, 0, width / 4, width / 2};
  // Written as a negated test so that NaN, the hue of a neutral colour, also returns 0 and leaves
  // greys untouched.
  if (!(x > knots[0] && x < knots[4])) return 0.0;
  const double coord = (x - knots[0]) * 4.0 / width;
  const int j = static_cast<int>(coord);
  const double t = coord - j;
  const double mono[4] = {t * t * t, t * t, t, 1.0};
  // The matrix columns run from the last falling piece to the first rising one, so the index is
  // reversed. At x = 0, j is 2 and t is 0, which picks 4/6 from column 1; the final factor 1.5
  // turns that peak into 1.
  const int col = 3 - j;
  if (col < 0 || col > 3) return 0.0;
  double y = 0;
  for (int i = 0; i < 4; ++i) y += mono[i] * m[i][col];
  return y * 1.5;
}

constexpr double kRedScale = 0.82, kRedPivot = 0.03, kRedWidth = 135.0, kGlowGain = 0.05, kGlowMid = 0.08;

Rgb rrt(Rgb a) {
  const auto& m = aces();
  const double sat = rgb_2_saturation(a);
  const double s = sigmoid_shaper((sat - 0.4) / 0.2);
  const double glow = 1.0 + glow_fwd(rgb_2_yc(a), kGlowGain * s, kGlowMid);
  for (auto& c : a) c *= glow;
  const double weight = cubic_basis_shaper(center_hue(rgb_2_hue(a), 0.0), kRedWidth);
  // Pulls saturated reds towards the pivot, using the saturation measured before the glow. With
  // weight and sat at 1, a red of 1 becomes 1 + (0.03 - 1) * 0.18 = 0.8254.
  a[0] += weight * sat * (kRedPivot - a[0]) * (1.0 - kRedScale);
  a = clamp(a, 0.0, std::numeric_limits<double>::infinity());
  Rgb pre = clamp(mul(m.ap0_to_ap1, a), 0.0, kHalfMax);
  pre = mul(m.rrt_sat, pre);
  Rgb post{};
  for (int i = 0; i < 3; ++i) post[i] = rrt_spline().forward(pre[i]);
  return mul(m.ap1_to_ap0, post);
}

// Undoes rrt() from the last step to the first, so the red change is removed before the glow.
// Values that rrt() clamped cannot be recovered.
Rgb inverse_rrt(const Rgb& oces) {
  const auto& m = aces();
  const Rgb pre = mul(m.ap0_to_ap1, oces);
  Rgb post{};
  for (int i = 0; i < 3; ++i) post[i] = rrt_spline().reverse(pre[i]);
  post = clamp(mul(inverse(m.rrt_sat), post), 0.0, kHalfMax);
  Rgb a = clamp(mul(m.ap1_to_ap0, post), 0.0, kHalfMax);
  const double centred = center_hue(rgb_2_hue(a), 0.0);
  const double weight = cubic_basis_shaper(centred, kRedWidth);
  // Near red, the smallest channel is green on the magenta side and blue on the yellow side. A NaN
  // hue picks blue, but its weight is 0, so the choice has no effect.
  const double min_chan = centred < 0 ? a[1] : a[2];
  const double qa = weight * (1.0 - kRedScale) - 1.0;
  const double qb = a[0] - weight * (kRedPivot + min_chan) * (1.0 - kRedScale);
  const double qc = weight * kRedPivot * min_chan * (1.0 - kRedScale);
  // Substituting sat = (red - min) / red into the forward step gives a quadratic in the original
  // red. As qa is negative, this root is the non-negative one: 0.8254 with min 0 and weight 1
  // returns 1, and weight 0 returns the input.
  a[0] = (-qb - std::sqrt(std::max(0.0, qb * qb - 4.0 * qa * qc))) / (2.0 * qa);
  // Scaling all channels equally leaves saturation unchanged while the maximum is at least 0.01,
  // so the glow strength can be measured from the glowed colour.
  const double sat = rgb_2_saturation(a);
  const double s = sigmoid_shaper((sat - 0.4) / 0.2);
  const double glow = 1.0 + glow_inv(rgb_2_yc(a), kGlowGain * s, kGlowMid);
  for (auto& c : a) c *= glow;
  return a;
}

// Applies the power to luminance alone and keeps the xy chromaticity. Luminance 0.5 with gamma
// 0.9811 becomes about 0.507, and passing 1 / gamma reverses it. The small substitutes prevent
// division by zero for black.
Rgb surround(const Rgb& linear, double gamma) {
  const auto& m = aces();
  Rgb xyz = mul(m.ap1_to_xyz, linear);
  double sum = xyz[0] + xyz[1] + xyz[2];
  if (sum == 0) sum = 1e-10;
  const double x = xyz[0] / sum, y = xyz[1] / sum;
  const double big_y = std::pow(std::max(xyz[1], 0.0), gamma);
  const double yy = std::max(y, 1e-10);
  xyz = {x * big_y / yy, big_y, (1 - x - y) * big_y / yy};
  return mul(m.xyz_to_ap1, xyz);
}

constexpr double kCinemaWhite = 48.0, kCinemaBlack = 0.02, kDimSurroundGamma = 0.9811, kDisplayGamma = 2.4;

Rgb odt(const Rgb& oces) {
  const auto& m = aces();
  const Rgb pre = mul(m.ap0_to_ap1, oces);
  Rgb cv{};
  // Rescales cinema luminance so that 0.02 becomes 0 and 48 becomes 1; inverse_odt applies the
  // opposite scaling before its spline lookup.
  for (int i = 0; i < 3; ++i) cv[i] = (odt_spline().forward(pre[i]) - kCinemaBlack) / (kCinemaWhite - kCinemaBlack);
  cv = surround(cv, kDimSurroundGamma);
  cv = mul(m.odt_sat, cv);
  const Rgb display = clamp(mul(m.xyz_to_rec709, mul(m.d60_to_d65, mul(m.ap1_to_xyz, cv))), 0.0, 1.0);
  Rgb code{};
  for (int i = 0; i < 3; ++i) code[i] = std::pow(display[i], 1.0 / kDisplayGamma);
  return code;
}

Rgb inverse_odt(const Rgb& code) {
  const auto& m = aces();
  Rgb display{};
  for (int i = 0; i < 3; ++i) display[i] = std::pow(std::clamp(code[i], 0.0, 1.0), kDisplayGamma);
  Rgb cv = mul(m.xyz_to_ap1, mul(inverse(m.d60_to_d65), mul(m.rec709_to_xyz, display)));
  // Saturation is undone before the surround because odt() applied it afterwards.
  cv = mul(inverse(m.odt_sat), cv);
  cv = surround(cv, 1.0 / kDimSurroundGamma);
  Rgb post{};
  for (int i = 0; i < 3; ++i) post[i] = odt_spline().reverse(cv[i] * (kCinemaWhite - kCinemaBlack) + kCinemaBlack);
  return mul(m.ap1_to_ap0, post);
}

// The straight piece accepts zero and negative light, where a logarithm would fail. Both pieces
// meet at 0.0078125 = 2^-7, where the code is (-7 + 9.72) / 17.52 = 0.155251, the threshold used
// in acescct_decode.
double acescct_encode(double lin) {
  if (lin <= 0.0078125) return 10.5402377416545 * lin + 0.0729055341958355;
  return (std::log2(lin) + 9.72) / 17.52;
}

double acescct_decode(double cct) {
  if (cct <= 0.155251141552511) return (cct - 0.0729055341958355) / 10.5402377416545;
  return std::min(std::pow(2.0, cct * 17.52 - 9.72), kHalfMax);
}

// ---- DaVinci Wide Gamut ---------------------------------------------------------------------

const M3 kRec709ToDwg{{{0.562767, 0.323517, 0.113716}, {0.077755, 0.749577, 0.172668}, {0.064669, 0.191999, 0.743332}}};
// Each row sums to 1, as in the opposite matrix, so greys pass through either one unchanged.
const M3 kDwgToRec709{{{1.898615, -0.792176, -0.106439}, {-0.168949, 1.488976, -0.320027}, {-0.121539, -0.315676, 1.437215}}};

double bt709_encode(double l) { return l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099; }
double bt709_decode(double v) { return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45); }

Rgb decode709(const Rgb& v) { return {bt709_decode(v[0]), bt709_decode(v[1]), bt709_decode(v[2])}; }
Rgb encode709(const Rgb& l) { return {bt709_encode(l[0]), bt709_encode(l[1]), bt709_encode(l[2])}; }

/// Brings a linear Rec.709 colour into [0, 1]: towards its own luminance until no channel is
/// below 0 or above 1, so hue is kept where clipping would shift it; then a final clip for
/// colours whose luminance itself is out of range.
Rgb compress_gamut(const Rgb& c) {
  const double y = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  if (y <= 0.0) return {0.0, 0.0, 0.0};
  if (y >= 1.0) return {1.0, 1.0, 1.0};
  double t = 1.0;
  // Keeps the smallest fraction that satisfies every channel. For (1.2, 0.5, 0.5), y is 0.6488 and
  // t is 0.3512 / 0.5512 = 0.637, giving about (1, 0.554, 0.554). The divisors cannot be zero
  // because y lies strictly between 0 and 1.
  for (double v : c) {
    if (v < 0.0) t = std::min(t, y / (y - v));
    if (v > 1.0) t = std::min(t, (1.0 - y) / (v - y));
  }
  Rgb r{};
  for (int i = 0; i < 3; ++i) r[i] = std::clamp(y + t * (c[i] - y), 0.0, 1.0);
  return r;
}

/// Points of one curve drawn from two columns of checkpoints: its own values at the grid and
/// the grid values its inverse reaches.
MonotoneCurve curve_from(std::vector<std::pair<double, double>> points) {
  std::sort(points.begin(), points.end());
  std::vector<double> x, y;
  for (const auto& [px, py] : points) {
    // Both columns can supply the same point, such as (0, 0). The first of any near-equal x values
    // is kept, since a tiny gap would make the slopes between points unreliable.
    if (!x.empty() && px - x.back() < 1e-9) continue;
    if (!y.empty() && py <= y.back()) throw std::runtime_error("checkpoints are not increasing");
    x.push_back(px);
    y.push_back(py);
  }
  return MonotoneCurve(std::move(x), std::move(y));
}

// Grid index, then the curve's value there, for the checkpoint rows.
constexpr int kCheckpointIndex[] = {0, 1, 2, 4, 6, 8, 16, 24, 32, 40, 48, 56, 60, 63, 64};
// Entries in this and the following tables match kCheckpointIndex by position, so the lengths and
// order must stay in step.
constexpr double kIntermediateCurve[] = {0,        0.071839, 0.095048, 0.129854, 0.161379, 0.192615, 0.333181, 0.510796,
                                         0.703975, 0.858244, 0.945113, 0.982788, 0.991638, 0.995865, 0.996948};
constexpr double kIntermediateInverse[] = {0,        0.000381, 0.002075, 0.011109, 0.030182, 0.057816, 0.179614, 0.281865,
                                           0.367971, 0.447990, 0.532509, 0.643183, 0.734264, 0.884153, 1};
constexpr double kCineonPrint[] = {0,        0,        0,        0,        0.000423, 0.015383, 0.121789, 0.271430,
                                   0.458969, 0.665722, 0.840389, 0.947933, 0.978955, 0.995082, 1};
constexpr double kCineonLog[] = {0.092866, 0.125505, 0.151629, 0.192157, 0.223453, 0.253010, 0.358877, 0.446983,
                                 0.524926, 0.599924, 0.680186, 0.782361, 0.858137, 0.950362, 1};
constexpr double kCineonBlack = 0.092866;
constexpr double kIntermediatePeak = 0.996948;

const MonotoneCurve& intermediate_curve() {
  static const MonotoneCurve curve = [] {
    std::vector<std::pair<double, double>> p;
    for (std::size_t k = 0; k < std::size(kCheckpointIndex); ++k) {
      const double v = kCheckpointIndex[k] / 64.0;
      p.emplace_back(v, kIntermediateCurve[k]);
      // The inverse reaches 1 only by clamping at the curve's peak; that point is not on the curve.
      if (kCheckpointIndex[k] != 64) p.emplace_back(kIntermediateInverse[k], v);
    }
    // Pairs from the telling entries of the forward table: the Rec.709 to Wide Gamut result and
    // the curve input that gives it.
    const std::pair<double, double> telling[] = {{0.532143, 0.749493}, {0.178882, 0.249195}, {0.153063, 0.221485},
                                                 {0.301625, 0.402197}, {0.189639, 0.261128}, {0.127550, 0.195209}};
    // Here the first number is the curve input and the second its result, as for the other points:
    // 0.532143 -> 0.749493 lies between 0.5 -> 0.703975 and 0.625 -> 0.858244.
    for (const auto& t : telling) p.push_back(t);
    return curve_from(std::move(p));
  }();
  return curve;
}

/// Cineon log curve: working encoding to Cineon code.
const MonotoneCurve& cineon_log_curve() {
  static const MonotoneCurve curve = [] {
    std::vector<std::pair<double, double>> p;
    for (std::size_t k = 0; k < std::size(kCheckpointIndex); ++k) {
      const double v = kCheckpointIndex[k] / 64.0;
      p.emplace_back(v, kCineonLog[k]);
      // Rows with a print value of 0 are skipped: they would put several different heights at x =
      // 0, where the forward column already supplies 0.092866.
      if (kCineonPrint[k] > 0) p.emplace_back(kCineonPrint[k], v);
    }
    return curve_from(std::move(p));
  }();
  return curve;
}

}  // namespace

// Needs at least two points with strictly increasing x, because the end slopes come from the first
// and last intervals and every interval width is a divisor.
MonotoneCurve::MonotoneCurve(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)) {
  const std::size_t n = x_.size();
  std::vector<double> h(n - 1), d(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    h[k] = x_[k + 1] - x_[k];
    d[k] = (y_[k + 1] - y_[k]) / h[k];
  }
  m_.assign(n, 0.0);
  m_[0] = d[0];
  m_[n - 1] = d[n - 2];
  for (std::size_t k = 1; k + 1 < n; ++k) {
    // A flat spot or a change of direction keeps slope 0, which prevents overshoot. Otherwise the
    // weighted harmonic mean leans towards the gentler side: with equal widths, slopes 1 and 3
    // give 1.5 rather than 2.
    if (d[k - 1] * d[k] <= 0) continue;
    const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
    m_[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
  }
}

double MonotoneCurve::operator()(double x) const {
  if (x <= x_.front()) return y_.front() + m_.front() * (x - x_.front());
  if (x >= x_.back()) return y_.back() + m_.back() * (x - x_.back());
  // The end cases have already returned, so x lies strictly inside and k + 1 is a valid index.
  const std::size_t k = static_cast<std::size_t>(std::upper_bound(x_.begin(), x_.end(), x) - x_.begin()) - 1;
  const double h = x_[k + 1] - x_[k], t = (x - x_[k]) / h;
  const double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * y_[k] + (t3 - 2 * t2 + t) * h * m_[k] + (-2 * t3 + 3 * t2) * y_[k + 1] +
         (t3 - t2) * h * m_[k + 1];
}

// Bisection relies on increasing y values. Beyond the ends it returns the end x, so the straight
// extensions of operator() are not inverted.
double MonotoneCurve::inverse(double y) const {
  if (y <= y_.front()) return x_.front();
  if (y >= y_.back()) return x_.back();
  double lo = x_.front(), hi = x_.back();
  for (int i = 0; i < 64; ++i) {
    const double mid = 0.5 * (lo + hi);
    ((*this)(mid) < y ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

Rgb aces_cct_inverse(const Rgb& cct) {
  Rgb ap1{};
  for (int i = 0; i < 3; ++i) ap1[i] = acescct_decode(cct[i]);
  // ACEScct is based on AP1 primaries while rrt() expects AP0, hence the matrix before it.
  return clamp(odt(rrt(mul(aces().ap1_to_ap0, ap1))), 0.0, 1.0);
}

Rgb aces_cct_forward(const Rgb& code) {
  const Rgb ap1 = mul(aces().ap0_to_ap1, inverse_rrt(inverse_odt(code)));
  Rgb cct{};
  // Code 1 stands for linear 2^(17.52 - 9.72), about 222.9; brighter results are cut there.
  for (int i = 0; i < 3; ++i) cct[i] = std::clamp(acescct_encode(ap1[i]), 0.0, 1.0);
  return cct;
}

Rgb dvr_wg_rec709_forward(const Rgb& code) { return clamp(encode709(mul(kRec709ToDwg, decode709(code))), 0.0, 1.0); }

Rgb dvr_wg_rec709_inverse(const Rgb& code) {
  return clamp(encode709(compress_gamut(mul(kDwgToRec709, decode709(code)))), 0.0, 1.0);
}

// The tabulated curve peaks at 0.996948, so channels at or above that have no distinct inverse and
// become 1.
Rgb dvr_wg_intermediate_forward(const Rgb& code) {
  const Rgb wide = dvr_wg_rec709_forward(code);
  Rgb out{};
  for (int i = 0; i < 3; ++i)
    out[i] = wide[i] >= kIntermediatePeak ? 1.0 : std::clamp(intermediate_curve().inverse(wide[i]), 0.0, 1.0);
  return out;
}

Rgb dvr_wg_intermediate_inverse(const Rgb& code) {
  Rgb wide{};
  for (int i = 0; i < 3; ++i) wide[i] = intermediate_curve()(std::clamp(code[i], 0.0, 1.0));
  // Clips each channel separately, whereas dvr_wg_rec709_inverse moves the colour towards its
  // luminance, so hue can shift here.
  const Rgb linear = clamp(mul(kDwgToRec709, decode709(wide)), 0.0, 1.0);
  return clamp(encode709(linear), 0.0, 1.0);
}

Rgb cineon_inverse(const Rgb& code) {
  Rgb out{};
  for (int i = 0; i < 3; ++i) out[i] = std::clamp(cineon_log_curve()(std::clamp(code[i], 0.0, 1.0)), 0.0, 1.0);
  return out;
}

// Codes at or below 0.092866, the log curve's value at 0, all become black; higher ones are
// inverted by bisection.
Rgb cineon_forward(const Rgb& code) {
  Rgb out{};
  for (int i = 0; i < 3; ++i)
    out[i] = code[i] <= kCineonBlack ? 0.0 : std::clamp(cineon_log_curve().inverse(code[i]), 0.0, 1.0);
  return out;
}

}  // namespace lumivane::lutgen
