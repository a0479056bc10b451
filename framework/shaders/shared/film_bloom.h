/*
 * A set of per-texel passes that select, invert, scale and mask light, and a last one,
 * kernel_glowBlender, that lays a glow over the picture. Each pass reads a single texel from each
 * of its images, so none of them spreads light itself. Source colours go through film_finite on
 * reading, which keeps a NaN from being carried into the next image, and alpha passes through
 * unchanged.
 */
#ifndef LUMIVANE_SHADERS_SHARED_FILM_BLOOM_H
#define LUMIVANE_SHADERS_SHARED_FILM_BLOOM_H
/*
 * Film bloom: light of the brightest parts spread into a soft glow, limited to the picture's
 * edges and toned by the brightness of the area it falls on.
 */

#include "lumivane/kernels/common.h"
#include "shared/film_common.h"
#include "shared/texture_common.h"

LMVN_FUNC float4 bloom_scale_rgb(float4 c, float k) { return make_float4(c.x * k, c.y * k, c.z * k, c.w); }

/* Light at or above the threshold passes; light below it is damped by the falloff. */
__kernel void kernel_glowUpperThreshold(__read_only image2d_t source, __write_only image2d_t destination, float upper,
                                        float falloff) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(source, t.size, t.gid));
  float a = lum(texture_rgb(c)) < upper ? 0.0f : 1.0f;
  /* The factor is 1 at or above the threshold and 1 - falloff below it: a falloff of 0.8 leaves a
     fifth of the light, and 1 leaves black. */
  write_image(destination, bloom_scale_rgb(c, mix(clamp(4.0f * a, 0.0f, 1.0f), 1.0f, 1.0f - falloff)), t.gid);
}

__kernel void kernel_glowReveresedEdges(__read_only image2d_t source, __write_only image2d_t destination,
                                        LMVN_BOOL is_inverse) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(source, t.size, t.gid));
  /* There is no clamp, so a channel above 1 turns negative: 1.5 becomes -0.5. */
  if (is_inverse != 0) c = make_float4(1.0f - c.x, 1.0f - c.y, 1.0f - c.z, c.w);
  write_image(destination, c, t.gid);
}

__kernel void kernel_glowBrightness(__read_only image2d_t source, __write_only image2d_t destination, float level) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(source, t.size, t.gid));
  /* The level counts in stops: 1 doubles the light, -1 halves it and 0 keeps it. The second
     film_finite catches a black channel times an overflowed gain, which is NaN. */
  write_image(destination, film_finite(bloom_scale_rgb(c, exp2(level))), t.gid);
}

__kernel void kernel_glowBlendInverseMask(__read_only image2d_t source, __write_only image2d_t destination,
                                          __read_only image2d_t inverse) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(source, t.size, t.gid));
  /* Bounded because an inverted channel can be negative, and a negative factor would flip the sign
     of the glow. */
  float3 i = clamp(texture_rgb(film_finite(sampled_color(inverse, t.size, t.gid))), 0.0f, 1.0f);
  write_image(destination, bloom_scale_rgb(c, lum(i)), t.gid);
}

__kernel void kernel_glowMaskBlender(__read_only image2d_t source, __write_only image2d_t destination,
                                     __read_only image2d_t mask) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(source, t.size, t.gid));
  float4 m = film_finite(sampled_color(mask, t.size, t.gid));
  /* Takes the stronger of red and green, which are the two edge directions in the layout
     kernel_derivative_edges writes; its corner channels are not used. */
  write_image(destination, bloom_scale_rgb(c, fmax(m.x, m.y)), t.gid);
}

__kernel void kernel_glowBlender(__read_only image2d_t glow, __write_only image2d_t destination,
                                 __read_only image2d_t source, __read_only image2d_t mask, LMVN_BOOL mode,
                                 float lights_mask_level, float impact, float saturation,
                                 __read_only image2d_t overscan_mask) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float3 g = texture_rgb(film_finite(sampled_color(glow, t.size, t.gid)));
  float4 in = film_finite(sampled_color(source, t.size, t.gid));
  float4 m = film_finite(sampled_color(mask, t.size, t.gid));
  float3 inc = texture_rgb(in);
  float luma = lum(inc);
  float mask_opacity = clamp(fmax(m.x, m.y), 0.0f, 1.0f);
  /* Bright areas receive less glow. The fourth root climbs fast: at level 1 a luma of 0.0625
     already halves the glow and a luma of 1 stops it, while level 0 turns this off. */
  float luma_mask = clamp(1.0f - mix(0.0f, texture_pow(luma, 0.25f), lights_mask_level), 0.0f, 1.0f);
  float3 glow_color = fmax(g * (mask_opacity * luma_mask), g);
  if (texture_has_mask(overscan_mask))
    glow_color = glow_color * texture_rgb(sampled_color(overscan_mask, t.size, t.gid));
  /* The maximum lets the glow only brighten, so negative glow values cannot darken the picture. */
  float3 result = mix(inc, fmax(inc, inc + glow_color), luma_mask);
  result = mix(inc, result, impact);
  /* Isolates the added light, so that the saturation below acts on the glow and not on the
     picture. */
  result = clamp(result - inc, 0.0f, 1.0f);
  float grey = dot(result, Y_YCbCr_factor);
  result = mix(make_float3(grey, grey, grey), result, saturation);
  /* Mode 0 puts the glow back on the picture; other values output the glow alone. */
  if (mode == 0) result = result + inc;
  write_image(destination, film_finite(make_float4(result.x, result.y, result.z, in.w)), t.gid);
}

#endif
