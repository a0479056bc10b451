#ifndef LUMIVANE_GPU_KERNELS_PASS_H
#define LUMIVANE_GPU_KERNELS_PASS_H

#include "lumivane/kernels/common.h"

/* Copies when the sizes agree, resizes bilinearly otherwise; alpha is kept as read. */
__kernel void kernel_lumivane_pass(__read_only image2d_t source, __write_only image2d_t destination) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  write_image(destination, sampled_color(source, t.size, t.gid), t.gid);
}

#endif
