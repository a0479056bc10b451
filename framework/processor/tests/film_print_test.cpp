// The film print stage: the print response baked into its cube against a CPU version of the
// response, read through the cube as the kernel reads it, and the opacity that fades it in.

#include "lumivane/processor/film_print.hpp"

#include "colour_reference.hpp"
#include "shared/film_print_weights.h"

namespace lumivane::test {
namespace {

// Checks the GPU print stage against a model built up in layers: exposure_value gives the film
// curve for one channel, contrast_value bends it, print_response joins the channels at one cube
// node, and through_cube blends eight such nodes. A PrintCase feeds both sides, the kernel through
// print_state and the model directly, so a new setting has to be added to both. The table of
// exposure weights and the opacity fade have tests of their own, which use no GPU fixture.
struct PrintCase {
  std::string name;
  float exposure;
  bool emulation;
  float contrast;  // mapped
  float density;
  float color_density;  // mapped
  int model;
};

// Blends two neighbouring rows of a weight table, where row 3 is 0 EV. The exposure is cut towards
// zero to find row i, n lies one step further from zero, and f is the share of row i. At 1.5 the
// rows are 4 and 5 with f at 0.5; at -1.5 they are 2 and 1; at 0.7 row 3 counts 0.3 and row 4
// counts 0.7.
float exposure_value(const PrintCase& p, float v) {
  // Tables 0 and 1 are for emulation on, 2 and 3 for emulation off. A model other than 100 counts
  // as normal, so model 7 with emulation reads table 1.
  const int table = (p.model == 100 ? 0 : 1) + (p.emulation ? 0 : 2);
  const float e = p.exposure;
  // Each row is clamped on its own, so past the ends both land on the same row and f stops
  // mattering: 3.0 gives 6 and 6, -4.5 gives 0 and 0.
  const int i = std::clamp(static_cast<int>(std::trunc(e)) + 3, 0, 6);
  const int n = std::clamp(static_cast<int>(std::trunc(e)) + 3 + (e >= 0.0f ? 1 : -1), 0, 6);
  const float f = 1.0f - (std::fabs(e) - std::trunc(std::fabs(e)));
  const auto curve = [&](int row) {
    const float* w = print_exposure_weights[table][row];
    return w[0] * std::pow(v, w[1]) + w[2];
  };
  float result = curve(n) + (curve(i) - curve(n)) * f;
  // Narrows the range at both ends: 0 becomes 0.0516 and 1 becomes 0.93757.
  if (p.emulation) result = result * (1.0f - print_exposure_proof_weights[0]) + print_exposure_proof_weights[1];
  return result;
}

// Needs v within 0..1, which print_response ensures by clamping first; a negative v would make pow
// return NaN. With contrast 0 both blends fall away and v comes back as it was.
float contrast_value(const PrintCase& p, float v) {
  const float contrast = p.contrast > 0.0f ? 2.0f * p.contrast : p.contrast;
  float t;
  if (contrast >= 0.0f) {
    t = (v - 0.5f) * (contrast + 1.0f) + 0.5f;
    // The power fades the steeper line out towards black and white. For contrast 0.5 (doubled to
    // 1), density 4 and v 0.25, the line gives 0, the weight is 0.25^0.25 = 0.707, and the result
    // is about 0.073.
    t = v + (t - v) * std::pow(t < 0.5f ? v : 1.0f - v, 1.0f / p.density);
  } else {
    // Fits the curve into a narrower range around the middle. At contrast -0.5, r runs from 0.25
    // to 0.75, and the half blend on the next line turns black into 0.125 and white into 0.875.
    const float r = (std::pow(v, 1.0f / p.density) - contrast) / (1.0f - 2.0f * contrast);
    t = v + (r - v) * std::fabs(contrast);
  }
  return clamp01(t);
}

Rgb print_response(const PrintCase& p, const Rgb& node) {
  Rgb rgb;
  for (int i = 0; i < 3; ++i) rgb[i] = contrast_value(p, clamp01(exposure_value(p, node[i])));
  const float l = luma601(rgb);
  const float mx = std::max({rgb[0], rgb[1], rgb[2]});
  // The mix weight is negative for a positive colour density, which pushes the lower channels away
  // from the largest one; a negative density draws them up towards it. The largest channel keeps
  // its value, and greys do not change because mx equals l.
  return clamp01(mix(rgb, Rgb{mx, mx, mx}, (mx - l) * -p.color_density));
}

// The cube's trilinear read between the eight nodes around the colour.
Rgb through_cube(const PrintCase& p, const Rgb& c) {
  // The highest node index, so the cube has 65 nodes on each axis.
  constexpr float last = 64.0f;
  int base[3];
  float frac[3];
  for (int i = 0; i < 3; ++i) {
    const float x = clamp01(c[i]) * last;
    // The cap keeps the upper neighbour inside the cube: an input of 1.0 gives base 63 with frac
    // 1, which reads node 64 in full.
    base[i] = std::min(static_cast<int>(x), 63);
    frac[i] = x - base[i];
  }
  Rgb out{0.0f, 0.0f, 0.0f};
  // Bit i of corner picks the lower or upper node on channel i, and the eight weights add up to 1.
  for (int corner = 0; corner < 8; ++corner) {
    float w = 1.0f;
    Rgb node;
    for (int i = 0; i < 3; ++i) {
      const int up = (corner >> i) & 1;
      w *= up ? frac[i] : 1.0f - frac[i];
      node[i] = (base[i] + up) / last;
    }
    const Rgb r = print_response(p, node);
    for (int i = 0; i < 3; ++i) out[i] += w * r[i];
  }
  return out;
}

// Contrast and colour density are stored as a hundred times their mapped value, so 0.5 becomes 50;
// exposure and print density are passed on unchanged.
State print_state(const PrintCase& p) {
  State state;
  state.print_options.exposure = p.exposure;
  state.print_options.print_film_emulation = p.emulation;
  state.print_options.tonal_contrast.value = p.contrast * 100.0f;
  state.print_options.print_density = p.density;
  state.print_options.color_density.value = p.color_density * 100.0f;
  state.print_options.print_model = p.model;
  return state;
}

// The response of each measured print curve at a quarter, half and full exposure, worked out in
// double precision from the published {a, b, c} of each step, apart from the table the kernel and
// the reference above share: a wrong coefficient there fails here.
TEST(PrintExposureWeights, EachCurveGivesItsMeasuredResponse) {
  // Indexed like the weights: table, then step from -3 to +3 EV, then exposure. The table order
  // must stay the one exposure_value computes.
  constexpr float kResponse[4][7][3] = {
      // contrast model, range limited
      {{0.032619f, 0.104867f, 0.706560f},
       {0.063179f, 0.203377f, 0.884760f},
       {0.127150f, 0.333727f, 0.956920f},
       {0.251450f, 0.498175f, 0.991625f},
       {0.390883f, 0.626801f, 0.994030f},
       {0.502240f, 0.710763f, 0.995160f},
       {0.639385f, 0.801588f, 0.994200f}},
      // normal model, range limited
      {{0.046699f, 0.178907f, 0.985480f},
       {0.076541f, 0.257379f, 0.984250f},
       {0.127739f, 0.348327f, 0.986240f},
       {0.250000f, 0.500000f, 1.000000f},
       {0.352409f, 0.592037f, 0.993593f},
       {0.487668f, 0.696555f, 0.988910f},
       {0.629781f, 0.795340f, 0.995000f}},
      // contrast model, full range
      {{0.017231f, 0.105856f, 0.650300f},
       {0.045068f, 0.199746f, 0.885300f},
       {0.120080f, 0.337057f, 0.946100f},
       {0.250000f, 0.500000f, 1.000000f},
       {0.386772f, 0.621599f, 0.999000f},
       {0.493102f, 0.703616f, 1.004000f},
       {0.616601f, 0.789937f, 1.012000f}},
      // normal model, full range
      {{0.030513f, 0.173206f, 0.983200f},
       {0.067214f, 0.256835f, 0.981400f},
       {0.124865f, 0.350488f, 0.983800f},
       {0.250000f, 0.500000f, 1.000000f},
       {0.352079f, 0.591550f, 0.993900f},
       {0.482182f, 0.691714f, 0.992300f},
       {0.607727f, 0.782681f, 1.008000f}}};
  constexpr float kExposures[3] = {0.25f, 0.5f, 1.0f};
  for (int table = 0; table < 4; ++table) {
    for (int step = 0; step < 7; ++step) {
      const float* w = print_exposure_weights[table][step];
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(w[0] * std::pow(kExposures[k], w[1]) + w[2], kResponse[table][step][k], 2e-6f)
            << "table " << table << ", " << step - 3 << " EV, at " << kExposures[k];
      }
    }
  }
  EXPECT_EQ(print_exposure_proof_weights[0], 0.11403f);
  EXPECT_EQ(print_exposure_proof_weights[1], 0.0516f);
}

// Also serves a plain TEST_F below, which runs once and has no parameter to read.
class FilmPrintTest : public GpuTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(FilmPrintTest, MapsThePictureThroughTheBakedPrintResponse) {
  const auto& p = GetParam();
  const State state = print_state(p);
  FilmPrintKernel kernel(queue_, state, nullptr, nullptr);
  // Taken from the kernel's own function; its values are checked separately in FilmPrintOpacity.
  const float opacity = FilmPrintKernel::opacity(state.print_options);
  // The second colour falls exactly on nodes 16, 32 and 48, others fall between nodes, and the
  // last lies outside 0..1. The differing alphas show that alpha passes through untouched.
  std::vector<Pixel> input{{0.0f, 0.0f, 0.0f, 1.0f},    {16 / 64.0f, 32 / 64.0f, 48 / 64.0f, 0.5f},
                           {1.0f, 1.0f, 1.0f, 1.0f},    {0.9f, 0.3f, 0.1f, 1.0f},
                           {0.18f, 0.25f, 0.4f, 0.25f}, {-0.2f, 1.3f, 0.6f, 0.75f}};
  std::vector<Pixel> expected;
  for (const auto& c : input) {
    // The look is read from the clamped colour, but the mix starts from the unclamped one.
    const Rgb look = through_cube(p, rgb_of(c));
    expected.push_back(with_alpha(mix(rgb_of(c), look, opacity), c[3]));
  }
  expect_near(run_row(kernel, queue_, input), expected, 2e-4f);
}

// The last field becomes the test name, so names must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Settings, FilmPrintTest,
                         ::testing::Values(PrintCase{"LimiterAloneNormalModel", 0.0f, true, 0.0f, 4.0f, 0.0f, 200},
                                           PrintCase{"LimiterContrastModel", 0.0f, true, 0.0f, 4.0f, 0.0f, 100},
                                           PrintCase{"OneAndAHalfStopsOver", 1.5f, false, 0.0f, 4.0f, 0.0f, 200},
                                           PrintCase{"OneAndAHalfStopsUnder", -1.5f, false, 0.0f, 4.0f, 0.0f, 200},
                                           PrintCase{"ThreeStopsHoldsTheLastRow", 3.0f, true, 0.0f, 4.0f, 0.0f, 100},
                                           PrintCase{"BeyondTheTables", -4.5f, false, 0.0f, 4.0f, 0.0f, 200},
                                           PrintCase{"OtherModelIsNormal", 0.7f, true, 0.0f, 4.0f, 0.0f, 7},
                                           PrintCase{"HighContrast", 0.0f, false, 0.5f, 4.0f, 0.0f, 200},
                                           PrintCase{"LowContrastDensePrint", 0.0f, false, -0.5f, 2.0f, 0.0f, 200},
                                           PrintCase{"MoreColourDensity", 0.0f, false, 0.0f, 4.0f, 0.8f, 200},
                                           PrintCase{"LessColourDensity", 0.5f, true, 0.2f, 4.0f, -1.0f, 100}),
                         [](const auto& info) { return info.param.name; });

