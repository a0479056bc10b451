#ifndef LUMIVANE_SHADERS_SHARED_FILM_GRAIN_H
#define LUMIVANE_SHADERS_SHARED_FILM_GRAIN_H
/*
 * Film grain: the grain generator, the resampler that lays the grain canvas over the picture,
 * and the scan grain computed at the output resolution. The noise functions are shared.
 */

#include "lumivane/gpu/kernels/blend.h"
#include "lumivane/gpu/kernels/common.h"
#include "shared/film_common.h"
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

LMVN_FUNC float get_grain_opacity(float luma, float mu) {
  float d = (luma - mu) / 0.2f;
  return exp(-0.5f * d * d);
}

LMVN_FUNC float blend_overlay_channel(float base, float layer) {
  float r = base <= 0.5f ? 2.0f * base * layer : 1.0f - 2.0f * (1.0f - base) * (1.0f - layer);
  return clamp(r, 0.0f, 1.0f);
}

LMVN_FUNC float3 blendOverlay(float3 base, float3 layer) {
  return make_float3(blend_overlay_channel(base.x, layer.x), blend_overlay_channel(base.y, layer.y),
                     blend_overlay_channel(base.z, layer.z));
}

LMVN_FUNC float3 grain_pow(float3 c, float e) {
  return make_float3(texture_pow(c.x, e), texture_pow(c.y, e), texture_pow(c.z, e));
}

/* Grain laid over the picture by tone: shadows, mid-tones and highlights each with their own
 * strength, then half over the input with the library's normal blend. */
LMVN_FUNC float4 grain_apply(float4 in, float3 grain, float amount, float shadows, float midtones, float highlights,
                             float highlight_factor) {
  float3 rgb = texture_rgb(in);
  float luma = dot(rgb, Y_YUV_factor);
  float os = get_grain_opacity(luma, 0.0f);
  float om = get_grain_opacity(luma, 0.5f);
  float oh = get_grain_opacity(luma, 1.0f) * highlight_factor;
  rgb = mix(rgb, blendOverlay(grain_pow(rgb, 0.8f), grain), shadows * amount * os * 2.0f);
  rgb = mix(rgb, blendOverlay(rgb, grain), midtones * amount * om);
  rgb = mix(rgb, blendOverlay(rgb - 0.2f, grain), highlights * amount * oh * 2.0f);
  return blend(in, make_float4(rgb.x, rgb.y, rgb.z, 0.5f), LMVN_Normal, make_float4(1.0f, 1.0f, 1.0f, 0.5f));
}

__kernel void kernel_film_grain_generator(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                          uint is_clustered, float cluster_size, float scale, uint colored, float color,
                                          float rotation, float timer) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  float4 in = film_finite(sampled_color(inTexture, t.size, t.gid));
  float point_lum = dot(texture_rgb(in), Y_YUV_factor);
  float s = fmax(scale, grain_min_divisor);
  float cs = fmax(cluster_size, grain_min_divisor);
  float width = (float)t.size.x * s;
  float height = (float)t.size.y * s;
  float2 pos = make_float2((float)t.gid.x / width, (float)t.gid.y / height);
  float3 rot_offset = make_float3(1.425f, 3.892f, 5.835f) * (rotation * s);
  if (is_clustered != 0) {
    float4 sn = snoise(timer, make_float4(pos.x, timer, pos.y, timer));
    rot_offset = make_float3(sn.x, sn.y, sn.z) * rotation;
  }
  float2 mult = make_float2(width / cs / s, height / cs / s);
  float2 p = coord_rot(pos, rot_offset.x, width, height) * mult;
  float unit = 1.0f / 256.0f / cs;
  float g = mix(pnoise3D(make_float3(p.x, p.y, 0.0f), timer, unit),
                pnoise3D(make_float3(p.x, p.y, 1.0f), timer / 2.0f, unit), point_lum);
  float3 grain = make_float3(g, g, g);
  if (colored != 0) {
    float2 pg = coord_rot(pos, rot_offset.y, width, height) * mult;
    float2 pb = coord_rot(pos, rot_offset.z, width, height) * mult;
    grain.y = mix(grain.x, pnoise3D(make_float3(pg.x, pg.y, 1.0f), timer, unit), color);
    grain.z = mix(grain.x, pnoise3D(make_float3(pb.x, pb.y, 2.0f), timer, unit), color);
  }
  write_image(outTexture, film_finite(make_float4(grain.x + 0.5f, grain.y + 0.5f, grain.z + 0.5f, 1.0f)), t.gid);
}

__kernel void kernel_film_grain_resampler(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                          __read_only image2d_t grainTexture, float scale, float amount, float shadows,
                                          float midtones, float highlights, __read_only image2d_t overscan_mask) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  float4 in = film_finite(sampled_color(inTexture, t.size, t.gid));
  int2 grain_size = get_image_dim(grainTexture);
  float s = fmax(scale, grain_min_divisor);
  float2 coord = get_texel_coords(t);
  int px = (int)(coord.x * (float)grain_size.x / s);
  int py = (int)(coord.y * (float)grain_size.y / s);
  float3 sum = make_float3(0.0f, 0.0f, 0.0f);
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) sum += texture_rgb(read_image(grainTexture, make_int2(px + dx, py + dy)));
  }
  float3 grain = sum / 9.0f;
  float highlight_factor = 1.0f;
  if (texture_has_mask(overscan_mask)) {
    float3 m = texture_rgb(sampled_color(overscan_mask, t.size, t.gid));
    grain = grain * m;
    highlight_factor = dot(m, Y_YUV_factor);
  }
  float4 result = grain_apply(in, grain, amount, shadows, midtones, highlights, highlight_factor);
  write_image(outTexture, film_finite(result), t.gid);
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
  float3 grain = noise + 0.5f;
  float4 result = grain_apply(in, grain, amount, shadows, midtones, highlights, 1.0f);
  result.w = 1.0f;
  write_image(outTexture, film_finite(result), t.gid);
}

#endif
