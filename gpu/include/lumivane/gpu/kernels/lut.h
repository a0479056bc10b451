#ifndef LUMIVANE_GPU_KERNELS_LUT_H
#define LUMIVANE_GPU_KERNELS_LUT_H
/*
 * LUT textures: the identity makers, the lookups every LUT reader uses and the conversions
 * between LUT kinds.
 *
 * Node i of an N-node LUT holds the output for the input i/(N-1), and a texel's centre sits at
 * (i+0.5)/N in normalised coordinates. Every lookup therefore reads at (c*(N-1)+0.5)/N, so that a
 * colour on a node reads that node exactly and the filtering interpolates between neighbouring
 * nodes only; reading at c itself would skew the whole curve towards the first node.
 */

#include "lumivane/kernels/common.h"
#include "lumivane/gpu/kernels/resample.h"

#if defined(LMVN_OPENCL)
LMVN_FUNC int lut_width(__read_only image1d_t lut) { return get_image_width(lut); }
LMVN_FUNC int3 lut_size(__read_only image3d_t lut) {
  return make_int3(get_image_width(lut), get_image_height(lut), get_image_depth(lut));
}
LMVN_FUNC int lut_width(__write_only image1d_t lut) { return get_image_width(lut); }
LMVN_FUNC int3 lut_size(__write_only image3d_t lut) {
  return make_int3(get_image_width(lut), get_image_height(lut), get_image_depth(lut));
}
#endif

LMVN_FUNC float lut_node_coord(float c, int nodes) {
  return (c * (float)(nodes - 1) + 0.5f) / (float)nodes;
}

/* Three independent curves: each channel is looked up at its own value and keeps its channel
 * (the curve lookup of common.h, which reads at node centres too). */
LMVN_FUNC float3 lut1d_lookup(__read_only image1d_t lut, float3 c) { return rgb_of(read_image(lut, with_alpha(c, 1.0f))); }

LMVN_FUNC float3 lut3d_lookup(__read_only image3d_t lut, float3 c) {
  int3 n = lut_size(lut);
  float4 v = read_image(lut, make_float3(lut_node_coord(c.x, n.x), lut_node_coord(c.y, n.y), lut_node_coord(c.z, n.z)));
  return make_float3(v.x, v.y, v.z);
}

/* A square LUT image: c x c tiles of n x n texels (n = c^2), blue selecting the tile. */
LMVN_FUNC float3 sample2DLut(__read_only image2d_t lut, float3 rgb) {
  float s = (float)get_image_width(lut);
  float c = round(pow(s, 1.0f / 3.0f));
  float n = c * c;
  float blue = rgb.z * (n - 1.0f);
  float t1 = floor(blue);
  float t2 = ceil(blue);
  float y1 = floor(t1 / c);
  float x1 = t1 - y1 * c;
  float y2 = floor(t2 / c);
  float x2 = t2 - y2 * c;
  float d = 1.0f / c;
  float inner = d - 1.0f / s;
  float2 first = make_float2(x1 * d + 0.5f / s + inner * rgb.x, y1 * d + 0.5f / s + inner * rgb.y);
  float2 second = make_float2(x2 * d + 0.5f / s + inner * rgb.x, y2 * d + 0.5f / s + inner * rgb.y);
  float4 v = mix(read_image(lut, first), read_image(lut, second), blue - t1);
  return make_float3(v.x, v.y, v.z);
}

/* ---- Identities ------------------------------------------------------------------------------ */

__kernel void kernel_make1DLut(__write_only image1d_t output, float2 compression) {
  Texel1d t = get_texel1d(lut_width(output));
  if (!get_texel_boundary(t)) return;
  float v = get_texel_coords(t);
  write_image(output, with_alpha(compress(make_float3(v, v, v), compression), 1.0f), t.gid);
}

__kernel void kernel_make3DLut(__write_only image3d_t output, float2 compression) {
  Texel3d t = get_texel3d(lut_size(output));
  if (!get_texel_boundary(t)) return;
  write_image(output, with_alpha(compress(get_texel_coords(t), compression), 1.0f), t.gid);
}

/* Tile (tx, ty) holds blue node tx + clevel*ty; inside it column x is the red node, row y the green
 * one. Nodes run to 1 over n-1 steps, as sample2DLut reads them. */
__kernel void kernel_make2DLut(__write_only image2d_t output, float2 compression, uint clevel) {
  Texel2d t = get_texel2d(image_size(output));
  if (!get_texel_boundary(t)) return;
  int q = (int)(clevel * clevel);
  float last = (float)max(q - 1, 1);
  int tx = t.gid.x / q;
  int ty = t.gid.y / q;
  float3 rgb = make_float3((float)(t.gid.x - tx * q), (float)(t.gid.y - ty * q), (float)(tx + (int)clevel * ty)) / last;
  write_image(output, with_alpha(compress(rgb, compression), 1.0f), t.gid);
}

/* ---- Conversions: (identity, output, source); each item reads its own identity texel --------- */

#define LMVN_LUT_CONVERSION(name, image_type, Texel, get_texel, output_size, source_type, lookup)  \
  __kernel void name(__read_only image_type identity, __write_only image_type output,               \
                     __read_only source_type source) {                                              \
    Texel t = get_texel(output_size(output));                                                       \
    if (!get_texel_boundary(t)) return;                                                             \
    float4 c = read_image(identity, t.gid);                                                         \
    write_image(output, with_alpha(lookup(source, rgb_of(c)), 1.0f), t.gid);                        \
  }

#define LMVN_LUT_CONVERSION_1D(name, source_type, lookup) \
  LMVN_LUT_CONVERSION(name, image1d_t, Texel1d, get_texel1d, lut_width, source_type, lookup)
#define LMVN_LUT_CONVERSION_2D(name, source_type, lookup) \
  LMVN_LUT_CONVERSION(name, image2d_t, Texel2d, get_texel2d, image_size, source_type, lookup)
#define LMVN_LUT_CONVERSION_3D(name, source_type, lookup) \
  LMVN_LUT_CONVERSION(name, image3d_t, Texel3d, get_texel3d, lut_size, source_type, lookup)

LMVN_LUT_CONVERSION_1D(kernel_resample1DLut_to_1DLut, image1d_t, lut1d_lookup)
LMVN_LUT_CONVERSION_2D(kernel_convert1DLut_to_2DLut, image1d_t, lut1d_lookup)
LMVN_LUT_CONVERSION_3D(kernel_convert1DLut_to_3DLut, image1d_t, lut1d_lookup)
LMVN_LUT_CONVERSION_2D(kernel_resample2DLut_to_2DLut, image2d_t, sample2DLut)
LMVN_LUT_CONVERSION_1D(kernel_convert2DLut_to_1DLut, image2d_t, sample2DLut)
LMVN_LUT_CONVERSION_3D(kernel_convert2DLut_to_3DLut, image2d_t, sample2DLut)
LMVN_LUT_CONVERSION_3D(kernel_resample3DLut_to_3DLut, image3d_t, lut3d_lookup)
LMVN_LUT_CONVERSION_1D(kernel_convert3DLut_to_1DLut, image3d_t, lut3d_lookup)
LMVN_LUT_CONVERSION_2D(kernel_convert3DLut_to_2DLut, image3d_t, lut3d_lookup)

#undef LMVN_LUT_CONVERSION_1D
#undef LMVN_LUT_CONVERSION_2D
#undef LMVN_LUT_CONVERSION_3D
#undef LMVN_LUT_CONVERSION

#endif
