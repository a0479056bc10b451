#ifndef LUMIVANE_SHADERS_SHARED_OVERSCAN_H
#define LUMIVANE_SHADERS_SHARED_OVERSCAN_H
/*
 * The gate layer: the four gate edge parts and the two perforation strips composited in one pass
 * over a transparent frame, with the perforation mask written beside it.
 */

#include "lumivane/kernels/common.h"
#include "shared/film_common.h"
#include "shared/overscan_params.h"

/* Straight-alpha source-over; a fully transparent result keeps divisor 1 instead of 0. */
LMVN_FUNC float4 overscan_blend_normal(float4 base, float4 overlay) {
  float a = overlay.w + base.w * (1.0f - overlay.w);
  float d = a > 0.0f ? a : 1.0f;
  float4 c = make_float4((overlay.x * overlay.w + base.x * base.w * (1.0f - overlay.w)) / d,
                         (overlay.y * overlay.w + base.y * base.w * (1.0f - overlay.w)) / d,
                         (overlay.z * overlay.w + base.z * base.w * (1.0f - overlay.w)) / d, a);
  return clamp(c, 0.0f, 1.0f);
}

LMVN_FUNC bool overscan_inside(int2 q, int2 size) { return q.x >= 0 && q.y >= 0 && q.x < size.x && q.y < size.y; }

LMVN_FUNC float4 overscan_part(float4 c, float4 g, float opacity) {
  g.w *= opacity;
  return overscan_blend_normal(c, g);
}

__kernel void kernel_lumivane_overscan(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                       __read_only image2d_t gate_left, __read_only image2d_t gate_right,
                                       __read_only image2d_t gate_top, __read_only image2d_t gate_bottom,
                                       __read_only image2d_t perforation_left, __read_only image2d_t perforation_right,
                                       __write_only image2d_t damage_mask, __global const overscan_params_t* params) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  int x = t.gid.x;
  int y = t.gid.y;
  int W = t.size.x;
  int H = t.size.y;
  float opacity = params->opacity;
  int2 lsz = image_size(gate_left);
  int2 rsz = image_size(gate_right);
  int2 bsz = image_size(gate_bottom);
  int prw = image_size(perforation_right).x;

  float4 c = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  if (x < W && x < lsz.x && y < H) c = overscan_part(c, read_image(gate_left, t.gid), opacity);

  int2 q = make_int2(x - W + rsz.x, y - H + rsz.y);
  if (overscan_inside(q, t.size)) c = overscan_part(c, read_image(gate_right, q), opacity);

  /* Between the side parts; reads past a part's own height repeat its edge row. */
  int middle = W - rsz.x - lsz.x;
  q = make_int2(x - lsz.x, y);
  if (q.x >= 0 && q.y >= 0 && q.x < middle && q.y < H) c = overscan_part(c, read_image(gate_top, q), opacity);
  q = make_int2(x - lsz.x, y - H + bsz.y);
  if (q.x >= 0 && q.y >= 0 && q.x < middle && q.y < H) c = overscan_part(c, read_image(gate_bottom, q), opacity);

  float left_opacity = params->perforation.left_opacity;
  float right_opacity = params->perforation.right_opacity;
  float mask_left = 0.0f;
  q = make_int2(x, y - (int)floor(params->perforation.l_offset[1] * (float)H));
  if (overscan_inside(q, t.size) && left_opacity > 0.0f) {
    float4 g = read_image(perforation_left, q);
    mask_left = g.w;
    c = overscan_part(c, g, opacity * left_opacity);
  }

  /* The right strip is the left one mirrored against the frame's right edge. */
  float mask_right = 0.0f;
  int x0 = (int)(params->perforation.r_offset[0] * (float)W);
  q = make_int2(prw - (x - x0), y - (int)(params->perforation.r_offset[1] * (float)H));
  if (overscan_inside(q, t.size) && right_opacity > 0.0f) {
    float4 g = read_image(perforation_right, q);
    mask_right = g.w;
    c = overscan_part(c, g, opacity * right_opacity);
  }

  /* Lowering the exposure darkens the dark film base only; the bright perforation holes stay. */
  float exposure = params->perforation.exposure;
  if (lum(make_float3(c.x, c.y, c.z)) < 0.5f || exposure >= 0.0f) {
    float gain = exp2(exposure);
    c = make_float4(clamp(c.x * gain, 0.0f, 1.0f), clamp(c.y * gain, 0.0f, 1.0f), clamp(c.z * gain, 0.0f, 1.0f), c.w);
  }

  float m = clamp(1.0f - (mask_left + mask_right), 0.0f, 1.0f);
  write_image(damage_mask, make_float4(m, m, m, 1.0f), t.gid);
  write_image(outTexture, film_finite(c), t.gid);
}

#endif
