#ifndef LUMIVANE_GPU_KERNELS_CONVOLVE_H
#define LUMIVANE_GPU_KERNELS_CONVOLVE_H
/*
 * Separable convolution of single-channel float planes (w x h, row by row) with uploaded weights.
 */

#include "lumivane/kernels/common.h"

/* Maps tap position p on an axis of extent L by the edge mode and returns the tap's factor:
 * clamp repeats the edge texel, border drops every tap beyond the edge (the image is surrounded
 * by zeros), wrap reflects about texel 0 below and repeats texel L-1 above; a tap still outside
 * after its rule adds nothing. Written with selects only, so work items never diverge. */
LMVN_FUNC float convolve_position(int p, int L, int address, int* at) {
  bool outside = p < 0 || p >= L;
  int wrapped = p < 0 ? -p : (p >= L ? 2 * L - 1 - p : p);
  bool wrap = address == LMVN_ADDRESS_WRAP;
  int q = wrap ? wrapped : p;
  bool dropped = (address == LMVN_ADDRESS_BORDER && outside) || (wrap && (q < 0 || q >= L));
  *at = clamp(q, 0, L - 1);
  return dropped ? 0.0f : 1.0f;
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
  bool horizontal = axis.x != 0;
  int along = horizontal ? t.gid.x : t.gid.y;
  int extent = horizontal ? w : h;
  int step = horizontal ? 1 : w;
  int base = horizontal ? t.gid.y * w : t.gid.x;
  float sum = 0.0f;
  for (int k = 0; k < size; ++k) {
    int p;
    float factor = convolve_position(along + k - half_size, extent, address, &p);
    sum += weights[k] * factor * scl[base + p * step];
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

/*
 * The same convolution as the blur runs it, one pass along the rows of a w x h plane written
 * transposed (texel x of row y at x * h + y): the second pass then runs along rows again and
 * transposes back, so both passes read along memory. Rows split into inner texels, whose taps
 * all fall inside the row, and edge texels, which take the edge mode.
 */
__kernel void kernel_convolve_rows(__global const float* scl, __global float* tcl, int w, int h,
                                   __global const float* weights, int size) {
  int half_size = size / 2;
  int x = (int)get_global_id(0) + half_size;
  int y = (int)get_global_id(1);
  /* Inner texels end half_size before the row does; the rounded-up launch has items beyond. */
  if (x >= w - half_size || y >= h) return;
  __global const float* taps = scl + y * w + x - half_size;
  float sum = 0.0f;
  for (int k = 0; k < size; ++k) sum += weights[k] * taps[k];
  tcl[x * h + y] = sum;
}

/* Ids below `low` are the first texels of the row, the rest continue from `high`. A size of 0
 * copies the texel. */
__kernel void kernel_convolve_rows_edge(__global const float* scl, __global float* tcl, int w, int h,
                                        __global const float* weights, int size, int address, int low, int high) {
  int x = (int)get_global_id(0);
  int y = (int)get_global_id(1);
  if (x >= low) x = high + x - low;
  if (x >= w || y >= h) return;
  __global const float* row = scl + y * w;
  float sum = size == 0 ? row[x] : 0.0f;
  int half_size = size / 2;
  for (int k = 0; k < size; ++k) {
    int p;
    float factor = convolve_position(x + k - half_size, w, address, &p);
    sum += weights[k] * factor * row[p];
  }
  tcl[x * h + y] = sum;
}

#endif