// Compares for exact equality, not within a tolerance, so even a rounding difference from a pass
// through the cube would fail.
TEST_F(FilmPrintTest, NoCorrectionIsAnExactCopy) {
  FilmPrintKernel kernel(queue_, State{}, nullptr, nullptr);
  const auto input = probe_pixels();
  expect_identical(run_row(kernel, queue_, input), input);
}

struct OpacityCase {
  float exposure;
  float contrast;       // stored, -50..50
  float color_density;  // stored, -100..100
  bool emulation;
  float opacity;
};

// Small corrections follow log(1 + x) and larger ones stop at 1: 0.003 EV gives about 0.405 and a
// stored contrast of 0.2 about 0.693. A negative correction raises the opacity too, and emulation
// alone gives 1 at once.
TEST(FilmPrintOpacity, FadesInAsTheCorrectionsLeaveZero) {
  const OpacityCase cases[] = {
      {0.0f, 0.0f, 0.0f, false, 0.0f},
      {0.0f, 0.0f, 0.0f, true, 1.0f},
      {0.003f, 0.0f, 0.0f, false, std::log(1.0f + 0.5f)},
      {0.0f, 0.0f, -0.1f, false, std::log(1.0f + 0.5f)},
      {0.0f, 0.2f, 0.0f, false, std::log(1.0f + 1.0f)},
      {-3.0f, 0.0f, 0.0f, false, 1.0f},
      {0.0f, -50.0f, 100.0f, false, 1.0f},
  };
  for (const auto& c : cases) {
    states::Print print;
    print.exposure = c.exposure;
    print.tonal_contrast.value = c.contrast;
    print.color_density.value = c.color_density;
    print.print_film_emulation = c.emulation;
    EXPECT_NEAR(FilmPrintKernel::opacity(print), c.opacity, 1e-5f)
        << "exposure " << c.exposure << " contrast " << c.contrast << " density " << c.color_density;
  }
}

}  // namespace
}  // namespace lumivane::test
