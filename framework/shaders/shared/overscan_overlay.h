#ifndef LUMIVANE_SHADERS_SHARED_OVERSCAN_OVERLAY_H
#define LUMIVANE_SHADERS_SHARED_OVERSCAN_OVERLAY_H
/*
 * Placement of the picture in the gate (scale, shift and rotation about the centre) and the
 * compositing of the centred gate layer over it.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/blend.h"
#include "shared/film_common.h"

/* Where destination pixel gid reads the source, in normalised coordinates. */
LMVN_FUNC float2 affine2d_transform(int2 gid, int2 size, float scale_x, float scale_y, float x, float y,
                                    float angle) {
  float ix = scale_x > 0.0f ? 1.0f / scale_x : 100000.0f;
  float iy = scale_y > 0.0f ? 1.0f / scale_y : 100000.0f;
  /* A zero or negative scale leaves the aspect undefined; the picture then keeps its own. */
  float den = (float)size.y * scale_y;
  float aspect = den > 0.0f ? ((float)size.x * scale_x) / den : 1.0f;
  if (!(aspect > 0.0f) || isinf(aspect)) aspect = 1.0f;
  float2 uv = make_float2(texel_coord(gid.x, size.x) + x - 0.5f, texel_coord(gid.y, size.y) + y - 0.5f);
  uv.y = uv.y / aspect;
  float s = sin(angle);
  float co = cos(angle);
  uv = mat2x2_mul_vec2(make_float4(co, s, -s, co), uv);
  uv = make_float2(ix * uv.x, iy * uv.y);
  uv.y = uv.y * aspect;
  return make_float2(uv.x + 0.5f, uv.y + 0.5f);
}

__kernel void kernel_transformation(__read_only image2d_t source, __write_only image2d_t destination, float scale_x,
                                    float scale_y, float x, float y, float angle) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float2 position = affine2d_transform(t.gid, t.size, scale_x, scale_y, x, y, angle);
  int px = (int)(position.x * (float)t.size.x);
  int py = (int)(position.y * (float)t.size.y);
  float4 c = make_float4(0.0f, 0.0f, 0.0f, 1.0f);
  if (px >= 0 && px < t.size.x && py >= 0 && py < t.size.y) c = read_image(source, position);
  write_image(destination, film_finite(c), t.gid);
}

__kernel void kernel_lumivane_overscan_overlay(__read_only image2d_t source, __write_only image2d_t destination,
                                               __read_only image2d_t overlay, float opacity, LMVN_BOOL is_h_flipped,
                                               LMVN_BOOL is_v_flipped, float2 offset) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float W = (float)t.size.x;
  float H = (float)t.size.y;
  int2 osz = image_size(overlay);
  float ow = (float)osz.x;
  float oh = (float)osz.y;
  int2 o = make_int2((int)offset.x, (int)offset.y);
  int cx = t.gid.x - o.x;
  int cy = t.gid.y - o.y;
  float px = (float)t.gid.x / W;

  float4 base = make_float4(0.0f, 0.0f, 0.0f, 1.0f);
  if (cx >= 0 && cx < osz.x && cy >= 0 && cy < osz.y) {
    base = read_image(source, make_float2(px, (float)t.gid.y / H));
  } else if (cy < 0) {
    /* Above and below the layer both the picture and the layer repeat one layer height away. */
    float g = (float)(cy + o.y) + oh * ceil(-(float)cy / oh);
    base = read_image(source, make_float2(px, g / H));
    cy += osz.y;
  } else if (cy >= osz.y) {
    float g = (float)(cy + o.y) - oh * floor((float)cy / oh);
    base = read_image(source, make_float2(px, g / H));
    cy -= osz.y;
  }

  float u = (is_h_flipped ? ow - (float)cx : (float)cx) / ow;
  float v = (is_v_flipped ? oh - (float)cy : (float)cy) / oh;
  float4 ovc = read_image(overlay, make_float2(u, v));
  float4 r = mix(base, ovc, ovc.w);
  write_image(destination, film_finite(blend(base, r, LMVN_Normal, opacity)), t.gid);
}

#endif
