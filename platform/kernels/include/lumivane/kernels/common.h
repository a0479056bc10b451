#ifndef LUMIVANE_KERNELS_COMMON_H
#define LUMIVANE_KERNELS_COMMON_H
/*
 * Kernel-side library shared by every kernel of the system: texel records, samplers, texel
 * access, colour and math helpers. Device code only.
 */

#include "lumivane/kernels/platform.h"
#include "lumivane/kernels/parameters.h"
#include "lumivane/kernels/stream_space.h"

/* One work item and the size of the texture it works over (usually the destination). */
typedef struct {
  int gid;
  int size;
} Texel1d;

typedef struct {
  int2 gid;
  int2 size;
} Texel2d;

typedef struct {
  int3 gid;
  int3 size;
} Texel3d;

/* Three rows of float3: row 0 = m11 m12 m13, row 1 = m21 m22 m23, row 2 = m31 m32 m33. */
typedef struct {
  float3 row[3];
} float3x3;

LMVN_CONSTANT float3 Y_YUV_factor = {0.2125f, 0.7154f, 0.0721f};
LMVN_CONSTANT float3 Y_YCbCr_factor = {0.299f, 0.587f, 0.114f};
LMVN_CONSTANT float3 Y_mean_factor = {0.3333f, 0.3333f, 0.3333f};
LMVN_CONSTANT float RGB2SRGB_Gamma = 2.4f;
LMVN_CONSTANT float Cielab_X = 95.047f;
LMVN_CONSTANT float Cielab_Y = 100.000f;
LMVN_CONSTANT float Cielab_Z = 108.883f;
LMVN_CONSTANT uint ieeeMantissa = 0x007FFFFFu;
LMVN_CONSTANT uint ieeeOne = 0x3F800000u;

/* ---- Texel records ----------------------------------------------------------------------------- */

LMVN_FUNC Texel1d get_texel1d(int size) {
  Texel1d t;
  t.gid = (int)get_global_id(0);
  t.size = size;
  return t;
}

LMVN_FUNC Texel2d get_texel2d(int2 size) {
  Texel2d t;
  t.gid = make_int2((int)get_global_id(0), (int)get_global_id(1));
  t.size = size;
  return t;
}

LMVN_FUNC Texel3d get_texel3d(int3 size) {
  Texel3d t;
  t.gid = make_int3((int)get_global_id(0), (int)get_global_id(1), (int)get_global_id(2));
  t.size = size;
  return t;
}

/* False for work items outside the texture: the grid is a whole number of blocks. */
LMVN_FUNC bool get_texel_boundary(Texel1d t) { return t.gid < t.size; }
LMVN_FUNC bool get_texel_boundary(Texel2d t) { return t.gid.x < t.size.x && t.gid.y < t.size.y; }
LMVN_FUNC bool get_texel_boundary(Texel3d t) {
  return t.gid.x < t.size.x && t.gid.y < t.size.y && t.gid.z < t.size.z;
}

/* gid / (size - 1): the first texel maps to 0, the last to 1; a one-texel axis maps to 0. */
LMVN_FUNC float texel_coord(int gid, int size) { return size > 1 ? (float)gid / (float)(size - 1) : 0.0f; }
LMVN_FUNC float get_texel_coords(Texel1d t) { return texel_coord(t.gid, t.size); }
LMVN_FUNC float2 get_texel_coords(Texel2d t) {
  return make_float2(texel_coord(t.gid.x, t.size.x), texel_coord(t.gid.y, t.size.y));
}
LMVN_FUNC float3 get_texel_coords(Texel3d t) {
  return make_float3(texel_coord(t.gid.x, t.size.x), texel_coord(t.gid.y, t.size.y), texel_coord(t.gid.z, t.size.z));
}

#if defined(LMVN_OPENCL)
/* ---- Texel access (the CUDA back end supplies the same functions over its texture wrappers) ---- */

