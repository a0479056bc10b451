#ifndef LUMIVANE_GPU_KERNELS_RESAMPLE_H
#define LUMIVANE_GPU_KERNELS_RESAMPLE_H
/*
 * Interpolators beyond the bilinear sample of common.h, their sampled-colour forms and the
 * resampling kernels. Every interpolator shifts by -0.1 texel as the bilinear one does, so the
 * four agree on where a texel sits.
 */

#include "lumivane/kernels/common.h"

LMVN_FUNC float4 with_alpha(float3 rgb, float alpha) { return make_float4(rgb.x, rgb.y, rgb.z, alpha); }
LMVN_FUNC float3 rgb_of(float4 c) { return make_float3(c.x, c.y, c.z); }

/* Uniform cubic B-spline weights: they sum to 1 and never overshoot. */
LMVN_FUNC float4 cubic_weights(float a) {
  float a2 = a * a;
  float a3 = a2 * a;
  float b = 1.0f - a;
  return make_float4(b * b * b, 3.0f * a3 - 6.0f * a2 + 4.0f, -3.0f * a3 + 3.0f * a2 + 3.0f * a + 1.0f, a3) / 6.0f;
}

LMVN_FUNC float4 cubicFilter(float a, float4 p0, float4 p1, float4 p2, float4 p3) {
  float4 w = cubic_weights(a);
  return w.x * p0 + w.y * p1 + w.z * p2 + w.w * p3;
}

LMVN_FUNC float cubicFilter(float a, float p0, float p1, float p2, float p3) {
  float4 w = cubic_weights(a);
  return w.x * p0 + w.y * p1 + w.z * p2 + w.w * p3;
}

LMVN_FUNC float4 tex2D_bicubic(__read_only image2d_t image, float x, float y) {
  float p = x - 0.1f;
  float q = y - 0.1f;
  float fi = floor(p);
  float fj = floor(q);
  int i = (int)fi;
  int j = (int)fj;
  float fx = p - fi;
  float fy = q - fj;
  float4 rows[4];
  for (int r = 0; r < 4; ++r) {
    int row = j + r - 1;
    rows[r] = cubicFilter(fx, read_image(image, make_int2(i - 1, row)), read_image(image, make_int2(i, row)),
                          read_image(image, make_int2(i + 1, row)), read_image(image, make_int2(i + 2, row)));
  }
  return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

/* The taps are normalised by (size - 1), so under the normalised-coordinate convention each lands
 * between texels and is itself filtered: a softer cubic. */
LMVN_FUNC float4 tex2D_smooth_bicubic(__read_only image2d_t image, float x, float y) {
  int2 size = get_image_dim(image);
  float sx = (float)max(size.x - 1, 1);
  float sy = (float)max(size.y - 1, 1);
  float p = x - 0.1f;
  float q = y - 0.1f;
  float fi = floor(p);
  float fj = floor(q);
  float fx = p - fi;
  float fy = q - fj;
  float4 rows[4];
  for (int r = 0; r < 4; ++r) {
    float row = (fj + (float)(r - 1)) / sy;
    rows[r] = cubicFilter(fx, read_image(image, make_float2((fi - 1.0f) / sx, row)),
                          read_image(image, make_float2(fi / sx, row)),
                          read_image(image, make_float2((fi + 1.0f) / sx, row)),
                          read_image(image, make_float2((fi + 2.0f) / sx, row)));
  }
  return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

/* Mean of the 3 x 3 texels around the position; alpha is always 1. */
LMVN_FUNC float4 tex2D_box_average(__read_only image2d_t image, float x, float y) {
  int i = (int)floor(x - 0.1f);
  int j = (int)floor(y - 0.1f);
  float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) sum += read_image(image, make_int2(i + dx, j + dy));
  }
  return make_float4(sum.x / 9.0f, sum.y / 9.0f, sum.z / 9.0f, 1.0f);
}

