/*
 * Copies a frame between a float buffer and an image, one texel per work item, using the same
 * index both ways so a round trip keeps every pixel in place.
 */
#ifndef LUMIVANE_GPU_KERNELS_TRANSFER_H
#define LUMIVANE_GPU_KERNELS_TRANSFER_H

#include "lumivane/kernels/common.h"

/* Frame buffers: 4 floats per pixel (R, G, B, A), rows without gaps. */
__kernel void kernel_buffer_to_texture(__global const float* buffer, __write_only image2d_t destination) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t)) return;
  /* At width 1920, texel (2, 1) starts at float (1920 + 2) * 4 = 7688. */
  int i = (t.gid.y * t.size.x + t.gid.x) * 4;
  write_image(destination, make_float4(buffer[i], buffer[i + 1], buffer[i + 2], buffer[i + 3]), t.gid);
}

__kernel void kernel_texture_to_buffer(__read_only image2d_t source, __global float* buffer) {
  Texel2d t = get_texel2d(image_size(source));
  if (!get_texel_boundary(t)) return;
  int i = (t.gid.y * t.size.x + t.gid.x) * 4;
  float4 c = read_image(source, t.gid);
  buffer[i] = c.x;
  buffer[i + 1] = c.y;
  buffer[i + 2] = c.z;
  buffer[i + 3] = c.w;
}

#endif
