/*
 * Moves texels without filtering: each work item owns one destination texel and works backwards to
 * the integer source position it reads.
 */
#ifndef LUMIVANE_GPU_KERNELS_GEOMETRY_H
#define LUMIVANE_GPU_KERNELS_GEOMETRY_H

#include "lumivane/kernels/common.h"

/* The destination's size sets the crop's extent; its texel (0, 0) reads the origin. */
__kernel void kernel_crop(__read_only image2d_t source, __write_only image2d_t destination, int origin_left,
                          int origin_top) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  write_image(destination, read_image(source, make_int2(t.gid.x + origin_left, t.gid.y + origin_top)), t.gid);
}

__kernel void kernel_flip(__read_only image2d_t source, __write_only image2d_t destination, LMVN_BOOL horizon,
                          LMVN_BOOL vertical) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  /* Mirrored by the destination's size, so the source must match it: at width 5, x 0 reads 4. */
  int x = horizon ? t.size.x - 1 - t.gid.x : t.gid.x;
  int y = vertical ? t.size.y - 1 - t.gid.y : t.gid.y;
  write_image(destination, read_image(source, make_int2(x, y)), t.gid);
}

/* up 1 and 2 are the two quarter turns; any other value copies. */
__kernel void kernel_rotate90(__read_only image2d_t source, __write_only image2d_t destination, int up) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  int2 from = t.gid;
  /* With row 0 on top this turns counter-clockwise: a 4 x 3 source fills 3 x 4, and (0, 0) reads
     (3, 0). */
  if (up == 1) from = make_int2(t.size.y - 1 - t.gid.y, t.gid.x);
  else if (up == 2) from = make_int2(t.gid.y, t.size.x - 1 - t.gid.x);
  write_image(destination, read_image(source, from), t.gid);
}

#endif
