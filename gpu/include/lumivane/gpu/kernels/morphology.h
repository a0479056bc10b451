#ifndef LUMIVANE_GPU_KERNELS_MORPHOLOGY_H
#define LUMIVANE_GPU_KERNELS_MORPHOLOGY_H
/*
 * Line-shaped neighbourhoods: one launch covers 2*size+1 texels along `step`; the host runs a row
 * pass and a column pass through a temporary texture, so no launch reads what it writes.
 */

#include "lumivane/gpu/kernels/common.h"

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

#endif
