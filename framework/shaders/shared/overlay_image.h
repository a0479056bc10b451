/*
 * Places an overlay at a whole-pixel offset without scaling it, mixes it in by its own alpha, then
 * blends that result over the picture by opacity. Outside the overlay the alpha is 0, so the mix
 * returns the picture.
 */
#ifndef LUMIVANE_SHADERS_SHARED_OVERLAY_IMAGE_H
#define LUMIVANE_SHADERS_SHARED_OVERLAY_IMAGE_H
/*
 * An RGBA overlay image, already fitted to the frame, composited over the picture.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/blend.h"

__kernel void kernel_overlay_image(__read_only image2d_t source, __write_only image2d_t destination,
                                   __read_only image2d_t overlay, float opacity, LMVN_BOOL is_h_flipped,
                                   LMVN_BOOL is_v_flipped, float2 offset) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  float4 base = sampled_color(source, t.size, t.gid);
  int2 fitted = image_size(overlay);
  int cx = t.gid.x - (int)offset.x;
  int cy = t.gid.y - (int)offset.y;
  float4 over = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  if (cx >= 0 && cx < fitted.x && cy >= 0 && cy < fitted.y) {
    /* Mirroring comes after the bounds test, so it turns the content without moving its rectangle;
       at width 100, column 0 reads column 99. */
    if (is_h_flipped) cx = fitted.x - 1 - cx;
    if (is_v_flipped) cy = fitted.y - 1 - cy;
    over = read_image(overlay, make_int2(cx, cy));
  }
  float4 m = base + (over - base) * over.w;
  write_image(destination, blend(base, m, LMVN_Normal, opacity), t.gid);
}

#endif
