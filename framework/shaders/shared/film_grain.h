#ifndef LUMIVANE_SHADERS_SHARED_FILM_GRAIN_H
#define LUMIVANE_SHADERS_SHARED_FILM_GRAIN_H
/*
 * Film grain: the grain generator, the resampler that lays the grain canvas over the picture,
 * and the scan grain computed at the output resolution.
 *
 * The generator and the resampler compute runs of LMVN_GRAIN_RUN neighbouring texels, a block of
 * LMVN_GRAIN_ROWS runs one under the other per work item, GRAIN_LANES texels at a time as vectors,
 * and read each image texel that several texels of the block share once. A CPU device vectorises nothing across work items that read or
 * write images, so in OpenCL the whole run is one set of 8-lane vectors; a CUDA thread is
 * already a lane of a vector and takes its run one texel after another. The canvas is an image,
 * or on CPU devices planes of half floats in a buffer (the planar kernels).
 */

#include "lumivane/gpu/kernels/blend.h"
#include "lumivane/kernels/common.h"
#include "shared/film_common.h"
#include "shared/film_grain_run.h"
#include "shared/texture_common.h"

/* Cluster sizes and scales reach a division; none may be 0. */
LMVN_CONSTANT float grain_min_divisor = 1.0e-3f;

LMVN_FUNC float4 rnm(float2 tc, float timer) {
  float n = sin(dot(make_float2(tc.x + timer, tc.y + timer), make_float2(12.9898f, 78.233f))) * 43758.5453f;
  return make_float4(texture_fract(n) * 2.0f - 1.0f, texture_fract(1.2154f * n) * 2.0f - 1.0f,
                     texture_fract(1.3453f * n) * 2.0f - 1.0f, texture_fract(1.3647f * n) * 2.0f - 1.0f);
}

LMVN_FUNC float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

/* Value of one corner of the noise cell: the gradient drawn for it against the offset to it. */
LMVN_FUNC float pnoise_corner(float perm, float z, float3 pf, float dx, float dy, float dz, float timer) {
  float4 r = rnm(make_float2(perm, z), timer);
  float3 gradient = make_float3(r.x * 4.0f - 1.0f, r.y * 4.0f - 1.0f, r.z * 4.0f - 1.0f);
  return dot(gradient, make_float3(pf.x - dx, pf.y - dy, pf.z - dz));
}

LMVN_FUNC float pnoise3D(float3 p, float timer, float unit) {
  float3 pi = floor(p) * unit + unit / 2.0f;
  float3 pf = p - floor(p);
  float perm00 = rnm(make_float2(pi.x, pi.y), timer).w;
  float perm10 = rnm(make_float2(pi.x + unit, pi.y), timer).w;
  float perm01 = rnm(make_float2(pi.x, pi.y + unit), timer).w;
  float perm11 = rnm(make_float2(pi.x + unit, pi.y + unit), timer).w;
  float z0 = pi.z;
  float z1 = pi.z + unit;
  float fx = fade(pf.x);
  float fy = fade(pf.y);
  float fz = fade(pf.z);
  float n00 = mix(pnoise_corner(perm00, z0, pf, 0.0f, 0.0f, 0.0f, timer),
                  pnoise_corner(perm10, z0, pf, 1.0f, 0.0f, 0.0f, timer), fx);
  float n10 = mix(pnoise_corner(perm01, z0, pf, 0.0f, 1.0f, 0.0f, timer),
                  pnoise_corner(perm11, z0, pf, 1.0f, 1.0f, 0.0f, timer), fx);
  float n01 = mix(pnoise_corner(perm00, z1, pf, 0.0f, 0.0f, 1.0f, timer),
                  pnoise_corner(perm10, z1, pf, 1.0f, 0.0f, 1.0f, timer), fx);
  float n11 = mix(pnoise_corner(perm01, z1, pf, 0.0f, 1.0f, 1.0f, timer),
                  pnoise_corner(perm11, z1, pf, 1.0f, 1.0f, 1.0f, timer), fx);
  float n0 = mix(n00, n10, fy);
  float n1 = mix(n01, n11, fy);
  return mix(n0, n1, fz);
}

LMVN_FUNC float2 coord_rot(float2 tc, float angle, float width, float height) {
  float a = width / height;
  float u = 2.0f * tc.x - 1.0f;
  float v = 2.0f * tc.y - 1.0f;
  float c = cos(angle);
  float s = sin(angle);
  float x = u * a * c - v * s;
  float y = v * c + u * a * s;
  return make_float2(x / a * 0.5f + 0.5f, y * 0.5f + 0.5f);
}

LMVN_FUNC float4 grad4(float j, float4 ip) {
  float x = floor(texture_fract(j * ip.x) * 7.0f) * ip.z - 1.0f;
  float y = floor(texture_fract(j * ip.y) * 7.0f) * ip.z - 1.0f;
  float z = floor(texture_fract(j * ip.z) * 7.0f) * ip.z - 1.0f;
  return make_float4(x, y, z, 1.5f - (fabs(x) + fabs(y) + fabs(z)));
}

LMVN_FUNC float4 snoise(float t, float4 v) {
  float r = random(v);
  float4 rr = make_float4(r, r, r, r);
  float4 tt = make_float4(t, t, t, t);
  float s = random(mix(rr, tt, tt * v));
  return grad4(0.5f, make_float4(s, s, s, s));
}

/* ---- Runs of texels ------------------------------------------------------------------------- */

