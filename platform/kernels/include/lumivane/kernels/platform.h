#ifndef LUMIVANE_KERNELS_PLATFORM_H
#define LUMIVANE_KERNELS_PLATFORM_H
/*
 * The kernels are written in OpenCL C. This header is the whole difference between the two
 * device compilers: in OpenCL it only adds what OpenCL C lacks for sharing (overloadable helper
 * functions, vector constructor functions); under nvcc it maps the OpenCL C syntax the kernels
 * use onto CUDA.
 *
 * Rules for kernel code so that both compilers take it:
 *  - entry points: `__kernel void kernel_<operation>(...)`;
 *  - helper functions: `LMVN_FUNC`, overloads allowed;
 *  - vectors are built with make_float4(...), make_int2(...), never with the (float4)(...) cast;
 *  - images are read and written only through the helpers of common.h (read_image, write_image);
 *  - program-scope constants are `LMVN_CONSTANT`; buffers are `__global` pointers;
 *  - a parameter the host binds with the bool setter is `LMVN_BOOL` (uint in OpenCL, a one-byte
 *    bool in CUDA, where the launch passes one byte for it);
 *  - vector components are read and written only as .x .y .z .w: no swizzles (.xyz, .s0, .rgb),
 *    no vector literals and no scalar assigned to a vector;
 *  - a helper that needs both a __read_only and a __write_only image overload is OpenCL-only
 *    (#if defined(LMVN_OPENCL)); the CUDA back end's prelude supplies its one CUDA form
 *    (gpu/src/platforms/cuda/module/opencl_on_cuda.cuh, which also holds the OpenCL built-ins
 *    that CUDA lacks).
 */

#if defined(__CUDACC__)
/* ---- CUDA branch (maintained with the CUDA back end) ---------------------------------------- */
#define LMVN_CUDA 1
#if !defined(LMVN_CUDA_PRELUDE)
#error "the CUDA module build includes gpu/src/platforms/cuda/module/opencl_on_cuda.cuh first"
#endif
#define LMVN_FUNC static __device__ __forceinline__
#define LMVN_CONSTANT static __constant__
#define __kernel extern "C" __global__ __launch_bounds__(LMVN_CUDA_MAX_BLOCK_THREADS)
#define LMVN_BOOL bool
#define __global
#define __local __shared__
#define __private
#define __read_only
#define __write_only
#define __read_write
#define get_global_id(axis) \
  ((axis) == 0 ? (blockIdx.x * blockDim.x + threadIdx.x) \
               : (axis) == 1 ? (blockIdx.y * blockDim.y + threadIdx.y) : (blockIdx.z * blockDim.z + threadIdx.z))
/* image1d_t, image2d_t and image3d_t are the records of the CUDA texture wrappers, passed by
 * value (80, 96 and 104 bytes); the prelude supplies read_image, write_image and the rest over them. */

#else
/* ---- OpenCL branch --------------------------------------------------------------------------- */
#define LMVN_OPENCL 1
#define LMVN_FUNC static inline __attribute__((overloadable, always_inline))
#define LMVN_CONSTANT __constant
#define LMVN_BOOL uint

#define make_float2(x, y) ((float2)((x), (y)))
#define make_float3(x, y, z) ((float3)((x), (y), (z)))
#define make_float4(x, y, z, w) ((float4)((x), (y), (z), (w)))
#define make_int2(x, y) ((int2)((x), (y)))
#define make_int3(x, y, z) ((int3)((x), (y), (z)))
#define make_int4(x, y, z, w) ((int4)((x), (y), (z), (w)))
#define make_uint2(x, y) ((uint2)((x), (y)))
#define make_uint3(x, y, z) ((uint3)((x), (y), (z)))
#define make_uint4(x, y, z, w) ((uint4)((x), (y), (z), (w)))

#endif

#endif
