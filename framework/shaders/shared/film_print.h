/*
 * Bakes a print look into a cube, then maps pictures through it. The baking kernel takes each
 * node's colour through print exposure, then contrast, then colour density, so contrast acts on
 * exposed values and density on contrasted ones. The two small solver structs carry prepared
 * parameters into the per-channel functions. The picture kernel needs the finished cube, and a
 * change to exposure, contrast or density shows up only after the cube is baked again, while
 * opacity takes effect per picture.
 */
#ifndef LUMIVANE_SHADERS_SHARED_FILM_PRINT_H
#define LUMIVANE_SHADERS_SHARED_FILM_PRINT_H
/*
 * Film print: print exposure through measured response curves, tonal contrast shaped by the
 * print density and colour density, baked into a cube; and the picture mapped through it.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/blend.h"
#include "lumivane/gpu/kernels/lut.h"
#include "shared/film_common.h"
#include "shared/film_print_weights.h"

#define LMVN_ContrastPrintModel 100
#define LMVN_NormalPrintModel 200

typedef struct {
  float exposure;
  LMVN_BOOL print_film_emulation;
  int model;
} LMVN_PrintExposureSolver;

typedef struct {
  float contrast;
  float print_density;
} LMVN_PrintContrastSolver;

LMVN_FUNC LMVN_PrintExposureSolver make_print_exposure_solver(float e, LMVN_BOOL p, int m) {
  LMVN_PrintExposureSolver s;
  s.exposure = e;
  s.print_film_emulation = p;
  s.model = m;
  return s;
}

/* Any model other than LMVN_ContrastPrintModel counts as normal. The range-limited tables are 0
   and 1, the full-range ones 2 and 3. */
LMVN_FUNC int print_exposure_table(LMVN_PrintExposureSolver s) {
  int normal = s.model == LMVN_ContrastPrintModel ? 0 : 1;
  return s.print_film_emulation ? normal : 2 + normal;
}

/* The base is held at 0 or above because pow of a negative base with a fractional exponent is NaN. */
LMVN_FUNC float print_exposure_curve(int table, int row, float v) {
  return print_exposure_weights[table][row][0] * pow(fmax(v, 0.0f), print_exposure_weights[table][row][1]) +
         print_exposure_weights[table][row][2];
}

/* Rows beyond the tables (|exposure| of 4 EV or more) hold at the last measured step. */
LMVN_FUNC float solve_print_exposure_value(LMVN_PrintExposureSolver s, float v) {
  float e = s.exposure;
  /* Row i is the whole step towards zero and n the next one outwards. An exposure of 1.25 gives
     rows 4 and 5 with f = 0.75, so three quarters of row 4; -1.25 gives rows 2 and 1 in the same
     way. At 3 both clamp to row 6. */
  int i = (int)trunc(e) + 3;
  int n = e >= 0.0f ? i + 1 : i - 1;
  i = clamp(i, 0, 6);
  n = clamp(n, 0, 6);
  float f = 1.0f - (fabs(e) - trunc(fabs(e)));
  int table = print_exposure_table(s);
  float yl = print_exposure_curve(table, i, v);
  float yr = print_exposure_curve(table, n, v);
  float result = yr + (yl - yr) * f;
  if (s.print_film_emulation) {
    /* A result of 0 becomes 0.0516 and a result of 1 becomes about 0.9376. */
    result = result * (1.0f - print_exposure_proof_weights[0]) + print_exposure_proof_weights[1];
  }
  return result;
}

LMVN_FUNC float3 print_exposure_value(float3 rgb, float e, LMVN_BOOL p, int m) {
  LMVN_PrintExposureSolver s = make_print_exposure_solver(e, p, m);
  return make_float3(solve_print_exposure_value(s, rgb.x), solve_print_exposure_value(s, rgb.y),
                     solve_print_exposure_value(s, rgb.z));
}

LMVN_FUNC LMVN_PrintContrastSolver make_print_contrast_solver(float c, float p) {
  LMVN_PrintContrastSolver s;
  /* Positive contrast is doubled, so 0.5 yields a slope of 2 around mid grey; negative contrast
     passes unchanged. */
  s.contrast = c > 0.0f ? 2.0f * c : c;
  s.print_density = p;
  return s;
}