#if defined(LMVN_OPENCL)
#define GRAIN_LANES 8
typedef float8 grain_float;
typedef int8 grain_int;
typedef uint8 grain_uint;
#define grain_to_float(v) convert_float8(v)
#define grain_to_int(v) convert_int8(v)
#define grain_bits(v) as_uint8(v)
#define grain_load(p) vload8(0, p)
#define grain_store(v, p) vstore8(v, 0, p)
/* b where c holds, else a. */
#define grain_pick(a, b, c) select(a, b, c)
#define grain_broadcast(x) ((float8)(x))
#define grain_broadcast_int(x) ((int8)(x))
#define grain_broadcast_uint(x) ((uint8)(x))
#define grain_first(v) ((v).s0)
#define grain_lane_offsets() ((int8)(0, 1, 2, 3, 4, 5, 6, 7))
#else
#define GRAIN_LANES 1
typedef float grain_float;
typedef int grain_int;
typedef uint grain_uint;
#define grain_to_float(v) ((float)(v))
#define grain_to_int(v) ((int)(v))
#define grain_bits(v) ((uint)(v))
#define grain_load(p) ((p)[0])
#define grain_store(v, p) ((p)[0] = (v))
#define grain_pick(a, b, c) ((c) ? (b) : (a))
#define grain_broadcast(x) (x)
#define grain_broadcast_int(x) (x)
#define grain_broadcast_uint(x) (x)
#define grain_first(v) (v)
#define grain_lane_offsets() 0
#endif

/* The first texel of work item t's block of `rows` runs, and whether it lies inside the image. */
LMVN_FUNC bool grain_run_start(Texel2d t, int rows, int2* start) {
  *start = make_int2(t.gid.x * LMVN_GRAIN_RUN, t.gid.y * rows);
  return start->x < t.size.x && start->y < t.size.y;
}

/* Texel i of the run from start, held inside the row so that lanes past its end repeat its last
 * texel. */
LMVN_FUNC grain_int grain_lane_x(int2 start, int part, int width) {
  return min(start.x + part + grain_lane_offsets(), width - 1);
}

/* ---- Laying the grain over the picture -------------------------------------------------------- */

LMVN_FUNC grain_float get_grain_opacity(grain_float luma, float mu) {
  grain_float d = (luma - mu) / 0.2f;
  /* exp(-d^2 / 2) */
  return exp2(d * d * -0.721347520f);
}

/* base^e for e > 0; a base of 0 or below gives 0, never NaN. */
LMVN_FUNC grain_float grain_pow(grain_float base, float e) {
  return grain_pick(grain_broadcast(0.0f), exp2(e * log2(base)), base > 0.0f);
}

LMVN_FUNC grain_float blendOverlay(grain_float base, grain_float layer) {
  grain_float screen = 1.0f - 2.0f * (1.0f - base) * (1.0f - layer);
  return clamp(grain_pick(screen, 2.0f * base * layer, base <= 0.5f), 0.0f, 1.0f);
}

LMVN_FUNC grain_float grain_mix(grain_float a, grain_float b, grain_float t) { return a + (b - a) * t; }

/* Grain laid over the picture by tone (planes of the run's red, green, blue and alpha, in place):
 * shadows, mid-tones and highlights each with their own strength, then half over the input with
 * the library's normal blend, which also clamps. */
LMVN_FUNC void grain_apply(grain_float* r, grain_float* g, grain_float* b, grain_float* a, grain_float gr,
                           grain_float gg, grain_float gb, float amount, float shadows, float midtones,
                           float highlights, grain_float highlight_factor) {
  grain_float ir = *r, ig = *g, ib = *b, ia = *a;
  grain_float luma = ir * Y_YUV_factor.x + ig * Y_YUV_factor.y + ib * Y_YUV_factor.z;
  grain_float ws = get_grain_opacity(luma, 0.0f) * (shadows * amount * 2.0f);
  grain_float wm = get_grain_opacity(luma, 0.5f) * (midtones * amount);
  grain_float wh = get_grain_opacity(luma, 1.0f) * highlight_factor * (highlights * amount * 2.0f);
  grain_float cr = grain_mix(ir, blendOverlay(grain_pow(ir, 0.8f), gr), ws);
  grain_float cg = grain_mix(ig, blendOverlay(grain_pow(ig, 0.8f), gg), ws);
  grain_float cb = grain_mix(ib, blendOverlay(grain_pow(ib, 0.8f), gb), ws);
  cr = grain_mix(cr, blendOverlay(cr, gr), wm);
  cg = grain_mix(cg, blendOverlay(cg, gg), wm);
  cb = grain_mix(cb, blendOverlay(cb, gb), wm);
  cr = grain_mix(cr, blendOverlay(cr - 0.2f, gr), wh);
  cg = grain_mix(cg, blendOverlay(cg - 0.2f, gg), wh);
  cb = grain_mix(cb, blendOverlay(cb - 0.2f, gb), wh);
  /* Normal blend of (c, alpha 0.5) over the input. */
  grain_float alpha = 0.5f + ia * 0.5f;
  grain_float divisor = grain_pick(alpha + 1.0f, alpha, alpha > 0.0f);
  grain_float under = ia * 0.5f;
  *r = clamp((cr * 0.5f + ir * under) / divisor, 0.0f, 1.0f);
  *g = clamp((cg * 0.5f + ig * under) / divisor, 0.0f, 1.0f);
  *b = clamp((cb * 0.5f + ib * under) / divisor, 0.0f, 1.0f);
  *a = clamp(alpha, 0.0f, 1.0f);
}

