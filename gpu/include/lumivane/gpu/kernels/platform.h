#ifndef LUMIVANE_GPU_KERNELS_PLATFORM_H
#define LUMIVANE_GPU_KERNELS_PLATFORM_H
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
 *  - program-scope constants are `LMVN_CONSTANT`; buffers are `__global` pointers.
 */

#if defined(__CUDACC__)
/* ---- CUDA branch (maintained with the CUDA back end) ---------------------------------------- */
#define LMVN_CUDA 1
#define LMVN_FUNC static __device__ __forceinline__
#define LMVN_CONSTANT static __constant__
#define __kernel extern "C" __global__
#define __global
#define __local __shared__
#define __private
#define __read_only
#define __write_only
#define __read_write
#define get_global_id(axis) \
  ((axis) == 0 ? (blockIdx.x * blockDim.x + threadIdx.x) \
               : (axis) == 1 ? (blockIdx.y * blockDim.y + threadIdx.y) : (blockIdx.z * blockDim.z + threadIdx.z))
/* Image types, samplers and the read_image/write_image primitives are supplied by the CUDA
 * back end's texture wrappers (image1d_t, image2d_t, image3d_t as pointers to them). */

#else
/* ---- OpenCL branch --------------------------------------------------------------------------- */
#define LMVN_OPENCL 1
#define LMVN_FUNC static inline __attribute__((overloadable))
#define LMVN_CONSTANT __constant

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