LMVN_CONSTANT sampler_t nearest_sampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
LMVN_CONSTANT sampler_t linear_normalized_sampler =
    CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_MIRRORED_REPEAT | CLK_FILTER_LINEAR;

LMVN_FUNC float4 read_image(__read_only image1d_t image, int gid) { return read_imagef(image, nearest_sampler, gid); }
LMVN_FUNC float4 read_image(__read_only image2d_t image, int2 gid) { return read_imagef(image, nearest_sampler, gid); }
LMVN_FUNC float4 read_image(__read_only image3d_t image, int3 gid) {
  return read_imagef(image, nearest_sampler, make_int4(gid.x, gid.y, gid.z, 0));
}
LMVN_FUNC float4 read_image(__read_only image1d_t image, float coords) {
  return read_imagef(image, linear_normalized_sampler, coords);
}
LMVN_FUNC float4 read_image(__read_only image2d_t image, float2 coords) {
  return read_imagef(image, linear_normalized_sampler, coords);
}
LMVN_FUNC float4 read_image(__read_only image3d_t image, float3 coords) {
  return read_imagef(image, linear_normalized_sampler, make_float4(coords.x, coords.y, coords.z, 0.0f));
}
LMVN_FUNC uint4 read_image_uint(__read_only image2d_t image, int2 gid) {
  return read_imageui(image, nearest_sampler, gid);
}

LMVN_FUNC void write_image(__write_only image1d_t image, float4 color, int gid) { write_imagef(image, gid, color); }
LMVN_FUNC void write_image(__write_only image2d_t image, float4 color, int2 gid) { write_imagef(image, gid, color); }
LMVN_FUNC void write_image(__write_only image3d_t image, float4 color, int3 gid) {
  write_imagef(image, make_int4(gid.x, gid.y, gid.z, 0), color);
}

LMVN_FUNC int2 image_size(__read_only image2d_t image) { return get_image_dim(image); }
LMVN_FUNC int2 image_size(__write_only image2d_t image) { return get_image_dim(image); }
#endif

/* ---- Sampling over the texel access of either back end ------------------------------------------ */

/* Per-channel curve lookup: each channel reads its own channel of the curve at its own value,
 * at the texel centre of node c*(N-1), so an identity curve of any size is the identity. */
LMVN_FUNC float4 read_image(__read_only image1d_t curve, float4 c) {
  float n = (float)get_image_width(curve);
  float4 at = (c * (n - 1.0f) + 0.5f) / n;
  return make_float4(read_image(curve, at.x).x, read_image(curve, at.y).y, read_image(curve, at.z).z, c.w);
}

/* Bilinear sample in texel units, shifted by -0.1 texel; coordinates outside clamp to the edge. */
LMVN_FUNC float4 tex2D_bilinear(__read_only image2d_t image, float x, float y) {
  float xs = x - 0.1f;
  float ys = y - 0.1f;
  float u = floor(xs);
  float v = floor(ys);
  float px = xs - u;
  float py = ys - v;
  int iu = (int)u;
  int iv = (int)v;
  float4 q11 = read_image(image, make_int2(iu, iv));
  float4 q21 = read_image(image, make_int2(iu + 1, iv));
  float4 q12 = read_image(image, make_int2(iu, iv + 1));
  float4 q22 = read_image(image, make_int2(iu + 1, iv + 1));
  return mix(mix(q11, q21, px), mix(q12, q22, px), py);
}

/* The source texel at gid when the sizes agree, else a bilinear resample onto the destination. */
LMVN_FUNC float4 sampled_color(__read_only image2d_t source, int2 destination_size, int2 gid) {
  int2 source_size = get_image_dim(source);
  if (source_size.x == destination_size.x && source_size.y == destination_size.y) {
    return read_image(source, gid);
  }
  float u = texel_coord(gid.x, destination_size.x) * (float)(source_size.x - 1);
  float v = texel_coord(gid.y, destination_size.y) * (float)(source_size.y - 1);
  return tex2D_bilinear(source, u, v);
}

/* ---- Buffers ----------------------------------------------------------------------------------- */

