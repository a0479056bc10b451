#ifndef LUMIVANE_SHADERS_SHARED_OUTPUT_BLEND_H
#define LUMIVANE_SHADERS_SHARED_OUTPUT_BLEND_H
/*
 * Output blend: mixes the processed picture with the untouched source picture.
 */

#include "lumivane/kernels/common.h"
#include "shared/film_common.h"

/* The processed picture over the untouched one by the output opacity; the alpha is the source's. */
__kernel void kernel_lumivane_output_blend(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                           __read_only image2d_t source, float opacity) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  float4 p = sampled_color(inTexture, t.size, t.gid);
  float4 o = sampled_color(source, t.size, t.gid);
  float4 m = film_mix_exact(o, p, opacity);
  write_image(outTexture, film_finite(make_float4(m.x, m.y, m.z, o.w)), t.gid);
}

#endif
