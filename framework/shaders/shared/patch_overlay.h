/*
 * Draws up to six patches over a picture, one after another, in a single pass. Each kernel hands
 * its images and records to one shared body, which passes the running colour through a per-patch
 * step. That step rejects texels far from the patch, maps the rest back into the patch image
 * through mirror, scale, rotation and warp, and then adds or subtracts the texel found, weighted
 * by its brightness. Because each patch works on the previous result, clamping included, the order
 * of the patches matters.
 */
#ifndef LUMIVANE_SHADERS_SHARED_PATCH_OVERLAY_H
#define LUMIVANE_SHADERS_SHARED_PATCH_OVERLAY_H
/*
 * Film damage patches (dust, hairs, scratches) drawn over the picture: kernel N draws N patches
 * in one pass, each a small patch image placed, scaled, turned, warped and mirrored by its own
 * parameter record, lightening the picture or, for a dark patch, darkening it.
 */

#include "lumivane/kernels/common.h"
#include "shared/film_common.h"
#include "shared/texture_common.h"
/* The record is shared with the host; it lives beside the host headers. */
#include "../include/lumivane/framework/patch_params.h"

/* Coordinates outside the patch read its nearest edge texel. The caller needs this because its
   coordinates can lie well beyond the patch. */
LMVN_FUNC float4 patch_texel(__read_only image2d_t patch, int x, int y, int2 size) {
  return read_image(patch, make_int2(clamp(x, 0, size.x - 1), clamp(y, 0, size.y - 1)));
}

/* The patch texel that lands on patch coordinate (px, py), or opaque black (no change) where the
 * scaled, turned and warped patch does not reach. */
LMVN_FUNC float4 affine_and_warp_2d_transform(__read_only image2d_t patch, int2 size, float px, float py,
                                              __global const patch_params_t* p) {
  float w = (float)size.x;
  float h = (float)size.y;
  /* Mirroring happens first, so the alpha read and the mapped colour read below both follow it. In
     a patch 64 wide, 0 becomes 63. */
  if (p->flip_horizontal != 0) px = w - 1.0f - px;
  if (p->flip_vertical != 0) py = h - 1.0f - py;
  /* Alpha comes from the position before scale, rotation and warp, whereas the colour returned at
     the end comes from the mapped position. */
  float a0 = patch_texel(patch, (int)px, (int)py, size).w;

  float sx = p->scale[0];
  float sy = p->scale[1];
  /* The mapping runs from the picture back to the patch, so it uses inverse scales: a scale of 2
     halves the distance from the centre and the patch appears twice as large. A scale of 0 or
     below gets a huge factor instead of a division by zero. */
  float kx = sx <= 0.0f ? 100000.0f : 1.0f / sx;
  float ky = sy <= 0.0f ? 100000.0f : 1.0f / sy;
  /* A scale of 0 or below has no aspect; such a patch maps outside anyway. */
  float aspect = (sx > 0.0f && sy > 0.0f) ? (w * sx) / (h * sy) : 1.0f;

  /* Coordinates are taken about the patch centre, and v is brought to the same unit as u before
     the rotation, so turning a patch that is not square does not shear it. The aspect is put back
     afterwards. */
  float u = px / w - 0.5f;
  float v = py / h - 0.5f;
  v = v / aspect;
  float ca = cos(p->angle);
  float sa = sin(p->angle);
  float ru = kx * (ca * u + sa * v);
  float rv = ky * (-sa * u + ca * v);
  rv = rv * aspect;

  float wx = ru + 0.5f;
  /* The warp works with y pointing up, so y is turned over here and turned back after the
     division. */
  float wy = 1.0f - (rv + 0.5f);
  /* The nine warp values form a 3x3 projective matrix stored column by column, and d is its
     homogeneous divisor. With the identity matrix d is 1 and the position passes through
     unchanged. A divisor of 0 has no image point and counts as outside. */
  float d = p->warp[2] * wx + p->warp[5] * wy + p->warp[8];
  float4 outside = make_float4(0.0f, 0.0f, 0.0f, 1.0f);
  if (d == 0.0f) return outside;
  float xw = (p->warp[0] * wx + p->warp[3] * wy + p->warp[6]) / d;
  float yw = 1.0f - (p->warp[1] * wx + p->warp[4] * wy + p->warp[7]) / d;
  /* Truncated and tested in float: a converted value past the int range is undefined, and a
   * NaN fails both tests. */
  float tx = trunc(xw * w);
  float ty = trunc(yw * h);
  /* Truncation goes towards zero, so a position less than one texel before the edge, such as -0.3,
     still passes and reads texel 0. */
  if (!(tx >= 0.0f && tx < w && ty >= 0.0f && ty < h)) return outside;
  float4 texel = read_image(patch, make_int2((int)tx, (int)ty));
  return make_float4(texel.x, texel.y, texel.z, a0);
}