/* v^(1/density); a density of 0 is the limit of a vanishing density: 0 below 1, 1 at 1. */
LMVN_FUNC float print_density_power(float v, float density) {
  v = fmax(v, 0.0f);
  if (density == 0.0f) return v >= 1.0f ? 1.0f : 0.0f;
  return pow(v, 1.0f / density);
}

LMVN_FUNC float solve_print_contrast_value(LMVN_PrintContrastSolver s, float v) {
  float contrast = s.contrast;
  float t;
  if (contrast >= 0.0f) {
    t = (v - 0.5f) * (contrast + 1.0f) + 0.5f;
    /* The weight falls to 0 at black and white, so the steeper line bends back to meet both ends.
       With contrast 1 and density 1, 0.25 gives t = 0 and weight 0.25, hence 0.1875. */
    float w = t < 0.5f ? print_density_power(v, s.print_density) : print_density_power(1.0f - v, s.print_density);
    t = v + (t - v) * w;
  } else {
    float alow = contrast;
    float ahigh = 1.0f - contrast;
    /* The divisor is 1 - 2 * contrast, which exceeds 1 for negative contrast. At -0.5 and density
       1, black rises to 0.125 and white drops to 0.875. */
    float r = (print_density_power(v, s.print_density) - alow) / (ahigh - alow);
    t = v + (r - v) * fabs(contrast);
  }
  return clamp(t, 0.0f, 1.0f);
}

LMVN_FUNC float3 print_contrast_value(float3 rgb, float c, float p) {
  LMVN_PrintContrastSolver s = make_print_contrast_solver(c, p);
  return make_float3(solve_print_contrast_value(s, rgb.x), solve_print_contrast_value(s, rgb.y),
                     solve_print_contrast_value(s, rgb.z));
}

LMVN_FUNC float4 print_color_density(float4 color, float d) {
  float3 rgb = make_float3(color.x, color.y, color.z);
  float l = lum(rgb);
  float mx = fmax(fmax(rgb.x, rgb.y), rgb.z);
  /* A positive density makes the amount negative, which pushes the lower channels further below
     the largest one and leaves that one in place. Greys do not change. */
  float amount = (mx - l) * (-d);
  rgb = clamp(mix(rgb, make_float3(mx, mx, mx), amount), 0.0f, 1.0f);
  return make_float4(rgb.x, rgb.y, rgb.z, color.w);
}

__kernel void kernel_film_print_lut(__read_only image3d_t source, __write_only image3d_t destination,
                                    float effective_exposure, LMVN_BOOL print_film_emulation, float effective_contrast,
                                    float print_density, float color_density, int model) {
  Texel3d t = get_texel3d(lut_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 in = read_image(source, t.gid);
  float3 rgb = print_exposure_value(make_float3(in.x, in.y, in.z), effective_exposure, print_film_emulation, model);
  in = blend(in, make_float4(rgb.x, rgb.y, rgb.z, 1.0f), LMVN_Normal, 1.0f);
  rgb = print_contrast_value(make_float3(in.x, in.y, in.z), effective_contrast, print_density);
  write_image(destination, film_finite(print_color_density(make_float4(rgb.x, rgb.y, rgb.z, in.w), color_density)),
              t.gid);
}

/* The cube is read at its node centres, and a colour outside it reads its edge. */
__kernel void kernel_film_print(__read_only image2d_t source, __write_only image2d_t destination,
                                __read_only image3d_t DLut, float opacity) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(source, t.size, t.gid));
  /* Without opacity the look leaves the picture as it is and the cube need not be read. */
  if (opacity == 0.0f) {
    write_image(destination, c, t.gid);
    return;
  }
  float3 rgb = make_float3(c.x, c.y, c.z);
  /* Only the lookup sees the clamped colour; the mix below starts from the unclamped one, so at
     partial opacity values outside 0 to 1 still contribute. */
  float3 r = lut3d_lookup(DLut, clamp(rgb, 0.0f, 1.0f));
  float3 out = film_mix_exact(rgb, r, opacity);
  write_image(destination, film_finite(make_float4(out.x, out.y, out.z, c.w)), t.gid);
}

#endif
