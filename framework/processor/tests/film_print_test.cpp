// The film print stage: the print response baked into its cube against a CPU version of the
// response, read through the cube as the kernel reads it, and the opacity that fades it in.

#include "lumivane/processor/film_print.hpp"

#include "colour_reference.hpp"

namespace lumivane::test {
namespace {

// {a, b, c} per exposure step: contrast and normal models with the range limiter, then their
// full-range forms.
constexpr float kWeights[4][7][3] = {{{0.6838f, 3.058f, 0.02276f},
                                      {0.8579f, 2.281f, 0.02686f},
                                      {0.9322f, 1.593f, 0.02472f},
                                      {0.9869f, 1.0f, 0.004725f},
                                      {1.027f, 0.6384f, -0.03297f},
                                      {1.066f, 0.4477f, -0.07084f},
                                      {1.22f, 0.2479f, -0.2258f}},
                                     {{0.9647f, 2.609f, 0.02078f},
                                      {0.9676f, 2.007f, 0.01665f},
                                      {0.9751f, 1.532f, 0.01114f},
                                      {1.0f, 1.0f, 0.0f},
                                      {0.9958f, 0.7448f, -0.002207f},
                                      {1.024f, 0.485f, -0.03509f},
                                      {1.169f, 0.2702f, -0.174f}},
                                     {{0.6503f, 2.619f, 0.0f},
                                      {0.8853f, 2.148f, 0.0f},
                                      {0.9461f, 1.489f, 0.0f},
                                      {1.0f, 1.0f, 0.0f},
                                      {0.999f, 0.6845f, 0.0f},
                                      {1.004f, 0.5129f, 0.0f},
                                      {1.012f, 0.3574f, 0.0f}},
                                     {{0.9832f, 2.505f, 0.0f},
                                      {0.9814f, 1.934f, 0.0f},
                                      {0.9838f, 1.489f, 0.0f},
                                      {1.0f, 1.0f, 0.0f},
                                      {0.9939f, 0.7486f, 0.0f},
                                      {0.9923f, 0.5206f, 0.0f},
                                      {1.008f, 0.365f, 0.0f}}};

struct PrintCase {
  std::string name;
  float exposure;
  bool emulation;
  float contrast;  // mapped
  float density;
  float color_density;  // mapped
  int model;
};

float exposure_value(const PrintCase& p, float v) {
  const int table = (p.model == 100 ? 0 : 1) + (p.emulation ? 0 : 2);
  const float e = p.exposure;
  const int i = std::clamp(static_cast<int>(std::trunc(e)) + 3, 0, 6);
  const int n = std::clamp(static_cast<int>(std::trunc(e)) + 3 + (e >= 0.0f ? 1 : -1), 0, 6);
  const float f = 1.0f - (std::fabs(e) - std::trunc(std::fabs(e)));
  const auto curve = [&](int row) {
    return kWeights[table][row][0] * std::pow(v, kWeights[table][row][1]) + kWeights[table][row][2];
  };
  float result = curve(n) + (curve(i) - curve(n)) * f;
  if (p.emulation) result = result * (1.0f - 0.11403f) + 0.0516f;
  return result;
}

float contrast_value(const PrintCase& p, float v) {
  const float contrast = p.contrast > 0.0f ? 2.0f * p.contrast : p.contrast;
  float t;
  if (contrast >= 0.0f) {
    t = (v - 0.5f) * (contrast + 1.0f) + 0.5f;
    t = v + (t - v) * std::pow(t < 0.5f ? v : 1.0f - v, 1.0f / p.density);
  } else {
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
  return clamp01(mix(rgb, Rgb{mx, mx, mx}, (mx - l) * -p.color_density));
}

// The cube's trilinear read between the eight nodes around the colour.
Rgb through_cube(const PrintCase& p, const Rgb& c) {
  constexpr float last = 64.0f;
  int base[3];
  float frac[3];
  for (int i = 0; i < 3; ++i) {
    const float x = clamp01(c[i]) * last;
    base[i] = std::min(static_cast<int>(x), 63);
    frac[i] = x - base[i];
  }
  Rgb out{0.0f, 0.0f, 0.0f};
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

class FilmPrintTest : public GpuTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(FilmPrintTest, MapsThePictureThroughTheBakedPrintResponse) {
  const auto& p = GetParam();
  const State state = print_state(p);
  FilmPrintKernel kernel(queue_, state, nullptr, nullptr);
  const float opacity = FilmPrintKernel::opacity(state.print_options);
  std::vector<Pixel> input{{0.0f, 0.0f, 0.0f, 1.0f},    {16 / 64.0f, 32 / 64.0f, 48 / 64.0f, 0.5f},
                           {1.0f, 1.0f, 1.0f, 1.0f},    {0.9f, 0.3f, 0.1f, 1.0f},
                           {0.18f, 0.25f, 0.4f, 0.25f}, {-0.2f, 1.3f, 0.6f, 0.75f}};
  std::vector<Pixel> expected;
  for (const auto& c : input) {
    const Rgb look = through_cube(p, rgb_of(c));
    expected.push_back(with_alpha(mix(rgb_of(c), look, opacity), c[3]));
  }
  expect_near(run_row(kernel, queue_, input), expected, 2e-4f);
}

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