/* The picture colour c at g with one patch drawn over it. */
LMVN_FUNC float4 patch_color_one(Texel2d g, float4 c, __read_only image2d_t patch, __read_only image2d_t damage_mask,
                                 __global const patch_params_t* p) {
  int2 size = image_size(patch);
  /* An empty patch image leaves the picture unchanged and avoids dividing by its size later. */
  if (size.x <= 0 || size.y <= 0) return c;
  float W = (float)g.size.x;
  float H = (float)g.size.y;
  float s = p->viewport_scale;
  /* A cheap rejection box that spares distant texels the full mapping. For a patch 100 wide at
     viewport scale 0.5 and position 0.5 in a 1920 wide frame, mx is 935 and rx is 100, so columns
     835 to 1035 go on. A patch part that reaches beyond the box is cut off there. */
  int rx = (int)ceil((float)size.x * s * 2.0f);
  int ry = (int)ceil((float)size.y * s * 2.0f);
  int qx = (int)(p->position[0] * W - (float)(size.x / 2));
  int qy = (int)(p->position[1] * H - (float)(size.y / 2));
  int mx = (int)(p->position[0] * W - ceil((float)size.x * 0.5f * s));
  int my = (int)(p->position[1] * H - ceil((float)size.y * 0.5f * s));
  if (g.gid.x < mx - rx || g.gid.x > mx + rx || g.gid.y < my - ry || g.gid.y > my + ry) return c;

  /* The patch receives coordinates relative to its unscaled top left corner (qx, qy); scaling
     happens inside the mapping, about the centre. */
  float4 t = affine_and_warp_2d_transform(patch, size, (float)(g.gid.x - qx), (float)(g.gid.y - qy), p);
  /* Where the mask is 0 the patch colour becomes black, its brightness o is 0, and the final mix
     returns c. */
  if (texture_has_mask(damage_mask)) t = t * sampled_color(damage_mask, g.size, g.gid);

  /* Brightness serves twice: it sets the strength of the tint and it is the weight of the patch in
     the final mix. That is why the opaque black returned for outside positions changes nothing. */
  float o = dot(make_float3(t.x, t.y, t.z), Y_YCbCr_factor);
  float a = p->opacity * (p->inverse != 0 ? 0.99f * o * o : 1.0f);
  /* Dim patches lose red and green first, which tints them towards blue. */
  float4 tinted = make_float4(t.x * sqrt(fmax(a * texture_pow(o, 4.0f), 0.0f)),
                              t.y * sqrt(fmax(a * texture_pow(o, 1.8f), 0.0f)), t.z, t.w);
  float4 patch_colour = film_mix_exact(t, tinted, p->chromaticity);
  /* An inverse patch is subtracted and so darkens. The clamp also limits the picture's own values
     to 0 to 1 wherever the patch has weight. */
  float4 drawn = p->inverse != 0 ? clamp(c - patch_colour, 0.0f, 1.0f) : clamp(c + patch_colour, 0.0f, 1.0f);
  /* With c = 0.4, an untinted grey patch of brightness 0.5 and opacity 1, drawn is 0.9 and the
     weight 0.5, so the result is 0.65. */
  return film_mix_exact(c, drawn, o * p->opacity);
}

/* The body every patch kernel shares: the picture at the work item's texel with the first `count`
 * of six patches drawn over it in order. A kernel of fewer patches passes its last patch again for
 * the slots it lacks, which `count` leaves undrawn. */
