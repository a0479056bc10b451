/*
 * Moves one channel at a time between an image and a row-major float buffer. One kernel samples
 * the image at the plane's size, picks a channel and stores it; the other reads the plane back,
 * resampling if the sizes differ, and puts the value into the image's colour. Both run the value
 * through the same tone step, with the caller choosing the direction.
 */
#ifndef LUMIVANE_GPU_KERNELS_CHANNELS_H
#define LUMIVANE_GPU_KERNELS_CHANNELS_H
/*
 * Splitting a texture into single-channel float planes and merging them back, through the
 * per-channel tone transform.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/resample.h"

LMVN_FUNC float channel_of(float4 c, int index) {
  switch (index) {
    case 0: return c.x;
    case 1: return c.y;
    case 2: return c.z;
    /* Any index other than 0 to 2 means alpha, here and in with_channel. */
    default: return c.w;
  }
}

LMVN_FUNC float4 with_channel(float4 c, int index, float v) {
  switch (index) {
    case 0: c.x = v; break;
    case 1: c.y = v; break;
    case 2: c.z = v; break;
    default: c.w = v; break;
  }
  return c;
}

LMVN_FUNC float channel_tone(float v, float slope, float offset, uint transform, int direction, int trtype) {
  /* A zero flag passes the value through untouched; otherwise any trtype except LMVN_pow_linear
     takes the logarithmic curve. */
  if (transform == 0u) return v;
  if (trtype == LMVN_pow_linear) return linear_pow(v, slope, offset, (LMVN_TransformDirection)direction, 1.0f);
  return linear_log(v, slope, offset, (LMVN_TransformDirection)direction, 1.0f);
}

__kernel void image_to_one_channel(__read_only image2d_t source, __global float* channel, int channel_w,
                                   int channel_h, int channel_index, float slope, float offset, LMVN_BOOL transform,
                                   int direction, int trtype) {
  Texel2d t = get_texel2d(make_int2(channel_w, channel_h));
  /* An index of 4 or more writes nothing, so the buffer keeps its old contents. */
  if (!get_texel_boundary(t) || channel_index >= 4) return;
  float v = channel_of(sampled_color(source, t.size, t.gid), channel_index);
  /* The buffer must hold channel_w * channel_h floats without row padding: at width 640, texel (3,
     2) lands at 1283. */
  channel[t.gid.y * channel_w + t.gid.x] = channel_tone(v, slope, offset, transform, direction, trtype);
}

/* Replaces one channel of the image it reads at the same texel; the other channels are kept. */
__kernel void one_channel_to_image(__read_only image2d_t source, __write_only image2d_t destination,
                                   __global const float* channel, int channel_w, int channel_h, int channel_index,
                                   float slope, float offset, LMVN_BOOL transform, int direction, int trtype) {
  Texel2d t = get_texel2d(image_size(destination));
  if (!get_texel_boundary(t) || channel_index >= 4) return;
  float4 color = sampled_color(source, t.size, t.gid);
  float v;
  if (channel_w == t.size.x && channel_h == t.size.y) {
    v = channel[t.gid.y * channel_w + t.gid.x];
  } else {
    /* Scales the texel position into plane coordinates: x = 50 in a 200-wide destination reads a
       100-wide plane at 25.0. */
    v = channel_bicubic(channel, make_int2(channel_w, channel_h), (float)(t.gid.x * channel_w) / (float)t.size.x,
                        (float)(t.gid.y * channel_h) / (float)t.size.y);
  }
  /* The curve is applied after interpolation, so resampling works on the values as stored. */
  v = channel_tone(v, slope, offset, transform, direction, trtype);
  write_image(destination, with_channel(color, channel_index, v), t.gid);
}

#endif
