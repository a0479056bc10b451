#ifndef LUMIVANE_SHADERS_SHARED_GATE_WEAVE_H
#define LUMIVANE_SHADERS_SHARED_GATE_WEAVE_H
/*
 * Gate weave: the picture scaled, rotated about the frame centre and shifted, as film wanders
 * in the gate.
 */

#include "lumivane/kernels/common.h"
#include "shared/film_common.h"

__kernel void kernel_gate_weave(__read_only image2d_t source, __write_only image2d_t destination, float scale, float x,
                                float y, float angle) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float w = (float)t.size.x;
  float h = (float)t.size.y;
  float aspect = w / h;
  float2 uv = make_float2((float)t.gid.x / w - 0.5f, (float)t.gid.y / h - 0.5f);
  /* The rotation acts on a square frame of reference, so it does not shear a wide picture. */
  uv = make_float2(uv.x, uv.y / aspect);
  uv = uv * scale;
  float s = sin(angle);
  float k = cos(angle);
  uv = mat2x2_mul_vec2(make_float4(k, s, -s, k), uv);
  uv = make_float2(uv.x, uv.y * aspect);
  float2 position = make_float2(uv.x + x + 0.5f, uv.y + y + 0.5f);
  /* The picture has moved away from this texel: the gate shows nothing there. */
  if (!(position.x >= 0.0f && position.x <= 1.0f && position.y >= 0.0f && position.y <= 1.0f)) {
    write_image(destination, make_float4(0.0f, 0.0f, 0.0f, 0.0f), t.gid);
    return;
  }
  write_image(destination, film_finite(read_image(source, position)), t.gid);
}

#endif
