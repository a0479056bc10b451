/*
 * Combines a base colour with an overlay colour according to a mode and a four-part weight. The
 * kernel samples its textures at the destination's size, folds the overlay's own alpha into its
 * colour and passes both to the float4 blend that takes a float4 weight, where the modes are
 * worked out. The other two overloads only widen their arguments and end up there too.
 */
#ifndef LUMIVANE_GPU_KERNELS_BLEND_H
#define LUMIVANE_GPU_KERNELS_BLEND_H
/*
 * The blending function that many kernels call on their own colours, and the blend kernel that
 * composites an overlay texture through a mask.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/resample.h"

/* Moves c to luminance l, then pulls components back into 0..1 around that luminance. */
LMVN_FUNC float3 setlum(float3 c, float l) {
  float3 d = c + (l - lum(c));
  float L = lum(d);
  float n = fmin(fmin(d.x, d.y), d.z);
  float m = fmax(fmax(d.x, d.y), d.z);
  /* Scaling distances from L takes the lowest component to 0: with L = 0.4 and n = -0.1 the factor
     is 0.8, and 0.4 - 0.5 * 0.8 = 0. */
  if (n < 0.0f) d = L + (d - L) * L / (L - n);
  if (m > 1.0f) d = L + (d - L) * (1.0f - L) / (m - L);
  return d;
}

LMVN_FUNC float overlay_channel(float b, float o, float ba, float pa) {
  /* The branches meet at b = ba / 2, where both give o * ba plus the shared terms. With both
     alphas 1, o = 0.8 gives 0.4 for b = 0.25 here, and 0.9 for b = 0.75 below. */
  if (2.0f * b < ba) return 2.0f * o * b + o * (1.0f - ba) + b * (1.0f - pa);
  return pa * ba - 2.0f * (ba - b) * (pa - o) + o * (1.0f - ba) + b * (1.0f - pa);
}

LMVN_FUNC float4 blend(float4 base, float4 overlay, int mode, float4 weight) {
  float3 k = clamp(make_float3(weight.x, weight.y, weight.z), 0.0f, 1.0f);
  float3 brgb = make_float3(base.x, base.y, base.z);
  float3 prgb = make_float3(overlay.x, overlay.y, overlay.z);
  float pa = weight.w;
  float4 result = make_float4(prgb.x, prgb.y, prgb.z, pa);
  switch (mode) {
    case LMVN_Normal: {
      float a = pa + base.w * (1.0f - pa);
      /* When the combined alpha is 0 the divisor becomes 1, which avoids dividing by zero. */
      float d = a > 0.0f ? a : a + 1.0f;
      float3 rgb = (prgb * pa + brgb * base.w * (1.0f - pa)) / d;
      result = clamp(make_float4(rgb.x, rgb.y, rgb.z, a), 0.0f, 1.0f);
      break;
    }
    case LMVN_Luminosity: {
      float3 rgb = brgb * (1.0f - pa) + setlum(brgb, lum(prgb)) * pa;
      result = make_float4(rgb.x, rgb.y, rgb.z, base.w);
      break;
    }
    case LMVN_Color: {
      float3 rgb = brgb * (1.0f - pa) + setlum(prgb, lum(brgb)) * pa;
      result = make_float4(rgb.x, rgb.y, rgb.z, base.w);
      break;
    }
    case LMVN_Mix: result = mix(base, overlay, weight.w); break;
    case LMVN_Min: result = mix(base, fmin(overlay, base), weight.w); break;
    case LMVN_Max: result = mix(base, fmax(overlay, base), weight.w); break;
    case LMVN_Overlay:
      result = make_float4(overlay_channel(brgb.x, prgb.x, base.w, pa), overlay_channel(brgb.y, prgb.y, base.w, pa),
                           overlay_channel(brgb.z, prgb.z, base.w, pa), 1.0f);
      break;
    case LMVN_Add: {
      float3 rgb = mix(brgb, clamp(brgb + prgb, 0.0f, 1.0f), pa);
      result = clamp(make_float4(rgb.x, rgb.y, rgb.z, 1.0f), 0.0f, 1.0f);
      break;
    }
    case LMVN_Subtract: {
      float3 rgb = mix(brgb, clamp(brgb - prgb, 0.0f, 1.0f), pa);
      result = clamp(make_float4(rgb.x, rgb.y, rgb.z, 1.0f), 0.0f, 1.0f);
      break;
    }
    /* An unlisted mode keeps the initial result: the overlay's colour with weight.w as alpha. */
    default: break;
  }
  /* Colour is weighted a second time, per channel, while alpha comes wholly from the result. In
     LMVN_Mix a uniform weight of 0.5 thus moves colour 0.5 * 0.5 = 0.25 of the way to the overlay,
     but alpha 0.5. */
  return mix(base, result, make_float4(k.x, k.y, k.z, 1.0f));
}

LMVN_FUNC float4 blend(float4 base, float4 overlay, int mode, float opacity) {
  return blend(base, overlay, mode, make_float4(opacity, opacity, opacity, opacity));
}

LMVN_FUNC float3 blend(float3 base, float3 overlay, int mode, float opacity) {
  float4 r = blend(make_float4(base.x, base.y, base.z, 1.0f), make_float4(overlay.x, overlay.y, overlay.z, 1.0f), mode,
                   opacity);
  return make_float3(r.x, r.y, r.z);
}

__kernel void kernel_blend(__read_only image2d_t source, __write_only image2d_t destination,
                           __read_only image2d_t overlay, LMVN_BOOL has_mask, float opacity, int mode, int int_mode,
                           __read_only image2d_t mask) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 base = interpolated_sampled_color(source, t.size, t.gid, int_mode);
  float4 over = interpolated_sampled_color(overlay, t.size, t.gid, int_mode);
  float4 weight = has_mask != 0u ? bicubic_sampled_color(mask, t.size, t.gid) * opacity
                                 : make_float4(opacity, opacity, opacity, opacity);
  /* Where the overlay is transparent it becomes the base itself, so the modes need not look at its
     alpha separately. */
  over = mix(base, over, over.w);
  write_image(destination, blend(base, over, mode, weight), t.gid);
}

#endif