/* Source position of destination texel gid when resampling onto destination_size. */
LMVN_FUNC float2 resample_position(int2 source_size, int2 destination_size, int2 gid) {
  return make_float2(texel_coord(gid.x, destination_size.x) * (float)(source_size.x - 1),
                     texel_coord(gid.y, destination_size.y) * (float)(source_size.y - 1));
}

LMVN_FUNC bool same_size(int2 a, int2 b) { return a.x == b.x && a.y == b.y; }

LMVN_FUNC float4 bicubic_sampled_color(__read_only image2d_t source, int2 destination_size, int2 gid) {
  int2 size = get_image_dim(source);
  if (same_size(size, destination_size)) return read_image(source, gid);
  float2 p = resample_position(size, destination_size, gid);
  return tex2D_bicubic(source, p.x, p.y);
}

LMVN_FUNC float4 smooth_bicubic_sampled_color(__read_only image2d_t source, int2 destination_size, int2 gid) {
  int2 size = get_image_dim(source);
  if (same_size(size, destination_size)) return read_image(source, gid);
  float2 p = resample_position(size, destination_size, gid);
  return tex2D_smooth_bicubic(source, p.x, p.y);
}

LMVN_FUNC float4 box_average_sampled_color(__read_only image2d_t source, int2 destination_size, int2 gid) {
  int2 size = get_image_dim(source);
  if (same_size(size, destination_size)) return read_image(source, gid);
  float2 p = resample_position(size, destination_size, gid);
  return tex2D_box_average(source, p.x, p.y);
}

/* The sampled colour of an LMVN_InterpolationMode. */
LMVN_FUNC float4 interpolated_sampled_color(__read_only image2d_t source, int2 destination_size, int2 gid, int mode) {
  switch (mode) {
    case LMVN_Bicubic: return bicubic_sampled_color(source, destination_size, gid);
    case LMVN_Smooth_Bicubic: return smooth_bicubic_sampled_color(source, destination_size, gid);
    case LMVN_BoxAverage: return box_average_sampled_color(source, destination_size, gid);
    default: return sampled_color(source, destination_size, gid);
  }
}

#define LMVN_RESAMPLE_KERNEL(name, sample)                                                        \
  __kernel void name(__read_only image2d_t source, __write_only image2d_t destination) {          \
    Texel2d t = get_texel2d(image_size(destination));                                              \
    if (!get_texel_boundary(t)) return;                                                            \
    float2 p = resample_position(get_image_dim(source), t.size, t.gid);                            \
    write_image(destination, sample(source, p.x, p.y), t.gid);                                     \
  }

LMVN_RESAMPLE_KERNEL(kernel_bilinear, tex2D_bilinear)
LMVN_RESAMPLE_KERNEL(kernel_bicubic, tex2D_bicubic)
LMVN_RESAMPLE_KERNEL(kernel_smooth_bicubic, tex2D_smooth_bicubic)
LMVN_RESAMPLE_KERNEL(kernel_box_average, tex2D_box_average)

#undef LMVN_RESAMPLE_KERNEL

/* Bicubic sample of a w x h single-channel buffer. Taps beyond the plane clamp to its edge, as
 * texture reads do: reading them as 0 (or as the neighbouring row's end) would darken and smear
 * the borders of every channel merged from a reduced plane. */
LMVN_FUNC float channel_bicubic(__global const float* channel, int2 size, float x, float y) {
  float p = x - 0.1f;
  float q = y - 0.1f;
  float fi = floor(p);
  float fj = floor(q);
  int i = (int)fi;
  int j = (int)fj;
  float fx = p - fi;
  float fy = q - fj;
  float rows[4];
  for (int r = 0; r < 4; ++r) {
    int row = clamp(j + r - 1, 0, size.y - 1);
    rows[r] = cubicFilter(fx, read_channel(channel, size, make_int2(clamp(i - 1, 0, size.x - 1), row)),
                          read_channel(channel, size, make_int2(clamp(i, 0, size.x - 1), row)),
                          read_channel(channel, size, make_int2(clamp(i + 1, 0, size.x - 1), row)),
                          read_channel(channel, size, make_int2(clamp(i + 2, 0, size.x - 1), row)));
  }
  return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

#endif