/* Only the linear index is tested, so x = -1 reads the last value of the previous row. */
LMVN_FUNC float read_channel(__global const float* buffer, int2 size, int2 gid) {
  int index = gid.y * size.x + gid.x;
  if (index < 0 || index >= size.x * size.y) return 0.0f;
  return buffer[index];
}

/* ---- Colour and math --------------------------------------------------------------------------- */

LMVN_FUNC float lum(float3 rgb) { return dot(rgb, Y_YCbCr_factor); }

LMVN_FUNC float3 compress(float3 rgb, float2 compression) { return compression.x * rgb + compression.y; }

LMVN_FUNC float linear_log(float value, float slope, float offset, LMVN_TransformDirection direction) {
  if (direction == LMVN_None || slope == 0.0f) return value;
  if (direction == LMVN_Forward) return exp2(value * slope - offset);
  return (log2(value) + offset) / slope;
}
LMVN_FUNC float3 linear_log(float3 value, float slope, float offset, LMVN_TransformDirection direction) {
  return make_float3(linear_log(value.x, slope, offset, direction), linear_log(value.y, slope, offset, direction),
                     linear_log(value.z, slope, offset, direction));
}
LMVN_FUNC float linear_log(float value, float slope, float offset, LMVN_TransformDirection direction,
                           float opacity) {
  return mix(value, linear_log(value, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}

LMVN_FUNC float linear_pow(float value, float slope, float offset, LMVN_TransformDirection direction) {
  if (direction == LMVN_None) return value;
  if (direction == LMVN_Forward) return pow(value, slope);
  return pow(value, 1.0f / slope);
}
LMVN_FUNC float3 linear_pow(float3 value, float slope, float offset, LMVN_TransformDirection direction) {
  return make_float3(linear_pow(value.x, slope, offset, direction), linear_pow(value.y, slope, offset, direction),
                     linear_pow(value.z, slope, offset, direction));
}
LMVN_FUNC float linear_pow(float value, float slope, float offset, LMVN_TransformDirection direction,
                           float opacity) {
  return mix(value, linear_pow(value, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}

LMVN_FUNC uint hash(uint x) {
  x += (x << 10u);
  x ^= (x >> 6u);
  x += (x << 3u);
  x ^= (x >> 11u);
  x += (x << 15u);
  return x;
}
LMVN_FUNC uint hash(uint2 v) { return hash(v.x ^ hash(v.y)); }
LMVN_FUNC uint hash(uint3 v) { return hash(v.x ^ hash(v.y) ^ hash(v.z)); }
LMVN_FUNC uint hash(uint4 v) { return hash(v.x ^ hash(v.y) ^ hash(v.z) ^ hash(v.w)); }

/* A float in [0, 1) made from the low 23 bits of m. */
LMVN_FUNC float float_construct(uint m) {
  m &= ieeeMantissa;
  m |= ieeeOne;
  return as_float(m) - 1.0f;
}

LMVN_FUNC float random(float v) { return float_construct(hash(as_uint(v))); }
LMVN_FUNC float random(float2 v) { return float_construct(hash(make_uint2(as_uint(v.x), as_uint(v.y)))); }
LMVN_FUNC float random(float3 v) {
  return float_construct(hash(make_uint3(as_uint(v.x), as_uint(v.y), as_uint(v.z))));
}
LMVN_FUNC float random(float4 v) {
  return float_construct(hash(make_uint4(as_uint(v.x), as_uint(v.y), as_uint(v.z), as_uint(v.w))));
}

LMVN_FUNC float3x3 make_float3x3(float3 row0, float3 row1, float3 row2) {
  float3x3 m;
  m.row[0] = row0;
  m.row[1] = row1;
  m.row[2] = row2;
  return m;
}
LMVN_FUNC float3 matrix3x3_mul(float3x3 m, float3 v) {
  return make_float3(dot(m.row[0], v), dot(m.row[1], v), dot(m.row[2], v));
}

#endif
