#ifndef LUMIVANE_FRAMEWORK_PATCH_PARAMS_H
#define LUMIVANE_FRAMEWORK_PATCH_PARAMS_H
/*
 * The per-patch argument record of the patch overlay kernels, uploaded as one device buffer per
 * patch. Both builds use the same field order; they differ in the width of the five flags,
 * which follow each build's encoding of a bool kernel argument: one byte in the CUDA build
 * (76 bytes in all), a 32-bit 0 or 1 in the OpenCL build (88 bytes). Plain C with float
 * arrays rather than vector types, whose 8-byte alignment would pad the CUDA form to 80.
 *
 * Host code sees both forms by name; `patch_params_t` is the form of the build: the CUDA form
 * in CUDA device code or where LUMIVANE_PATCH_PARAMS_CUDA is defined, else the OpenCL form.
 */

#if defined(__OPENCL_VERSION__)
typedef uint lmvn_patch_flag_opencl_t;
#else
typedef unsigned int lmvn_patch_flag_opencl_t;
#endif

#define LMVN_PATCH_PARAMS_FIELDS(flag_t) \
  float position[2];                     \
  float scale[2];                        \
  float viewport_scale;                  \
  float angle;                           \
  float warp[9];                         \
  float opacity;                         \
  float chromaticity;                    \
  flag_t flip_vertical;                  \
  flag_t flip_horizontal;                \
  flag_t inverse;                        \
  flag_t overlay;                        \
  flag_t mask_mode;

typedef struct {
  LMVN_PATCH_PARAMS_FIELDS(lmvn_patch_flag_opencl_t)
} patch_params_opencl_t;

#if !defined(__OPENCL_VERSION__)
typedef struct {
  LMVN_PATCH_PARAMS_FIELDS(unsigned char)
} patch_params_cuda_t;
#endif

#undef LMVN_PATCH_PARAMS_FIELDS

#if defined(__CUDACC__) || defined(LUMIVANE_PATCH_PARAMS_CUDA)
typedef patch_params_cuda_t patch_params_t;
#else
typedef patch_params_opencl_t patch_params_t;
#endif

#if defined(__cplusplus) && !defined(__OPENCL_VERSION__) && !defined(__CUDACC__)
#include <cstddef>
static_assert(sizeof(patch_params_cuda_t) == 76, "CUDA patch record: one-byte flags, 76 bytes");
static_assert(sizeof(patch_params_opencl_t) == 88, "OpenCL patch record: 32-bit flags, 88 bytes");
static_assert(offsetof(patch_params_cuda_t, scale) == 8 && offsetof(patch_params_cuda_t, viewport_scale) == 16 &&
                  offsetof(patch_params_cuda_t, angle) == 20 && offsetof(patch_params_cuda_t, warp) == 24 &&
                  offsetof(patch_params_cuda_t, opacity) == 60 && offsetof(patch_params_cuda_t, chromaticity) == 64,
              "patch record float fields");
static_assert(offsetof(patch_params_cuda_t, flip_vertical) == 68 && offsetof(patch_params_cuda_t, flip_horizontal) == 69 &&
                  offsetof(patch_params_cuda_t, inverse) == 70 && offsetof(patch_params_cuda_t, overlay) == 71 &&
                  offsetof(patch_params_cuda_t, mask_mode) == 72,
              "CUDA patch record flags");
static_assert(offsetof(patch_params_opencl_t, flip_vertical) == 68 &&
                  offsetof(patch_params_opencl_t, flip_horizontal) == 72 &&
                  offsetof(patch_params_opencl_t, inverse) == 76 && offsetof(patch_params_opencl_t, overlay) == 80 &&
                  offsetof(patch_params_opencl_t, mask_mode) == 84,
              "OpenCL patch record flags");
#endif

#endif
