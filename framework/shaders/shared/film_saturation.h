#ifndef LUMIVANE_SHADERS_SHARED_FILM_SATURATION_H
#define LUMIVANE_SHADERS_SHARED_FILM_SATURATION_H
/*
 * Film saturation: the print saturation near the end of the chain.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/blend.h"
#include "shared/film_common.h"

/* The pixel laid over its own grey (level 0) with the saturation as opacity. */
LMVN_FUNC float4 adjust_print_saturation(float4 c, float level, float opacity) {
  float grey = lum(make_float3(c.x, c.y, c.z));
  float3 base = mix(make_float3(grey, grey, grey), make_float3(c.x, c.y, c.z), level);
  return blend(make_float4(base.x, base.y, base.z, 1.0f), c, LMVN_Normal, opacity);
}

__kernel void kernel_film_saturation(__read_only image2d_t source, __write_only image2d_t destination, float level,
                                     float saturation) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(source, t.size, t.gid));
  write_image(destination, film_finite(adjust_print_saturation(c, level, saturation)), t.gid);
}

#endif
