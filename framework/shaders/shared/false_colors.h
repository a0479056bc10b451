#ifndef LUMIVANE_SHADERS_SHARED_FALSE_COLORS_H
#define LUMIVANE_SHADERS_SHARED_FALSE_COLORS_H
/*
 * False colours: every pixel becomes the palette colour of its luminance zone.
 */

#include "lumivane/kernels/common.h"

/* Zone of a luminance over `levels` palette entries: each zone is 1 / (levels - 1) wide, the top
 * zone is reached only at 1 and above, negative values and NaN fall in zone 0. The luminance is
 * bounded before the conversion, which is undefined for values past the int range. The weights
 * sum to one ulp below 1 in single precision, so a zone edge is met within a small tolerance:
 * otherwise pure white would read one zone below clipped. */
LMVN_FUNC int false_color_zone(float luminance, int levels) {
  int top = levels - 1;
  if (top <= 0 || isnan(luminance)) return 0;
  float l = clamp(luminance, 0.0f, 1.0f);
  return clamp((int)(l * (float)top + 1e-5f), 0, top);
}

__kernel void kernel_falseColor(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                __global const float* color_map, int levels) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  float4 c = sampled_color(inTexture, t.size, t.gid);
  if (levels <= 0) {
    write_image(outTexture, c, t.gid);
    return;
  }
  float luminance = dot(make_float3(c.x, c.y, c.z), Y_YUV_factor);
  int index = false_color_zone(luminance, levels);
  write_image(outTexture,
              make_float4(color_map[3 * index], color_map[3 * index + 1], color_map[3 * index + 2], c.w), t.gid);
}

#endif
