#ifndef LUMIVANE_GPU_KERNELS_CONVOLVE_H
#define LUMIVANE_GPU_KERNELS_CONVOLVE_H
/*
 * Separable convolution of single-channel float planes (w x h, row by row) with uploaded weights.
 */

#include "lumivane/gpu/kernels/common.h"

/* Maps tap position p on an axis of extent L by the edge mode; the factor drops taps that fall
 * outside (every tap of LMVN_ADDRESS_BORDER beyond the edge). */
LMVN_FUNC int convolve_position(int p, int L, int address, float* factor) {
  *factor = 1.0f;
  if (address == LMVN_ADDRESS_WRAP) {
    if (p < 0) p = -p;
    else if (p >= L) p = 2 * L - 1 - p;
  } else if (p < 0 || p >= L) {
    if (address == LMVN_ADDRESS_BORDER) *factor = 0.0f;
    p = clamp(p, 0, L - 1);
  }
  if (p < 0 || p >= L) {
    *factor = 0.0f;
    p = clamp(p, 0, L - 1);
  }
  return p;
}

LMVN_FUNC void convolve_line(__global const float* scl, __global float* tcl, int w, int h,
                             __global const float* weights, int size, int address, int2 axis) {
  Texel2d t = get_texel2d(make_int2(w, h));
  if (!get_texel_boundary(t)) return;
  int index = t.gid.y * w + t.gid.x;
  if (size == 0) {
    tcl[index] = scl[index];
    return;
  }
  int half_size = size / 2;
  int along = axis.x != 0 ? t.gid.x : t.gid.y;
  int extent = axis.x != 0 ? w : h;
  float sum = 0.0f;
  for (int k = 0; k < size; ++k) {
    float factor;
    int p = convolve_position(along + k - half_size, extent, address, &factor);
    int at = axis.x != 0 ? t.gid.y * w + p : p * w + t.gid.x;
    sum += weights[k] * factor * scl[at];
  }
  tcl[index] = sum;
}

__kernel void kernel_convolve_horizontal(__global const float* scl, __global float* tcl, int w, int h,
                                         __global const float* weights, int size, int address, int channel_index) {
  convolve_line(scl, tcl, w, h, weights, size, address, make_int2(1, 0));
}

__kernel void kernel_convolve_vertical(__global const float* scl, __global float* tcl, int w, int h,
                                       __global const float* weights, int size, int address, int channel_index) {
  convolve_line(scl, tcl, w, h, weights, size, address, make_int2(0, 1));
}

#endif
