#ifndef LUMIVANE_GPU_KERNELS_MORPHOLOGY_H
#define LUMIVANE_GPU_KERNELS_MORPHOLOGY_H
/*
 * Line-shaped neighbourhoods: one launch covers 2*size+1 texels along `step`; the host runs a row
 * pass and a column pass through a temporary texture, so no launch reads what it writes.
 */

#include "lumivane/kernels/common.h"

/* The destination texel's centre in the source. The mapping by the source size puts the last
 * column and row one texel beyond the edge; the centre is clamped back inside, so their
 * neighbourhood is not shifted outwards by a texel. */
LMVN_FUNC int2 morph_centre(int2 source_size, Texel2d t) {
  return make_int2(min((int)(texel_coord(t.gid.x, t.size.x) * (float)source_size.x), source_size.x - 1),
                   min((int)(texel_coord(t.gid.y, t.size.y) * (float)source_size.y), source_size.y - 1));
}

__kernel void kernel_dilate(__read_only image2d_t source, __write_only image2d_t destination, int size, int2 step) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  int2 centre = morph_centre(get_image_dim(source), t);
  float4 color = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  for (int j = -size; j <= size; ++j) color = fmax(color, read_image(source, centre + j * step));
  write_image(destination, color, t.gid);
}

__kernel void kernel_erode(__read_only image2d_t source, __write_only image2d_t destination, int size, int2 step) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  int2 centre = morph_centre(get_image_dim(source), t);
  float4 color = make_float4(1.0f, 1.0f, 1.0f, 1.0f);
  for (int j = -size; j <= size; ++j) color = fmin(color, read_image(source, centre + j * step));
  write_image(destination, color, t.gid);
}

/*
 * Dilation and erosion of a source that has the destination's size, through float4 planes: the
 * picture is read from its texture once, each pass runs along rows and writes its result
 * transposed (texel x of row y at x * size.y + y), so a row pass followed by another row pass is
 * the row-then-column pass and the picture is back in its own orientation.
 */
__kernel void kernel_morph_gather(__read_only image2d_t source, __global float4* plane, int2 size) {
  Texel2d t = get_texel2d(size);
  if (!get_texel_boundary(t)) return;
  plane[t.gid.y * size.x + t.gid.x] = read_image(source, t.gid);
}

/* erode 0: the maximum from 0; erode 1: the minimum from 1. Taps clamp to the row. */
__kernel void kernel_morph_rows(__global const float4* input, __global float4* output, int2 size, int radius,
                                int erode) {
  int x = (int)get_global_id(0);
  int y = (int)get_global_id(1);
  if (x >= size.x || y >= size.y) return;
  __global const float4* row = input + y * size.x;
  float4 color = erode != 0 ? make_float4(1.0f, 1.0f, 1.0f, 1.0f) : make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  for (int j = -radius; j <= radius; ++j) {
    float4 v = row[clamp(x + j, 0, size.x - 1)];
    color = erode != 0 ? fmin(color, v) : fmax(color, v);
  }
  output[x * size.y + y] = color;
}

__kernel void kernel_morph_store(__global const float4* plane, __write_only image2d_t destination) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  write_image(destination, plane[t.gid.y * t.size.x + t.gid.x], t.gid);
}

#endif