LMVN_FUNC void draw_patches(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                            __read_only image2d_t damage_mask, int count,
                            __read_only image2d_t patch1, __global const patch_params_t* params1,
                            __read_only image2d_t patch2, __global const patch_params_t* params2,
                            __read_only image2d_t patch3, __global const patch_params_t* params3,
                            __read_only image2d_t patch4, __global const patch_params_t* params4,
                            __read_only image2d_t patch5, __global const patch_params_t* params5,
                            __read_only image2d_t patch6, __global const patch_params_t* params6) {
  Texel2d t = get_texel2d(image_size(outTexture));
  if (!get_texel_boundary(t)) return;
  float4 c = sampled_color(inTexture, t.size, t.gid);
  /* The first patch is drawn whatever count says, so count has to be 1 or more. Each later call
     takes the colour the previous one returned. */
  c = patch_color_one(t, c, patch1, damage_mask, params1);
  if (count > 1) c = patch_color_one(t, c, patch2, damage_mask, params2);
  if (count > 2) c = patch_color_one(t, c, patch3, damage_mask, params3);
  if (count > 3) c = patch_color_one(t, c, patch4, damage_mask, params4);
  if (count > 4) c = patch_color_one(t, c, patch5, damage_mask, params5);
  if (count > 5) c = patch_color_one(t, c, patch6, damage_mask, params6);
  write_image(outTexture, c, t.gid);
}

/* The damage mask is the last argument of each patch kernel, so its index moves with the number of
   patches: counting from 0 it is 2 + 2N, which is 4 here and 14 for six patches. Host code that
   sets arguments by index depends on this. */
__kernel void kernel_lumivane_patch01_overlay(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                              __read_only image2d_t patch1, __global const patch_params_t* params1,
                                              __read_only image2d_t damage_mask) {
  draw_patches(inTexture, outTexture, damage_mask, 1, patch1, params1, patch1, params1, patch1, params1,
               patch1, params1, patch1, params1, patch1, params1);
}

__kernel void kernel_lumivane_patch02_overlay(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                              __read_only image2d_t patch1, __global const patch_params_t* params1,
                                              __read_only image2d_t patch2, __global const patch_params_t* params2,
                                              __read_only image2d_t damage_mask) {
  /* The count has to match the number of distinct patches passed: a larger one would draw the
     repeated last patch again on top of itself. */
  draw_patches(inTexture, outTexture, damage_mask, 2, patch1, params1, patch2, params2, patch2, params2,
               patch2, params2, patch2, params2, patch2, params2);
}

__kernel void kernel_lumivane_patch03_overlay(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                              __read_only image2d_t patch1, __global const patch_params_t* params1,
                                              __read_only image2d_t patch2, __global const patch_params_t* params2,
                                              __read_only image2d_t patch3, __global const patch_params_t* params3,
                                              __read_only image2d_t damage_mask) {
  draw_patches(inTexture, outTexture, damage_mask, 3, patch1, params1, patch2, params2, patch3, params3,
               patch3, params3, patch3, params3, patch3, params3);
}

__kernel void kernel_lumivane_patch04_overlay(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                              __read_only image2d_t patch1, __global const patch_params_t* params1,
                                              __read_only image2d_t patch2, __global const patch_params_t* params2,
                                              __read_only image2d_t patch3, __global const patch_params_t* params3,
                                              __read_only image2d_t patch4, __global const patch_params_t* params4,
                                              __read_only image2d_t damage_mask) {
  draw_patches(inTexture, outTexture, damage_mask, 4, patch1, params1, patch2, params2, patch3, params3,
               patch4, params4, patch4, params4, patch4, params4);
}

__kernel void kernel_lumivane_patch05_overlay(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                              __read_only image2d_t patch1, __global const patch_params_t* params1,
                                              __read_only image2d_t patch2, __global const patch_params_t* params2,
                                              __read_only image2d_t patch3, __global const patch_params_t* params3,
                                              __read_only image2d_t patch4, __global const patch_params_t* params4,
                                              __read_only image2d_t patch5, __global const patch_params_t* params5,
                                              __read_only image2d_t damage_mask) {
  draw_patches(inTexture, outTexture, damage_mask, 5, patch1, params1, patch2, params2, patch3, params3,
               patch4, params4, patch5, params5, patch5, params5);
}

/* All six slots are filled here, so nothing is repeated. A seventh patch would need another slot
   in draw_patches as well as a new kernel. */
__kernel void kernel_lumivane_patch06_overlay(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                              __read_only image2d_t patch1, __global const patch_params_t* params1,
                                              __read_only image2d_t patch2, __global const patch_params_t* params2,
                                              __read_only image2d_t patch3, __global const patch_params_t* params3,
                                              __read_only image2d_t patch4, __global const patch_params_t* params4,
                                              __read_only image2d_t patch5, __global const patch_params_t* params5,
                                              __read_only image2d_t patch6, __global const patch_params_t* params6,
                                              __read_only image2d_t damage_mask) {
  draw_patches(inTexture, outTexture, damage_mask, 6, patch1, params1, patch2, params2, patch3, params3,
               patch4, params4, patch5, params5, patch6, params6);
}

#endif
