/*
 * Builds masks from a picture's highlights and adds a reddish glow to it. The mask and contrast
 * kernels apply smooth steps per channel and keep alpha. The layer kernel takes whatever its
 * reduced images hold beyond the full-size picture, colours that excess, and adds it where the
 * mask is high, which is away from the highlights themselves.
 */
#ifndef LUMIVANE_SHADERS_SHARED_HALATION_H
#define LUMIVANE_SHADERS_SHARED_HALATION_H
/*
 * Halation: the red and orange glow around bright highlights, built at a reduced size and added
 * to the full-size picture in the layer pass.
 */

#include "lumivane/kernels/common.h"
#include "shared/film_common.h"
#include "shared/texture_common.h"

/* Bright areas become 0, dark areas 1. */
__kernel void kernel_halation_mask(__read_only image2d_t source, __write_only image2d_t destination, float low,
                                   float high) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(source, t.size, t.gid));
  float lo = clamp(low, 0.0f, 1.0f);
  float hi = clamp(high, 0.0f, 1.0f);
  float4 r = make_float4(1.0f - texture_smoothstep(lo, hi, c.x), 1.0f - texture_smoothstep(lo, hi, c.y),
                         1.0f - texture_smoothstep(lo, hi, c.z), c.w);
  write_image(destination, r, t.gid);
}

/* Unlike the mask kernel this keeps bright areas bright: a channel at or below low becomes 0 and
   only 1 reaches full strength. */
__kernel void kernel_halation_contrast(__read_only image2d_t source, __write_only image2d_t destination, float low,
                                       float high) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 c = film_finite(sampled_color(source, t.size, t.gid));
  float4 r = make_float4(texture_smoothstep(low, 1.0f, c.x), texture_smoothstep(low, 1.0f, c.y),
                         texture_smoothstep(low, 1.0f, c.z), c.w);
  write_image(destination, r, t.gid);
}

__kernel void kernel_halation_layer(__read_only image2d_t source, __write_only image2d_t destination,
                                    __read_only image2d_t resampled, __read_only image2d_t halation,
                                    __read_only image2d_t halation_mask, LMVN_BOOL mask_mode, float impact,
                                    float threshold, float low, float high, float scattering, float scattering_amp,
                                    float defringe, float power, __read_only image2d_t overscan_mask) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 in = film_finite(sampled_color(source, t.size, t.gid));
  float3 inc = texture_rgb(in);
  float3 ir = texture_rgb(film_finite(sampled_color(resampled, t.size, t.gid)));
  float3 h = texture_rgb(film_finite(sampled_color(halation, t.size, t.gid)));
  float3 m = texture_rgb(film_finite(sampled_color(halation_mask, t.size, t.gid)));
  float mask_luminance = lum(m);
  float3 color = fmax(fmax(ir, h), inc);
  /* The maximum above includes the picture itself, so the excess cannot be negative. */
  float3 alpha = clamp(color - inc, 0.0f, 1.0f);
  /* Red is raised to at least green, then green is capped below red, which holds the glow between
     red and orange. Red 0.2 with green 0.4 becomes 0.4 and 0.3568. */
  alpha.x = clamp(fmax(1.2f * alpha.x, alpha.y), 0.0f, 1.0f);
  alpha.y = fmin(0.892f * alpha.x, alpha.y);
  /* The exponent is about 1.56 at scattering 0 and 1.10 at scattering 1, so more scattering keeps
     more of the faint glow. */
  float e = (1.87f - scattering / 1.8f) / 1.2f;
  alpha = clamp(make_float3(texture_pow(alpha.x, e), texture_pow(alpha.y, e), texture_pow(alpha.z, e)), 0.0f, 1.0f);
  float3 result = mix(inc, inc + alpha, mask_luminance);
  float luminance = dot(inc, make_float3(0.631f, 0.1845f, 0.1845f));
  /* This equals luminance * scattering. */
  float scattering_mask = mix(luminance, 0.0f, 1.0f - scattering);
  float3 tmp = result;
  /* Taken before red is changed below, so the blend back towards tmp depends on the unscattered
     red. */
  float red_impact = texture_pow(result.x, 2.4f);
  result.x = mix(result.x, clamp(texture_pow(result.x, 0.20f * scattering_amp), 0.0f, 1.0f), scattering_mask);
  result.y = mix(result.y, clamp(texture_pow(result.y, 0.95f), 0.0f, 1.0f), scattering_mask);
  result.z = mix(result.z, clamp(texture_pow(result.z, 1.1f), 0.0f, 1.0f), scattering_mask);
  result = mix(tmp, result, red_impact);
  float3 glow = clamp(result - inc, 0.0f, 1.0f);
  /* Weak glow loses green and turns redder: red 0.5 with green 0.4 gives green 0.3464. */
  glow.y = mix(0.732f * fmin(glow.x, glow.y), glow.y, glow.x);
  if (texture_has_mask(overscan_mask)) glow = glow * texture_rgb(sampled_color(overscan_mask, t.size, t.gid));
  result = inc + glow;
  /* Blue fades with the red glow; defringe 0.5 at glow 0.4 removes a fifth of it. */
  if (defringe > 0.0f) result.z = mix(result.z, 0.0f, defringe * glow.x);
  result = mix(inc, result, impact);
  /* Mask mode outputs the added light alone, and channels that defringing lowered become 0. */
  if (mask_mode != 0) result = clamp(result - inc, 0.0f, 1.0f);
  write_image(destination, film_finite(make_float4(result.x, result.y, result.z, in.w)), t.gid);
}

#endif
