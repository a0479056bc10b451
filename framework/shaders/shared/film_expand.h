#ifndef LUMIVANE_SHADERS_SHARED_FILM_EXPAND_H
#define LUMIVANE_SHADERS_SHARED_FILM_EXPAND_H
/*
 * Film expand: stretches the range between a black and a white point to [0, 1].
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/blend.h"
#include "shared/film_common.h"

/* Stretches [black, white] onto [0, 1]. When the two points meet the stretch becomes a hard
 * threshold at that point (its limit), instead of a division by zero. */
LMVN_FUNC float film_expand_channel(float c, float black_point, float white_point) {
  float range = white_point - black_point;
  if (range == 0.0f) return c < black_point ? 0.0f : 1.0f;
  return clamp((c - black_point) / range, 0.0f, 1.0f);
}

__kernel void kernel_film_expand(__read_only image2d_t source, __write_only image2d_t destination, float black_point,
                                 float white_point, float impact, int mode) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(source, t.size, t.gid));
  float4 e = make_float4(film_expand_channel(c.x, black_point, white_point),
                         film_expand_channel(c.y, black_point, white_point),
                         film_expand_channel(c.z, black_point, white_point),
                         film_expand_channel(c.w, black_point, white_point));
  e = blend(c, e, mode, impact);
  write_image(destination, film_finite(make_float4(e.x, e.y, e.z, c.w)), t.gid);
}

#endif
