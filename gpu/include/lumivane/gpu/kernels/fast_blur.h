#ifndef LUMIVANE_GPU_KERNELS_FAST_BLUR_H
#define LUMIVANE_GPU_KERNELS_FAST_BLUR_H
/*
 * The fast blur's folded convolution. Each weight covers a pair of taps read as one bilinear
 * sample at a fractional offset, applied on both sides of the centre; a tap that would leave the
 * image falls back onto the centre texel.
 *
 * kernel_convolve2_line computes one pass texture to texture. The blur itself runs the same sums
 * through float4 planes: image reads are costly calls on some drivers, while plane reads at a
 * uniform offset vectorise across work items. The -0.1 texel lean of the bilinear sample is
 * split in two: its cross-axis part (0.1 of the previous line, 0.9 of the own one) is applied
 * once per texel when a plane is filled, its along-axis part per tap.
 */

#include "lumivane/kernels/common.h"

__kernel void kernel_convolve2_line(__read_only image2d_t input, __write_only image2d_t output,
                                    __global const float* weights, __global const float* offsets, int samples,
                                    float2 direction) {
  Texel2d t = get_texel2d(image_size(output));
  if (!get_texel_boundary(t)) return;
  float2 c = make_float2((float)t.gid.x, (float)t.gid.y);
  float2 last = make_float2((float)(t.size.x - 1), (float)(t.size.y - 1));
  float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  for (int i = 0; i < samples; ++i) {
    float2 o = direction * offsets[i];
    float2 a = c + o;
    float2 b = c - o;
    if (a.x < 0.0f || a.x > last.x) a.x = c.x;
    if (a.y < 0.0f || a.y > last.y) a.y = c.y;
    if (b.x < 0.0f || b.x > last.x) b.x = c.x;
    if (b.y < 0.0f || b.y > last.y) b.y = c.y;
    sum += weights[i] * (tex2D_bilinear(input, a.x, a.y) + tex2D_bilinear(input, b.x, b.y));
  }
  write_image(output, sum, t.gid);
}

/* Fills a plane of the output size from the input texture (read with edge clamping), mixed
 * 0.1 / 0.9 with the previous row: the cross-axis part of the bilinear lean of a row pass. */
__kernel void kernel_convolve2_gather(__read_only image2d_t input, __global float4* plane, int2 size) {
  Texel2d t = get_texel2d(size);
  if (!get_texel_boundary(t)) return;
  plane[t.gid.y * size.x + t.gid.x] =
      mix(read_image(input, make_int2(t.gid.x, t.gid.y - 1)), read_image(input, t.gid), 0.9f);
}

/* The same mix between two planes of size.x x size.y (the previous line clamps at 0). */
__kernel void kernel_convolve2_premix(__global const float4* input, __global float4* plane, int2 size) {
  Texel2d t = get_texel2d(size);
  if (!get_texel_boundary(t)) return;
  int previous = max(t.gid.y - 1, 0);
  plane[t.gid.y * size.x + t.gid.x] =
      mix(input[previous * size.x + t.gid.x], input[t.gid.y * size.x + t.gid.x], 0.9f);
}

/*
 * One folded pass along the lines of a plane of size.y lines of size.x texels. The result is
 * written transposed (texel x of line y at x * size.y + y), so the second pass runs along lines
 * again and writes the picture back in its own orientation: both passes read along memory.
 */

/* Texels whose every tap stays inside the line: no fall-back, no clamping. The work item's
 * position is its id plus `reach`, so the last one is size.x - reach - 1: the launch rounds up to
 * whole blocks, and an item beyond it would read past the line (past the plane on the last line)
 * and race with the edge pass. The tap's integer part comes from a biased truncation, which
 * keeps the plane offsets uniform across work items. */
__kernel void kernel_convolve2_inner(__global const float4* input, __global float4* output,
                                     __global const float* weights, __global const float* offsets, int samples,
                                     int2 size, int reach) {
  int x = (int)get_global_id(0) + reach;
  int y = (int)get_global_id(1);
  if (x >= size.x - reach || y >= size.y) return;
  __global const float4* line = input + y * size.x;
  float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  for (int i = 0; i < samples; ++i) {
    float pa = offsets[i] - 0.1f + 1024.0f;
    float pb = -offsets[i] - 0.1f + 1024.0f;
    int ka = (int)pa;
    int kb = (int)pb;
    float fa = pa - (float)ka;
    float fb = pb - (float)kb;
    int ia = x + ka - 1024;
    int ib = x + kb - 1024;
    sum += weights[i] * (mix(line[ia], line[ia + 1], fa) + mix(line[ib], line[ib + 1], fb));
  }
  output[x * size.y + y] = sum;
}

LMVN_FUNC float4 line_lerp(__global const float4* line, int length, float along) {
  float p = along - 0.1f;
  float u = floor(p);
  int i0 = clamp((int)u, 0, length - 1);
  int i1 = clamp((int)u + 1, 0, length - 1);
  return mix(line[i0], line[i1], p - u);
}

/* Texels within `reach` of either end of the line, with the fall-back onto the centre and the
 * clamped reads of the full formula. Ids below `low` are the first texels of the line, the rest
 * continue from `high`. */
__kernel void kernel_convolve2_edge(__global const float4* input, __global float4* output,
                                    __global const float* weights, __global const float* offsets, int samples,
                                    int2 size, int low, int high) {
  int x = (int)get_global_id(0);
  int y = (int)get_global_id(1);
  if (x >= low) x = high + x - low;
  if (x >= size.x || y >= size.y) return;
  __global const float4* line = input + y * size.x;
  float c = (float)x;
  float last = (float)(size.x - 1);
  float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  for (int i = 0; i < samples; ++i) {
    float a = c + offsets[i];
    float b = c - offsets[i];
    if (a < 0.0f || a > last) a = c;
    if (b < 0.0f || b > last) b = c;
    sum += weights[i] * (line_lerp(line, size.x, a) + line_lerp(line, size.x, b));
  }
  output[x * size.y + y] = sum;
}

__kernel void kernel_convolve2_store(__global const float4* plane, __write_only image2d_t output) {
  Texel2d t = get_texel2d(image_size(output));
  if (!get_texel_boundary(t)) return;
  write_image(output, plane[t.gid.y * t.size.x + t.gid.x], t.gid);
}

#endif