/* ---- Grain generator -------------------------------------------------------------------------
 * Gradient noise with a cell of cluster size x scale canvas texels, sampled per texel at the
 * texel's position turned about the canvas centre by an angle drawn for that texel. Four noise
 * fields share each position: the red grain's two layers, mixed by the picture's brightness, and
 * green's and blue's own noise. Every random value is an integer hash of the cell (or texel) and
 * the launch's seed; a gradient takes 16 steps over its range, which keeps the four fields of a
 * cell corner in one hash. */

/* A 32-bit integer hash whose every input bit reaches every output bit. */
LMVN_FUNC grain_uint grain_hash(grain_uint x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

/* The hash of one value, in every lane. */
LMVN_FUNC uint grain_hash_one(uint x) { return grain_first(grain_hash(grain_broadcast_uint(x))); }

LMVN_FUNC grain_uint grain_cell_hash(grain_int x, grain_int y, uint seed) {
  return grain_hash((grain_bits(x) * 0x8da6b343u) ^ (grain_bits(y) * 0xd8163841u) ^ seed);
}

/* (cos a, sin a) by polynomials on the quarter turn nearest a, within 1e-6. */
LMVN_FUNC void grain_cos_sin(grain_float a, grain_float* cosine, grain_float* sine) {
  grain_float q = rint(a * 0.636619772f);
  grain_float r = (a - q * 1.57079625f) - q * 7.54978995e-8f;
  grain_float r2 = r * r;
  grain_float s = r + r * r2 * (-0.166666667f + r2 * (8.33333147e-3f + r2 * (-1.98408715e-4f + r2 * 2.75255616e-6f)));
  grain_float c = 1.0f + r2 * (-0.5f + r2 * (4.16666642e-2f + r2 * (-1.38883780e-3f + r2 * 2.47604950e-5f)));
  grain_int quadrant = grain_to_int(q) & 3;
  grain_float cq = grain_pick(c, s, (quadrant & 1) != 0);
  grain_float sq = grain_pick(s, c, (quadrant & 1) != 0);
  *cosine = grain_pick(cq, -cq, (quadrant == 1) | (quadrant == 2));
  *sine = grain_pick(sq, -sq, quadrant >= 2);
}

LMVN_FUNC grain_float grain_fade(grain_float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

/* Nibble k of h as a gradient component over [-5, 3) in 16 steps. */
LMVN_FUNC grain_float grain_gradient(grain_uint h, int k) {
  return grain_to_float((h >> (uint)(4 * k)) & 15u) * 0.5f - 4.75f;
}

/* The four noise fields at (px, py), as lanes of the four out parameters: the red grain's two
 * layers, green and blue. Per cell corner each field has a gradient, two nibbles of the corner's
 * hash; the corner's value is the gradient's dot with the offset to the corner, and the corners
 * are blended with the fade. */
LMVN_FUNC void grain_fields(grain_float px, grain_float py, uint seed, grain_float* red, grain_float* red_second,
                            grain_float* green, grain_float* blue) {
  grain_float cx = floor(px);
  grain_float cy = floor(py);
  grain_float fx = px - cx;
  grain_float fy = py - cy;
  grain_int ix = grain_to_int(cx);
  grain_int iy = grain_to_int(cy);
  grain_uint h00 = grain_cell_hash(ix, iy, seed);
  grain_uint h10 = grain_cell_hash(ix + 1, iy, seed);
  grain_uint h01 = grain_cell_hash(ix, iy + 1, seed);
  grain_uint h11 = grain_cell_hash(ix + 1, iy + 1, seed);
  grain_float wx = grain_fade(fx);
  grain_float wy = grain_fade(fy);
  grain_float v[4];
  for (int f = 0; f < 4; ++f) {
    grain_float c00 = grain_gradient(h00, 2 * f) * fx + grain_gradient(h00, 2 * f + 1) * fy;
    grain_float c10 = grain_gradient(h10, 2 * f) * (fx - 1.0f) + grain_gradient(h10, 2 * f + 1) * fy;
    grain_float c01 = grain_gradient(h01, 2 * f) * fx + grain_gradient(h01, 2 * f + 1) * (fy - 1.0f);
    grain_float c11 = grain_gradient(h11, 2 * f) * (fx - 1.0f) + grain_gradient(h11, 2 * f + 1) * (fy - 1.0f);
    grain_float bottom = c00 + (c10 - c00) * wx;
    grain_float top = c01 + (c11 - c01) * wx;
    v[f] = bottom + (top - bottom) * wy;
  }
  *red = v[0];
  *red_second = v[1];
  *green = v[2];
  *blue = v[3];
}

/* The canvas position tc turned by the angle whose (cosine, sine) is given, about the centre of an
 * aspect-wide frame, in units of the noise cell (coord_rot times mult). */
LMVN_FUNC void grain_turn(grain_float tx, float ty, grain_float cosine, grain_float sine, float aspect, float2 mult,
                          grain_float* px, grain_float* py) {
  grain_float u = 2.0f * tx - 1.0f;
  float v = 2.0f * ty - 1.0f;
  grain_float x = u * aspect * cosine - v * sine;
  grain_float y = v * cosine + u * aspect * sine;
  *px = (x / aspect * 0.5f + 0.5f) * mult.x;
  *py = (y * 0.5f + 0.5f) * mult.y;
}

/* The luminance of the source at the lanes' texels x of source row `row`, the source resampled
 * onto the canvas by its nearest texel: the two red layers are mixed by a brightness that only
 * needs to follow the picture, and each source texel the lanes cover is read once. */
LMVN_FUNC float grain_luma(float4 c) { return dot(texture_rgb(film_finite(c)), Y_YUV_factor); }

/* The source row under canvas row y. */
LMVN_FUNC int grain_source_row(__read_only image2d_t source, int2 size, int y) {
  return (int)(texel_coord(y, size.y) * (float)(get_image_dim(source).y - 1) + 0.4f);
}

LMVN_FUNC grain_float grain_lanes_luma(__read_only image2d_t source, int2 size, grain_int x, int row) {
  int2 source_size = get_image_dim(source);
  float column_scale = size.x > 1 ? (float)(source_size.x - 1) / (float)(size.x - 1) : 0.0f;
  int columns[GRAIN_LANES];
  float luma[GRAIN_LANES];
  grain_store(grain_to_int(grain_to_float(x) * column_scale + 0.4f), columns);
  int column = -1;
  float value = 0.0f;
  for (int i = 0; i < GRAIN_LANES; ++i) {
    if (columns[i] != column) {
      column = columns[i];
      value = grain_luma(read_image(source, make_int2(column, row)));
    }
    luma[i] = value;
  }
  return grain_load(luma);
}

/* ---- The grain canvas -------------------------------------------------------------------------
 * A GPU keeps the canvas in an image. A CPU device, whose image reads and writes cost several
 * times the same traffic through a buffer, keeps it in a buffer of three planes of half floats,
 * red, green and blue, of `size` texels each row `pitch` long, a whole number of runs: a run's
 * lanes go to each plane in one vector store. A kernel of the image canvas has no planes (bits 0),
 * and one of the planes keeps the picture where the canvas image would be, unread. */
typedef struct {
  __global ushort* bits;
  int2 size;
  int pitch;
} GrainPlanes;

LMVN_FUNC GrainPlanes grain_planes(__global ushort* bits, int width, int height) {
  GrainPlanes planes;
  planes.bits = bits;
  planes.size = make_int2(width, height);
  planes.pitch = LMVN_GRAIN_PLANE_PITCH(width);
  return planes;
}

LMVN_FUNC GrainPlanes grain_no_planes() { return grain_planes(0, 0, 0); }

#if defined(LMVN_OPENCL)
/* The lanes as half floats at p. The CPU runtime's vstore_half takes only private memory in this
 * version of OpenCL C, so the bits pass through a private array to one vector store. */
LMVN_FUNC void grain_store_half(grain_float v, __global ushort* p) {
  ushort bits[GRAIN_LANES];
  vstore_half8(v, 0, (half*)bits);
  *(__global ushort8*)p = vload8(0, bits);
}
LMVN_FUNC float grain_load_half(__global const ushort* p) {
  ushort bits = *p;
  return vload_half(0, (const half*)&bits);
}
#else
LMVN_FUNC void grain_store_half(float v, ushort* p) { vstore_half(v, 0, (half*)p); }
LMVN_FUNC float grain_load_half(const ushort* p) { return vload_half(0, (const half*)p); }
#endif

/* Writes the run of row y from start.x (red, green and blue of LMVN_GRAIN_RUN texels) into the
 * planes, whose pitch leaves room for every lane. */
LMVN_FUNC void grain_planes_store(GrainPlanes planes, int2 start, int y, const float* r, const float* g,
                                  const float* b) {
  size_t plane = (size_t)planes.pitch * (size_t)planes.size.y;
  __global ushort* red = planes.bits + (size_t)y * (size_t)planes.pitch + (size_t)start.x;
  for (int part = 0; part < LMVN_GRAIN_RUN; part += GRAIN_LANES) {
    grain_store_half(film_finite(grain_load(r + part)), red + part);
    grain_store_half(film_finite(grain_load(g + part)), red + plane + part);
    grain_store_half(film_finite(grain_load(b + part)), red + 2 * plane + part);
  }
}

/* The canvas texel at (x, row), coordinates held to the canvas as the image's nearest read holds
 * them. */
LMVN_FUNC float3 grain_canvas_texel(__read_only image2d_t image, GrainPlanes planes, int x, int row) {
  if (planes.bits == 0) return texture_rgb(read_image(image, make_int2(x, row)));
  size_t plane = (size_t)planes.pitch * (size_t)planes.size.y;
  __global const ushort* red = planes.bits + (size_t)clamp(row, 0, planes.size.y - 1) * (size_t)planes.pitch +
                               (size_t)clamp(x, 0, planes.size.x - 1);
  return make_float3(grain_load_half(red), grain_load_half(red + plane), grain_load_half(red + 2 * plane));
}

LMVN_FUNC int2 grain_canvas_size(__read_only image2d_t image, GrainPlanes planes) {
  return planes.bits == 0 ? get_image_dim(image) : planes.size;
}

/* ---- Generating the canvas ------------------------------------------------------------------- */

/* What a work item of the generator keeps: its block of LMVN_GRAIN_ROWS runs of one column of
 * runs, the frame and seed of the noise, and the luminance of the source row it read last, which
 * canvas rows over one source row share. */
typedef struct {
  Texel2d t;
  int2 start;
  float s, width, height, aspect, rotation, color;
  float2 mult;
  uint seed, is_clustered, colored;
  int lum_row;
  grain_float lum[LMVN_GRAIN_RUN / GRAIN_LANES];
} GrainGenerator;

/* The generator of work item t over a canvas of `size`; false when its block lies outside. */
LMVN_FUNC bool grain_generator_start(GrainGenerator* g, int2 size, uint is_clustered, float cluster_size, float scale,
                                     uint colored, float color, float rotation, float timer) {
  g->t = get_texel2d(size);
  if (!grain_run_start(g->t, LMVN_GRAIN_ROWS, &g->start)) return false;
  g->s = fmax(scale, grain_min_divisor);
  float cs = fmax(cluster_size, grain_min_divisor);
  g->width = (float)size.x * g->s;
  g->height = (float)size.y * g->s;
  g->aspect = g->width / g->height;
  g->mult = make_float2(g->width / cs / g->s, g->height / cs / g->s);
  g->seed = grain_hash_one(as_uint(timer));
  g->is_clustered = is_clustered;
  g->colored = colored;
  g->color = color;
  g->rotation = rotation;
  g->lum_row = -1;
  return true;
}

/* The grain of the block's run in canvas row y, into red, green and blue (LMVN_GRAIN_RUN texels,
 * lanes past the end of the row repeating its last texel). */
LMVN_FUNC void grain_generate_run(__read_only image2d_t source, GrainGenerator* gen, int y, float* r, float* g,
                                  float* b) {
  float ty = (float)y / gen->height;
  int source_row = grain_source_row(source, gen->t.size, y);
  for (int part = 0; part < LMVN_GRAIN_RUN; part += GRAIN_LANES) {
    grain_int x = grain_lane_x(gen->start, part, gen->t.size.x);
    if (source_row != gen->lum_row) {
      gen->lum[part / GRAIN_LANES] = grain_lanes_luma(source, gen->t.size, x, source_row);
    }
    grain_float point_lum = gen->lum[part / GRAIN_LANES];
    grain_float tx = grain_to_float(x) / gen->width;
    grain_float red, red_second, green, blue;
    if (gen->is_clustered != 0) {
      /* One angle per texel for all three channels: the grad4 draw of the clustered grain,
       * k u - 1 with u uniform in [0, 1) and k = floor(3.5 u). */
      grain_uint h = grain_cell_hash(x, grain_broadcast_int(y), gen->seed ^ 0x5bd1e995u);
      grain_float u = grain_to_float(h >> 8) * (1.0f / 16777216.0f);
      grain_float cosine, sine, px, py;
      grain_cos_sin((floor(u * 3.5f) * u - 1.0f) * gen->rotation, &cosine, &sine);
      grain_turn(tx, ty, cosine, sine, gen->aspect, gen->mult, &px, &py);
      grain_fields(px, py, gen->seed, &red, &red_second, &green, &blue);
    } else {
      /* Each channel at its own fixed angle. */
      const float turns[3] = {1.425f, 3.892f, 5.835f};
      grain_float channel[3];
      for (int c = 0; c < 3; ++c) {
        grain_float cosine, sine, px, py, cr, ch, cg, cb;
        grain_cos_sin(grain_broadcast(turns[c] * gen->rotation * gen->s), &cosine, &sine);
        grain_turn(tx, ty, cosine, sine, gen->aspect, gen->mult, &px, &py);
        grain_fields(px, py, gen->seed, &cr, &ch, &cg, &cb);
        if (c == 0) red_second = ch;
        channel[c] = c == 0 ? cr : c == 1 ? cg : cb;
      }
      red = channel[0];
      green = channel[1];
      blue = channel[2];
    }
    grain_float grain_r = red + (red_second - red) * point_lum;
    grain_float grain_g = grain_r;
    grain_float grain_b = grain_r;
    if (gen->colored != 0) {
      grain_g = grain_r + (green - grain_r) * gen->color;
      grain_b = grain_r + (blue - grain_r) * gen->color;
    }
    grain_store(grain_r + 0.5f, r + part);
    grain_store(grain_g + 0.5f, g + part);
    grain_store(grain_b + 0.5f, b + part);
  }
  gen->lum_row = source_row;
}

/* A work item computes LMVN_GRAIN_ROWS runs of one column of runs, row after row. */
__kernel void kernel_film_grain_generator(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                          uint is_clustered, float cluster_size, float scale, uint colored, float color,
                                          float rotation, float timer) {
  GrainGenerator gen;
  if (!grain_generator_start(&gen, image_size(outTexture), is_clustered, cluster_size, scale, colored, color, rotation,
                             timer)) {
    return;
  }
  for (int y = gen.start.y; y < gen.start.y + LMVN_GRAIN_ROWS && y < gen.t.size.y; ++y) {
    float r[LMVN_GRAIN_RUN], g[LMVN_GRAIN_RUN], b[LMVN_GRAIN_RUN];
    grain_generate_run(inTexture, &gen, y, r, g, b);
    for (int i = 0; i < LMVN_GRAIN_RUN && gen.start.x + i < gen.t.size.x; ++i) {
      write_image(outTexture, film_finite(make_float4(r[i], g[i], b[i], 1.0f)), make_int2(gen.start.x + i, y));
    }
  }
}

/* The generator into a canvas of planes of canvas_width x canvas_height texels. */
__kernel void kernel_film_grain_planar_generator(__read_only image2d_t inTexture, __global ushort* canvas,
                                                 int canvas_width, int canvas_height, uint is_clustered,
                                                 float cluster_size, float scale, uint colored, float color,
                                                 float rotation, float timer) {
  GrainGenerator gen;
  GrainPlanes planes = grain_planes(canvas, canvas_width, canvas_height);
  if (!grain_generator_start(&gen, planes.size, is_clustered, cluster_size, scale, colored, color, rotation, timer)) {
    return;
  }
  for (int y = gen.start.y; y < gen.start.y + LMVN_GRAIN_ROWS && y < gen.t.size.y; ++y) {
    float r[LMVN_GRAIN_RUN], g[LMVN_GRAIN_RUN], b[LMVN_GRAIN_RUN];
    grain_generate_run(inTexture, &gen, y, r, g, b);
    grain_planes_store(planes, gen.start, y, r, g, b);
  }
}

/* The resampler computes a block of LMVN_GRAIN_RUN x LMVN_GRAIN_ROWS texels per work item, row
 * after row: the block's rows share most of the grain rows they read, each of which is read once
 * for the block. What a work item keeps is small on purpose: a CPU device keeps it for every work
 * item of a work group at once. */

/* The picture under the run of row y from start.x, as lanes of its four channels. */
LMVN_FUNC void grain_run_picture(__read_only image2d_t picture, Texel2d t, int2 start, int y, float* r, float* g,
                                 float* b, float* a) {
  for (int i = 0; i < LMVN_GRAIN_RUN; ++i) {
    float4 c = film_finite(sampled_color(picture, t.size, make_int2(min(start.x + i, t.size.x - 1), y)));
    r[i] = c.x;
    g[i] = c.y;
    b[i] = c.z;
    a[i] = c.w;
  }
}

/* The optical softening where it reaches one texel each way: three taps per axis, so each texel
 * the weighted sum of its 3 x 3 neighbourhood, edges clamped. A block's rows go down the picture
 * one row at a time: `upper` holds the column sums of the two picture rows above and at row y,
 * `current` picture row y itself; picture row y + 1 completes the sums, and along the row the last
 * three column sums give the texel; `upper` and `current` then move one row down, so each picture
 * row is read once. The run's softened texels go to the lanes of its four channels. */
LMVN_FUNC void grain_run_softened(__read_only image2d_t picture, Texel2d t, int2 start, int y,
                                  __global const float4* softening, float4* upper, float4* current, float* r,
                                  float* g, float* b, float* a) {
  int below = min(y + 1, t.size.y - 1);
  float4 left = make_float4(0.0f, 0.0f, 0.0f, 0.0f), middle = left;
  for (int c = 0; c < LMVN_GRAIN_RUN + 2; ++c) {
    int x = min(start.x + c - 1, t.size.x - 1);
    float4 next = read_image(picture, make_int2(x, below));
    float4 right = upper[c] + softening[2] * next;
    upper[c] = softening[0] * current[c] + softening[1] * next;
    current[c] = next;
    if (c >= 2) {
      float4 soft = film_finite(softening[0] * left + softening[1] * middle + softening[2] * right);
      r[c - 2] = soft.x;
      g[c - 2] = soft.y;
      b[c - 2] = soft.z;
      a[c - 2] = soft.w;
    }
    left = middle;
    middle = right;
  }
}

/* Lane i of a run's lane vectors, as `value`: the lanes stay in registers. */
LMVN_FUNC void grain_set_lane(grain_float* parts, int i, float value) {
  parts[i / GRAIN_LANES] = grain_pick(parts[i / GRAIN_LANES], grain_broadcast(value),
                                      grain_lane_offsets() == grain_broadcast_int(i % GRAIN_LANES));
}

/* The sums of the grain texels (column - 1 .. column + 1) of grain row `row` for the run's
 * columns, which rise along the row, as lanes of red, green and blue. A window of three texels
 * slides along the row, so each grain texel is read once. */
LMVN_FUNC void grain_row_sums(__read_only image2d_t grain, GrainPlanes planes, int row, const int* columns,
                              grain_float* r, grain_float* g, grain_float* b) {
  float3 left = make_float3(0.0f, 0.0f, 0.0f), middle = left, right = left;
  int last = columns[0] - 2; /* the column of `right` */
  for (int i = 0; i < LMVN_GRAIN_RUN; ++i) {
    int column = columns[i];
    if (last < column - 2) last = column - 2;
    while (last < column + 1) {
      ++last;
      left = middle;
      middle = right;
      right = grain_canvas_texel(grain, planes, last, row);
    }
    float3 sum = left + middle + right;
    grain_set_lane(r, i, sum.x);
    grain_set_lane(g, i, sum.y);
    grain_set_lane(b, i, sum.z);
  }
}

/* The resampler over one block: the mean of the 3 x 3 grain texels around each texel's grain
 * position, laid over the picture by tone. */
LMVN_FUNC void grain_resample_block(__read_only image2d_t picture, __write_only image2d_t outTexture,
                                    __read_only image2d_t grainTexture, GrainPlanes planes, float scale, float amount,
                                    float shadows, float midtones, float highlights,
                                    __read_only image2d_t overscan_mask, __global const float4* softening) {
  Texel2d t = get_texel2d(image_size(outTexture));
  int2 start = make_int2(t.gid.x * LMVN_GRAIN_RUN, t.gid.y * LMVN_GRAIN_ROWS);
  if (start.x >= t.size.x || start.y >= t.size.y) return;
  int2 grain_size = grain_canvas_size(grainTexture, planes);
  float s = fmax(scale, grain_min_divisor);
  bool masked = texture_has_mask(overscan_mask);
  int columns[LMVN_GRAIN_RUN];
  float last_x = t.size.x > 1 ? (float)(t.size.x - 1) : 1.0f;
  for (int part = 0; part < LMVN_GRAIN_RUN; part += GRAIN_LANES) {
    grain_store(grain_to_int(grain_to_float(grain_lane_x(start, part, t.size.x)) / last_x * (float)grain_size.x / s),
                columns + part);
  }
  /* With softening: the column sums of the picture rows above and at the block's first row, and
   * that row. */
  float4 upper[LMVN_GRAIN_RUN + 2], current[LMVN_GRAIN_RUN + 2];
  if (softening != 0) {
    for (int c = 0; c < LMVN_GRAIN_RUN + 2; ++c) {
      int x = min(start.x + c - 1, t.size.x - 1);
      current[c] = read_image(picture, make_int2(x, start.y));
      upper[c] = softening[0] * read_image(picture, make_int2(x, start.y - 1)) + softening[1] * current[c];
    }
  }
  /* The row sums of three neighbouring grain rows, the lowest `last_row`, as lane vectors per run
   * part: a window that slides down the grain, so each grain row is read once for the block. */
  const int parts = LMVN_GRAIN_RUN / GRAIN_LANES;
  grain_float top_r[LMVN_GRAIN_RUN / GRAIN_LANES], top_g[LMVN_GRAIN_RUN / GRAIN_LANES],
      top_b[LMVN_GRAIN_RUN / GRAIN_LANES], mid_r[LMVN_GRAIN_RUN / GRAIN_LANES], mid_g[LMVN_GRAIN_RUN / GRAIN_LANES],
      mid_b[LMVN_GRAIN_RUN / GRAIN_LANES], low_r[LMVN_GRAIN_RUN / GRAIN_LANES], low_g[LMVN_GRAIN_RUN / GRAIN_LANES],
      low_b[LMVN_GRAIN_RUN / GRAIN_LANES];
  for (int p = 0; p < parts; ++p) {
    top_r[p] = top_g[p] = top_b[p] = mid_r[p] = mid_g[p] = mid_b[p] = low_r[p] = low_g[p] = low_b[p] =
        grain_broadcast(0.0f);
  }
  int last_row = -2147483647;
  for (int j = 0; j < LMVN_GRAIN_ROWS && start.y + j < t.size.y; ++j) {
    int y = start.y + j;
    int row = (int)(texel_coord(y, t.size.y) * (float)grain_size.y / s);
    if (last_row < row - 2) last_row = row - 2;
    while (last_row < row + 1) {
      ++last_row;
      for (int p = 0; p < parts; ++p) {
        top_r[p] = mid_r[p];
        top_g[p] = mid_g[p];
        top_b[p] = mid_b[p];
        mid_r[p] = low_r[p];
        mid_g[p] = low_g[p];
        mid_b[p] = low_b[p];
      }
      grain_row_sums(grainTexture, planes, last_row, columns, low_r, low_g, low_b);
    }
    float ir[LMVN_GRAIN_RUN], ig[LMVN_GRAIN_RUN], ib[LMVN_GRAIN_RUN], ia[LMVN_GRAIN_RUN];
    if (softening != 0) {
      grain_run_softened(picture, t, start, y, softening, upper, current, ir, ig, ib, ia);
    } else {
      grain_run_picture(picture, t, start, y, ir, ig, ib, ia);
    }
    for (int part = 0; part < LMVN_GRAIN_RUN; part += GRAIN_LANES) {
      const int p = part / GRAIN_LANES;
      grain_float gr = (top_r[p] + mid_r[p] + low_r[p]) / 9.0f;
      grain_float gg = (top_g[p] + mid_g[p] + low_g[p]) / 9.0f;
      grain_float gb = (top_b[p] + mid_b[p] + low_b[p]) / 9.0f;
      grain_float highlight = grain_broadcast(1.0f);
      if (masked) {
        float mr[GRAIN_LANES], mg[GRAIN_LANES], mb[GRAIN_LANES];
        for (int i = 0; i < GRAIN_LANES; ++i) {
          float3 m = texture_rgb(
              sampled_color(overscan_mask, t.size, make_int2(min(start.x + part + i, t.size.x - 1), y)));
          mr[i] = m.x;
          mg[i] = m.y;
          mb[i] = m.z;
        }
        grain_float m_r = grain_load(mr), m_g = grain_load(mg), m_b = grain_load(mb);
        gr = gr * m_r;
        gg = gg * m_g;
        gb = gb * m_b;
        highlight = m_r * Y_YUV_factor.x + m_g * Y_YUV_factor.y + m_b * Y_YUV_factor.z;
      }
      grain_float r = grain_load(ir + part), g = grain_load(ig + part), b = grain_load(ib + part);
      grain_float a = grain_load(ia + part);
      grain_apply(&r, &g, &b, &a, gr, gg, gb, amount, shadows, midtones, highlights, highlight);
      grain_store(r, ir + part);
      grain_store(g, ig + part);
      grain_store(b, ib + part);
      grain_store(a, ia + part);
    }
    for (int i = 0; i < LMVN_GRAIN_RUN && start.x + i < t.size.x; ++i) {
      write_image(outTexture, film_finite(make_float4(ir[i], ig[i], ib[i], ia[i])), make_int2(start.x + i, y));
    }
  }
}

__kernel void kernel_film_grain_resampler(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                          __read_only image2d_t grainTexture, float scale, float amount, float shadows,
                                          float midtones, float highlights, __read_only image2d_t overscan_mask) {
  grain_resample_block(inTexture, outTexture, grainTexture, grain_no_planes(), scale, amount, shadows, midtones,
                       highlights, overscan_mask, 0);
}

/* The resampler over the unsoftened picture, softening it on the way by three taps per axis
 * (softening[k], channel c in component c): one pass where the softening reaches one texel each
 * way, instead of two softening passes and a texture between them and the resampler. */
__kernel void kernel_film_grain_softened_resampler(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                                   __read_only image2d_t grainTexture, float scale, float amount,
                                                   float shadows, float midtones, float highlights,
                                                   __read_only image2d_t overscan_mask,
                                                   __global const float4* softening) {
  grain_resample_block(inTexture, outTexture, grainTexture, grain_no_planes(), scale, amount, shadows, midtones,
                       highlights, overscan_mask, softening);
}

/* The two resamplers over a canvas of planes of grain_width x grain_height texels. */
__kernel void kernel_film_grain_planar_resampler(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                                 __global const ushort* grain, int grain_width, int grain_height,
                                                 float scale, float amount, float shadows, float midtones,
                                                 float highlights, __read_only image2d_t overscan_mask) {
  GrainPlanes planes = grain_planes((__global ushort*)grain, grain_width, grain_height);
  grain_resample_block(inTexture, outTexture, inTexture, planes, scale, amount, shadows, midtones, highlights,
                       overscan_mask, 0);
}

__kernel void kernel_film_grain_planar_softened_resampler(__read_only image2d_t inTexture,
                                                          __write_only image2d_t outTexture,
                                                          __global const ushort* grain, int grain_width,
                                                          int grain_height, float scale, float amount, float shadows,
                                                          float midtones, float highlights,
                                                          __read_only image2d_t overscan_mask,
                                                          __global const float4* softening) {
  GrainPlanes planes = grain_planes((__global ushort*)grain, grain_width, grain_height);
  grain_resample_block(inTexture, outTexture, inTexture, planes, scale, amount, shadows, midtones, highlights,
                       overscan_mask, softening);
}

/* One axis of the optical softening (vertical != 0: down the columns): each texel the weighted
 * sum of its neighbours along the axis, tap k of count at offset k - count / 2, each channel with
 * its own weights, edges clamped. A work item computes a run of LMVN_GRAIN_RUN texels along the
 * axis and reads each texel it needs once. */
__kernel void kernel_optical_resolution(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                        __global const float4* weights, int count, int vertical) {
  int2 size = image_size(outTexture);
  int2 gid = make_int2((int)get_global_id(0), (int)get_global_id(1));
  int2 step = vertical != 0 ? make_int2(0, 1) : make_int2(1, 0);
  int2 start = vertical != 0 ? make_int2(gid.x, gid.y * LMVN_GRAIN_RUN) : make_int2(gid.x * LMVN_GRAIN_RUN, gid.y);
  if (start.x >= size.x || start.y >= size.y || count < 1) return;
  int half_count = count / 2;
  float4 sum[LMVN_GRAIN_RUN];
  for (int i = 0; i < LMVN_GRAIN_RUN; ++i) sum[i] = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  /* Texel j of the span reaches output i through tap j - i. */
  for (int j = 0; j < LMVN_GRAIN_RUN + count - 1; ++j) {
    float4 texel = read_image(inTexture, start + step * (j - half_count));
    for (int i = max(0, j - count + 1); i <= min(LMVN_GRAIN_RUN - 1, j); ++i) sum[i] += weights[j - i] * texel;
  }
  for (int i = 0; i < LMVN_GRAIN_RUN; ++i) {
    int2 at = start + step * i;
    if (at.x < size.x && at.y < size.y) write_image(outTexture, sum[i], at);
  }
}

__kernel void kernel_scan_grain(__read_only image2d_t inTexture, __write_only image2d_t outTexture, float scale,
                                float amount, float shadows, float midtones, float highlights, float cluster_size,
                                uint colored, float color, float rotation, float _timer) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  float4 in = film_finite(sampled_color(inTexture, t.size, t.gid));
  /* The noise phase follows the pixel's own colour. */
  float4 sn = snoise(_timer, in);
  float timer = 0.01f * _timer + 0.99f * dot(make_float4(0.25f, 0.25f, 0.25f, 0.25f), sn);
  float2 tc = get_texel_coords(t);
  float unit = fmax(cluster_size, grain_min_divisor) / 256.0f;
  float w = (float)t.size.x;
  float h = (float)t.size.y;
  float s = fmax(scale, grain_min_divisor);
  float2 frequency = make_float2(w / s, h / s);
  float2 r = coord_rot(tc, timer + 1.425f, w, h) * frequency;
  float n = pnoise3D(make_float3(r.x, r.y, 0.0f), timer, unit);
  float3 noise = make_float3(n, n, n);
  if (colored != 0) {
    float2 g = coord_rot(tc, timer + 3.892f, w, h) * frequency;
    float2 b = coord_rot(tc, timer + 5.835f, w, h) * frequency;
    noise.y = mix(noise.x, pnoise3D(make_float3(g.x, g.y, 1.0f), timer, unit), color);
    noise.z = mix(noise.x, pnoise3D(make_float3(b.x, b.y, 2.0f), timer, unit), color);
  }
  grain_float red = grain_broadcast(in.x), green = grain_broadcast(in.y), blue = grain_broadcast(in.z);
  grain_float alpha = grain_broadcast(in.w);
  grain_apply(&red, &green, &blue, &alpha, grain_broadcast(noise.x + 0.5f), grain_broadcast(noise.y + 0.5f),
              grain_broadcast(noise.z + 0.5f), amount, shadows, midtones, highlights, grain_broadcast(1.0f));
  write_image(outTexture, film_finite(make_float4(grain_first(red), grain_first(green), grain_first(blue), 1.0f)),
              t.gid);
}

#endif
