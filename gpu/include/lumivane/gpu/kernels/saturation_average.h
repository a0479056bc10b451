/*
 * Turns each tap along a line from sRGB through linear light and XYZ into Lab, sums only a* and
 * b*, then runs the inverse chain once on the centre texel's own L* with the mean. A launch covers
 * one direction, given by step, so a square neighbourhood needs a row and a column launch. XYZ
 * stays on a 0 to 100 scale between the chains, and both matrices depend on it.
 */
#ifndef LUMIVANE_GPU_KERNELS_SATURATION_AVERAGE_H
#define LUMIVANE_GPU_KERNELS_SATURATION_AVERAGE_H
/*
 * CIE L*a*b* conversions (sRGB primaries, D65 white scaled to 100) and the saturation average:
 * each texel keeps its lightness and takes the mean chroma of its line neighbourhood.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/morphology.h"

/* Negative values take the linear branch, so pow never gets a negative base. */
LMVN_FUNC float srgb_to_linear(float v) { return v > 0.04045f ? pow((v + 0.055f) / 1.055f, 2.4f) : v / 12.92f; }
LMVN_FUNC float linear_to_srgb(float v) { return v > 0.0031308f ? 1.055f * pow(v, 1.0f / 2.4f) - 0.055f : 12.92f * v; }

LMVN_FUNC float3 rgb_to_xyz(float3 c) {
  float r = srgb_to_linear(c.x);
  float g = srgb_to_linear(c.y);
  float b = srgb_to_linear(c.z);
  return make_float3(41.24f * r + 35.76f * g + 18.05f * b, 21.26f * r + 71.52f * g + 7.22f * b,
                     1.93f * r + 11.92f * g + 95.05f * b);
}

LMVN_FUNC float lab_f(float t) { return t > 0.008856f ? pow(t, 1.0f / 3.0f) : 7.787f * t + 16.0f / 116.0f; }
/* The cube is tested because it equals t on the cube-root side: t = 0.001 gives f = 0.1457, whose
   cube 0.0031 is below the limit, so the linear branch returns 0.001. */
LMVN_FUNC float lab_f_inverse(float f) {
  float f3 = f * f * f;
  return f3 > 0.008856f ? f3 : (f - 16.0f / 116.0f) / 7.787f;
}

LMVN_FUNC float3 xyz_to_lab(float3 xyz) {
  float fx = lab_f(xyz.x / Cielab_X);
  float fy = lab_f(xyz.y / Cielab_Y);
  float fz = lab_f(xyz.z / Cielab_Z);
  return make_float3(116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz));
}

LMVN_FUNC float3 lab_to_xyz(float3 lab) {
  float fy = (lab.x + 16.0f) / 116.0f;
  float fx = lab.y / 500.0f + fy;
  float fz = fy - lab.z / 200.0f;
  return make_float3(lab_f_inverse(fx) * Cielab_X, lab_f_inverse(fy) * Cielab_Y, lab_f_inverse(fz) * Cielab_Z);
}

LMVN_FUNC float3 xyz_to_rgb(float3 xyz) {
  float3 v = xyz / 100.0f;
  float r = 3.2406f * v.x - 1.5372f * v.y - 0.4986f * v.z;
  float g = -0.9689f * v.x + 1.8758f * v.y + 0.0415f * v.z;
  float b = 0.0557f * v.x - 0.2040f * v.y + 1.0570f * v.z;
  /* An L* paired with its neighbours' chroma can fall outside sRGB, hence the clamp. */
  return clamp(make_float3(linear_to_srgb(r), linear_to_srgb(g), linear_to_srgb(b)), 0.0f, 1.0f);
}

LMVN_FUNC float3 rgb_to_lab(float3 c) { return xyz_to_lab(rgb_to_xyz(c)); }
LMVN_FUNC float3 lab_to_rgb(float3 lab) { return xyz_to_rgb(lab_to_xyz(lab)); }

__kernel void kernel_saturation_average(__read_only image2d_t source, __write_only image2d_t destination, int size,
                                        int2 step) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  int2 centre = morph_centre(get_image_dim(source), t);
  float2 chroma = make_float2(0.0f, 0.0f);
  for (int j = -size; j <= size; ++j) {
    float4 n = read_image(source, centre + j * step);
    float3 lab = rgb_to_lab(make_float3(n.x, n.y, n.z));
    chroma += make_float2(lab.y, lab.z);
  }
  /* Size 2 sums five taps, j from -2 to 2; size 0 divides by one. */
  chroma /= (float)(2 * size + 1);
  float4 c = read_image(source, centre);
  float3 lab = rgb_to_lab(make_float3(c.x, c.y, c.z));
  float3 rgb = lab_to_rgb(make_float3(lab.x, chroma.x, chroma.y));
  write_image(destination, make_float4(rgb.x, rgb.y, rgb.z, c.w), t.gid);
}

#endif
