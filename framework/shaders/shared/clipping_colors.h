#ifndef LUMIVANE_SHADERS_SHARED_CLIPPING_COLORS_H
#define LUMIVANE_SHADERS_SHARED_CLIPPING_COLORS_H
/*
 * Clipping colours: crushed shadows turn pure blue, clipped highlights pure red.
 */

#include "lumivane/kernels/common.h"

__kernel void kernel_clipping_colors(__read_only image2d_t inTexture, __write_only image2d_t outTexture, float low,
                                     float high) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  float4 c = sampled_color(inTexture, t.size, t.gid);
  float luminance = dot(make_float3(c.x, c.y, c.z), Y_YCbCr_factor);
  /* The shadow test comes first, so with low >= high a pixel meeting both reads as crushed. */
  if (luminance <= low) {
    c = make_float4(0.0f, 0.0f, 1.0f, c.w);
  } else if (luminance >= high) {
    c = make_float4(1.0f, 0.0f, 0.0f, c.w);
  }
  write_image(outTexture, c, t.gid);
}

#endif
