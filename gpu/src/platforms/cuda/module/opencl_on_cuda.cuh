#ifndef LUMIVANE_CUDA_OPENCL_ON_CUDA_CUH
#define LUMIVANE_CUDA_OPENCL_ON_CUDA_CUH
/*
 * The OpenCL C built-ins the shared kernel sources use, for nvcc. The module build includes this
 * file ahead of the OpenCL translation unit, whose platform header then maps the OpenCL keywords.
 * Images are the CUDA texture wrappers passed by value (texture_records.h): integer reads and all
 * writes go through the surface object, filtered reads through the texture object where the
 * array's format allows hardware filtering, else through the same filter computed here.
 */

#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "texture_records.h"

#define LMVN_CUDA_PRELUDE 1
/* Every entry is built for the largest block a launch may use (32 x 32), so no kernel can fail to
 * launch for lack of registers whatever the device's resident-block count. */
#define LMVN_CUDA_MAX_BLOCK_THREADS 1024

#define LMVN_DEV static __device__ __forceinline__

typedef unsigned int uint;
typedef unsigned char uchar;
typedef unsigned short ushort;
typedef unsigned long ulong;

typedef LMVN_CudaTexture1d image1d_t;
typedef LMVN_CudaTexture2d image2d_t;
typedef LMVN_CudaTexture3d image3d_t;

/* OpenCL's float constants. */
#include <cfloat>
#include <cmath>

#define __constant const
#ifndef MAXFLOAT
#define MAXFLOAT FLT_MAX
#endif
#define M_E_F 2.718281828459045f
#define M_LOG2E_F 1.4426950408889634f
#define M_LOG10E_F 0.4342944819032518f
#define M_LN2_F 0.6931471805599453f
#define M_LN10_F 2.302585092994046f
#define M_PI_F 3.141592653589793f
#define M_PI_2_F 1.5707963267948966f
#define M_PI_4_F 0.7853981633974483f
#define M_1_PI_F 0.3183098861837907f
#define M_2_PI_F 0.6366197723675814f
#define M_2_SQRTPI_F 1.1283791670955126f
#define M_SQRT2_F 1.4142135623730951f
#define M_SQRT1_2_F 0.7071067811865476f
#define CLK_LOCAL_MEM_FENCE 1
#define CLK_GLOBAL_MEM_FENCE 2

/* ---- Work items ---------------------------------------------------------------------------------- */

LMVN_DEV uint lmvn_axis(uint3 v, uint axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
LMVN_DEV uint lmvn_axis(dim3 v, uint axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
LMVN_DEV size_t get_local_id(uint axis) { return lmvn_axis(threadIdx, axis); }
LMVN_DEV size_t get_group_id(uint axis) { return lmvn_axis(blockIdx, axis); }
LMVN_DEV size_t get_local_size(uint axis) { return lmvn_axis(blockDim, axis); }
LMVN_DEV size_t get_num_groups(uint axis) { return lmvn_axis(gridDim, axis); }
LMVN_DEV size_t get_global_size(uint axis) { return (size_t)lmvn_axis(gridDim, axis) * lmvn_axis(blockDim, axis); }
LMVN_DEV void barrier(int) { __syncthreads(); }
LMVN_DEV void mem_fence(int) { __threadfence(); }

/* ---- Vector arithmetic ---------------------------------------------------------------------------- */

template <class V> struct lmvn_vec;
#define LMVN_VEC_TRAITS(V, S, N, KIND) \
  template <> struct lmvn_vec<V> { typedef S scalar; enum { size = N, kind = KIND }; };
enum { lmvn_float_kind = 1, lmvn_int_kind = 2 };
LMVN_VEC_TRAITS(float2, float, 2, lmvn_float_kind)
LMVN_VEC_TRAITS(float3, float, 3, lmvn_float_kind)
LMVN_VEC_TRAITS(float4, float, 4, lmvn_float_kind)
LMVN_VEC_TRAITS(int2, int, 2, lmvn_int_kind)
LMVN_VEC_TRAITS(int3, int, 3, lmvn_int_kind)
LMVN_VEC_TRAITS(int4, int, 4, lmvn_int_kind)
LMVN_VEC_TRAITS(uint2, uint, 2, lmvn_int_kind)
LMVN_VEC_TRAITS(uint3, uint, 3, lmvn_int_kind)
LMVN_VEC_TRAITS(uint4, uint, 4, lmvn_int_kind)
#undef LMVN_VEC_TRAITS

template <bool C, class T = void> struct lmvn_if {};
template <class T> struct lmvn_if<true, T> { typedef T type; };

/* Any vector; float vectors; integer vectors. */
#define LMVN_ANY_VEC(V) typename lmvn_if<(lmvn_vec<V>::size > 0), V>::type
#define LMVN_FLOAT_VEC(V) typename lmvn_if<(lmvn_vec<V>::kind == lmvn_float_kind), V>::type
#define LMVN_INT_VEC(V) typename lmvn_if<(lmvn_vec<V>::kind == lmvn_int_kind), V>::type
#define LMVN_SCALAR(V) typename lmvn_vec<V>::scalar

template <class V> __device__ __forceinline__ LMVN_SCALAR(V) & lmvn_at(V& v, int i) { return (&v.x)[i]; }
template <class V> __device__ __forceinline__ LMVN_SCALAR(V) lmvn_at(const V& v, int i) { return (&v.x)[i]; }

#define LMVN_VEC_OPERATOR(OP, GUARD)                                                            \
  template <class V> __device__ __forceinline__ GUARD(V) operator OP(V a, V b) {                \
    V r;                                                                                        \
    for (int i = 0; i < lmvn_vec<V>::size; ++i) lmvn_at(r, i) = lmvn_at(a, i) OP lmvn_at(b, i); \
    return r;                                                                                   \
  }                                                                                             \
  template <class V> __device__ __forceinline__ GUARD(V) operator OP(V a, LMVN_SCALAR(V) s) {   \
    V r;                                                                                        \
    for (int i = 0; i < lmvn_vec<V>::size; ++i) lmvn_at(r, i) = lmvn_at(a, i) OP s;             \
    return r;                                                                                   \
  }                                                                                             \
  template <class V> __device__ __forceinline__ GUARD(V) operator OP(LMVN_SCALAR(V) s, V a) {   \
    V r;                                                                                        \
    for (int i = 0; i < lmvn_vec<V>::size; ++i) lmvn_at(r, i) = s OP lmvn_at(a, i);             \
    return r;                                                                                   \
  }                                                                                             \
  template <class V> __device__ __forceinline__ GUARD(V) & operator OP##=(V & a, V b) {         \
    a = a OP b;                                                                                 \
    return a;                                                                                   \
  }                                                                                             \
  template <class V> __device__ __forceinline__ GUARD(V) & operator OP##=(V & a, LMVN_SCALAR(V) s) { \
    a = a OP s;                                                                                 \
    return a;                                                                                   \
  }
LMVN_VEC_OPERATOR(+, LMVN_ANY_VEC)
LMVN_VEC_OPERATOR(-, LMVN_ANY_VEC)
LMVN_VEC_OPERATOR(*, LMVN_ANY_VEC)
LMVN_VEC_OPERATOR(/, LMVN_ANY_VEC)
LMVN_VEC_OPERATOR(%, LMVN_INT_VEC)
LMVN_VEC_OPERATOR(&, LMVN_INT_VEC)
LMVN_VEC_OPERATOR(|, LMVN_INT_VEC)
LMVN_VEC_OPERATOR(^, LMVN_INT_VEC)
LMVN_VEC_OPERATOR(<<, LMVN_INT_VEC)
LMVN_VEC_OPERATOR(>>, LMVN_INT_VEC)
#undef LMVN_VEC_OPERATOR

template <class V> __device__ __forceinline__ LMVN_ANY_VEC(V) operator-(V a) {
  V r;
  for (int i = 0; i < lmvn_vec<V>::size; ++i) lmvn_at(r, i) = -lmvn_at(a, i);
  return r;
}
template <class V> __device__ __forceinline__ LMVN_ANY_VEC(V) operator+(V a) { return a; }

/* ---- Component-wise functions --------------------------------------------------------------------- */

#define LMVN_MAP1(NAME, GUARD)                                                             \
  template <class V> __device__ __forceinline__ GUARD(V) NAME(V a) {                       \
    V r;                                                                                   \
    for (int i = 0; i < lmvn_vec<V>::size; ++i) lmvn_at(r, i) = NAME(lmvn_at(a, i));       \
    return r;                                                                              \
  }
#define LMVN_MAP2(NAME, GUARD)                                                                   \
  template <class V> __device__ __forceinline__ GUARD(V) NAME(V a, V b) {                        \
    V r;                                                                                         \
    for (int i = 0; i < lmvn_vec<V>::size; ++i) lmvn_at(r, i) = NAME(lmvn_at(a, i), lmvn_at(b, i)); \
    return r;                                                                                    \
  }                                                                                              \
  template <class V> __device__ __forceinline__ GUARD(V) NAME(V a, LMVN_SCALAR(V) b) {           \
    V r;                                                                                         \
    for (int i = 0; i < lmvn_vec<V>::size; ++i) lmvn_at(r, i) = NAME(lmvn_at(a, i), b);          \
    return r;                                                                                    \
  }

LMVN_DEV float powr(float a, float b) { return powf(a, b); }
LMVN_DEV float pown(float a, int n) { return powf(a, (float)n); }
LMVN_DEV float rootn(float a, int n) { return powf(a, 1.0f / (float)n); }
LMVN_DEV float mad(float a, float b, float c) { return a * b + c; }
LMVN_DEV float sign(float a) { return a > 0.0f ? 1.0f : a < 0.0f ? -1.0f : 0.0f; }
LMVN_DEV float degrees(float a) { return a * 57.29577951308232f; }
LMVN_DEV float radians(float a) { return a * 0.017453292519943295f; }
LMVN_DEV float lmvn_recip(float a) { return 1.0f / a; }

LMVN_MAP1(fabs, LMVN_FLOAT_VEC)
LMVN_MAP1(floor, LMVN_FLOAT_VEC)
LMVN_MAP1(ceil, LMVN_FLOAT_VEC)
LMVN_MAP1(round, LMVN_FLOAT_VEC)
LMVN_MAP1(rint, LMVN_FLOAT_VEC)
LMVN_MAP1(trunc, LMVN_FLOAT_VEC)
LMVN_MAP1(sqrt, LMVN_FLOAT_VEC)
LMVN_MAP1(rsqrt, LMVN_FLOAT_VEC)
LMVN_MAP1(cbrt, LMVN_FLOAT_VEC)
LMVN_MAP1(exp, LMVN_FLOAT_VEC)
LMVN_MAP1(exp2, LMVN_FLOAT_VEC)
LMVN_MAP1(exp10, LMVN_FLOAT_VEC)
LMVN_MAP1(log, LMVN_FLOAT_VEC)
LMVN_MAP1(log2, LMVN_FLOAT_VEC)
LMVN_MAP1(log10, LMVN_FLOAT_VEC)
LMVN_MAP1(sin, LMVN_FLOAT_VEC)
LMVN_MAP1(cos, LMVN_FLOAT_VEC)
LMVN_MAP1(tan, LMVN_FLOAT_VEC)
LMVN_MAP1(asin, LMVN_FLOAT_VEC)
LMVN_MAP1(acos, LMVN_FLOAT_VEC)
LMVN_MAP1(atan, LMVN_FLOAT_VEC)
LMVN_MAP1(sinh, LMVN_FLOAT_VEC)
LMVN_MAP1(cosh, LMVN_FLOAT_VEC)
LMVN_MAP1(tanh, LMVN_FLOAT_VEC)
LMVN_MAP1(sign, LMVN_FLOAT_VEC)
LMVN_MAP1(degrees, LMVN_FLOAT_VEC)
LMVN_MAP1(radians, LMVN_FLOAT_VEC)
LMVN_MAP1(lmvn_recip, LMVN_FLOAT_VEC)
LMVN_MAP2(pow, LMVN_FLOAT_VEC)
LMVN_MAP2(powr, LMVN_FLOAT_VEC)
LMVN_MAP2(fmin, LMVN_FLOAT_VEC)
LMVN_MAP2(fmax, LMVN_FLOAT_VEC)
LMVN_MAP2(fmod, LMVN_FLOAT_VEC)
LMVN_MAP2(atan2, LMVN_FLOAT_VEC)
LMVN_MAP2(hypot, LMVN_FLOAT_VEC)
LMVN_MAP2(copysign, LMVN_FLOAT_VEC)
LMVN_MAP2(min, LMVN_ANY_VEC)
LMVN_MAP2(max, LMVN_ANY_VEC)
#undef LMVN_MAP1
#undef LMVN_MAP2

template <class V> __device__ __forceinline__ LMVN_FLOAT_VEC(V) pown(V a, int n) {
  V r;
  for (int i = 0; i < lmvn_vec<V>::size; ++i) lmvn_at(r, i) = pown(lmvn_at(a, i), n);
  return r;
}

/* The fast and half-precision variants are the plain functions: accuracy only ever improves. */
#define native_sqrt sqrt
#define native_rsqrt rsqrt
#define native_exp exp
#define native_exp2 exp2
#define native_exp10 exp10
#define native_log log
#define native_log2 log2
#define native_log10 log10
#define native_powr powr
#define native_sin sin
#define native_cos cos
#define native_tan tan
#define native_recip lmvn_recip
#define native_divide(a, b) ((a) / (b))
#define half_sqrt sqrt
#define half_rsqrt rsqrt
#define half_exp exp
#define half_exp2 exp2
#define half_log log
#define half_log2 log2
#define half_powr powr
#define half_recip lmvn_recip
#define half_divide(a, b) ((a) / (b))

LMVN_DEV float clamp(float x, float lo, float hi) { return fminf(fmaxf(x, lo), hi); }
LMVN_DEV int clamp(int x, int lo, int hi) { return min(max(x, lo), hi); }
LMVN_DEV uint clamp(uint x, uint lo, uint hi) { return min(max(x, lo), hi); }
template <class V> __device__ __forceinline__ LMVN_ANY_VEC(V) clamp(V x, V lo, V hi) { return min(max(x, lo), hi); }
template <class V> __device__ __forceinline__ LMVN_ANY_VEC(V) clamp(V x, LMVN_SCALAR(V) lo, LMVN_SCALAR(V) hi) {
  return min(max(x, lo), hi);
}

LMVN_DEV float mix(float a, float b, float t) { return a + (b - a) * t; }
template <class V> __device__ __forceinline__ LMVN_FLOAT_VEC(V) mix(V a, V b, V t) { return a + (b - a) * t; }
template <class V> __device__ __forceinline__ LMVN_FLOAT_VEC(V) mix(V a, V b, float t) { return a + (b - a) * t; }
template <class V> __device__ __forceinline__ LMVN_FLOAT_VEC(V) mad(V a, V b, V c) { return a * b + c; }

LMVN_DEV float step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }
template <class V> __device__ __forceinline__ LMVN_FLOAT_VEC(V) step(V edge, V x) {
  V r;
  for (int i = 0; i < lmvn_vec<V>::size; ++i) lmvn_at(r, i) = step(lmvn_at(edge, i), lmvn_at(x, i));
  return r;
}
template <class V> __device__ __forceinline__ LMVN_FLOAT_VEC(V) step(float edge, V x) {
  V r;
  for (int i = 0; i < lmvn_vec<V>::size; ++i) lmvn_at(r, i) = step(edge, lmvn_at(x, i));
  return r;
}

LMVN_DEV float smoothstep(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
template <class V> __device__ __forceinline__ LMVN_FLOAT_VEC(V) smoothstep(V e0, V e1, V x) {
  V r;
  for (int i = 0; i < lmvn_vec<V>::size; ++i) lmvn_at(r, i) = smoothstep(lmvn_at(e0, i), lmvn_at(e1, i), lmvn_at(x, i));
  return r;
}
template <class V> __device__ __forceinline__ LMVN_FLOAT_VEC(V) smoothstep(float e0, float e1, V x) {
  V r;
  for (int i = 0; i < lmvn_vec<V>::size; ++i) lmvn_at(r, i) = smoothstep(e0, e1, lmvn_at(x, i));
  return r;
}

/* ---- Geometric functions -------------------------------------------------------------------------- */

LMVN_DEV float dot(float a, float b) { return a * b; }
template <class V> __device__ __forceinline__ LMVN_SCALAR(V) dot(V a, V b) {
  LMVN_SCALAR(V) s = 0;
  for (int i = 0; i < lmvn_vec<V>::size; ++i) s += lmvn_at(a, i) * lmvn_at(b, i);
  return s;
}
LMVN_DEV float length(float a) { return fabsf(a); }
template <class V> __device__ __forceinline__ LMVN_SCALAR(V) length(V a) { return sqrtf(dot(a, a)); }
LMVN_DEV float distance(float a, float b) { return fabsf(a - b); }
template <class V> __device__ __forceinline__ LMVN_SCALAR(V) distance(V a, V b) { return length(a - b); }
template <class V> __device__ __forceinline__ LMVN_FLOAT_VEC(V) normalize(V a) {
  const float l = length(a);
  return l > 0.0f ? a / l : a;
}
LMVN_DEV float3 cross(float3 a, float3 b) {
  return make_float3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
LMVN_DEV float4 cross(float4 a, float4 b) {
  return make_float4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

/* ---- Reinterpretation and conversion -------------------------------------------------------------- */

/* The OpenCL vector constructors beyond one scalar per component: a scalar fills every component,
 * a float3 with a w gives a float4, a float4 gives its first three components. */
LMVN_DEV float2 make_float2(float s) { return make_float2(s, s); }
LMVN_DEV float3 make_float3(float s) { return make_float3(s, s, s); }
LMVN_DEV float4 make_float4(float s) { return make_float4(s, s, s, s); }
LMVN_DEV float3 make_float3(float2 v, float z) { return make_float3(v.x, v.y, z); }
LMVN_DEV float3 make_float3(float4 v) { return make_float3(v.x, v.y, v.z); }
LMVN_DEV float4 make_float4(float3 v, float w) { return make_float4(v.x, v.y, v.z, w); }
LMVN_DEV float4 make_float4(float2 a, float2 b) { return make_float4(a.x, a.y, b.x, b.y); }
LMVN_DEV float4 make_float4(float2 v, float z, float w) { return make_float4(v.x, v.y, z, w); }
LMVN_DEV int2 make_int2(int s) { return make_int2(s, s); }
LMVN_DEV int3 make_int3(int s) { return make_int3(s, s, s); }
LMVN_DEV int4 make_int4(int s) { return make_int4(s, s, s, s); }
LMVN_DEV int4 make_int4(int3 v, int w) { return make_int4(v.x, v.y, v.z, w); }
LMVN_DEV uint2 make_uint2(uint s) { return make_uint2(s, s); }
LMVN_DEV uint3 make_uint3(uint s) { return make_uint3(s, s, s); }
LMVN_DEV uint4 make_uint4(uint s) { return make_uint4(s, s, s, s); }
LMVN_DEV uint4 make_uint4(uint3 v, uint w) { return make_uint4(v.x, v.y, v.z, w); }

LMVN_DEV float as_float(uint v) { return __uint_as_float(v); }
LMVN_DEV float as_float(int v) { return __int_as_float(v); }
LMVN_DEV uint as_uint(float v) { return __float_as_uint(v); }
LMVN_DEV int as_int(float v) { return __float_as_int(v); }

LMVN_DEV float convert_float(int v) { return (float)v; }
LMVN_DEV float convert_float(uint v) { return (float)v; }
LMVN_DEV int convert_int(float v) { return (int)v; }
LMVN_DEV int convert_int(uint v) { return (int)v; }
LMVN_DEV uint convert_uint(float v) { return (uint)v; }
LMVN_DEV uint convert_uint(int v) { return (uint)v; }

#define LMVN_CONVERT(TO, N, MAKE)                                                         \
  template <class V> __device__ __forceinline__ TO##N convert_##TO##N(V a) {               \
    TO##N r;                                                                              \
    for (int i = 0; i < N; ++i) lmvn_at(r, i) = (LMVN_SCALAR(TO##N))lmvn_at(a, i);         \
    return r;                                                                             \
  }
LMVN_CONVERT(float, 2, make_float2)
LMVN_CONVERT(float, 3, make_float3)
LMVN_CONVERT(float, 4, make_float4)
LMVN_CONVERT(int, 2, make_int2)
LMVN_CONVERT(int, 3, make_int3)
LMVN_CONVERT(int, 4, make_int4)
LMVN_CONVERT(uint, 2, make_uint2)
LMVN_CONVERT(uint, 3, make_uint3)
LMVN_CONVERT(uint, 4, make_uint4)
#undef LMVN_CONVERT

/* ---- Buffers and atomics -------------------------------------------------------------------------- */

LMVN_DEV float2 vload2(size_t i, const float* p) { return make_float2(p[2 * i], p[2 * i + 1]); }
LMVN_DEV float3 vload3(size_t i, const float* p) { return make_float3(p[3 * i], p[3 * i + 1], p[3 * i + 2]); }
LMVN_DEV float4 vload4(size_t i, const float* p) {
  return make_float4(p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]);
}
LMVN_DEV void vstore2(float2 v, size_t i, float* p) { p[2 * i] = v.x; p[2 * i + 1] = v.y; }
LMVN_DEV void vstore3(float3 v, size_t i, float* p) { p[3 * i] = v.x; p[3 * i + 1] = v.y; p[3 * i + 2] = v.z; }
LMVN_DEV void vstore4(float4 v, size_t i, float* p) {
  p[4 * i] = v.x; p[4 * i + 1] = v.y; p[4 * i + 2] = v.z; p[4 * i + 3] = v.w;
}
/* Half floats, rounded to the nearest as OpenCL's vstore_half rounds by default. */
LMVN_DEV float vload_half(size_t i, const half* p) { return __half2float(p[i]); }
LMVN_DEV void vstore_half(float v, size_t i, half* p) { p[i] = __float2half_rn(v); }

#define LMVN_ATOMICS(T)                                                                             \
  LMVN_DEV T atomic_add(volatile T* p, T v) { return atomicAdd((T*)p, v); }                         \
  LMVN_DEV T atomic_sub(volatile T* p, T v) { return atomicSub((T*)p, v); }                         \
  LMVN_DEV T atomic_xchg(volatile T* p, T v) { return atomicExch((T*)p, v); }                       \
  LMVN_DEV T atomic_min(volatile T* p, T v) { return atomicMin((T*)p, v); }                         \
  LMVN_DEV T atomic_max(volatile T* p, T v) { return atomicMax((T*)p, v); }                         \
  LMVN_DEV T atomic_and(volatile T* p, T v) { return atomicAnd((T*)p, v); }                         \
  LMVN_DEV T atomic_or(volatile T* p, T v) { return atomicOr((T*)p, v); }                           \
  LMVN_DEV T atomic_xor(volatile T* p, T v) { return atomicXor((T*)p, v); }                         \
  LMVN_DEV T atomic_inc(volatile T* p) { return atomicAdd((T*)p, (T)1); }                           \
  LMVN_DEV T atomic_dec(volatile T* p) { return atomicSub((T*)p, (T)1); }                           \
  LMVN_DEV T atomic_cmpxchg(volatile T* p, T cmp, T v) { return atomicCAS((T*)p, cmp, v); }
LMVN_ATOMICS(int)
LMVN_ATOMICS(uint)
#undef LMVN_ATOMICS
LMVN_DEV float atomic_add(volatile float* p, float v) { return atomicAdd((float*)p, v); }

/* ---- Texel access --------------------------------------------------------------------------------- */
/*
 * Arrays hold float4, uint4, ushort4 or uchar4 texels; a half texture holds half-float bit
 * patterns in ushort4 texels. Float reads of integer textures give the integer values; float
 * writes to them store the value rounded and saturated to the channel's range.
 */

LMVN_DEV float4 lmvn_from_half(ushort4 h) {
  return make_float4(__half2float(__ushort_as_half(h.x)), __half2float(__ushort_as_half(h.y)),
                     __half2float(__ushort_as_half(h.z)), __half2float(__ushort_as_half(h.w)));
}
LMVN_DEV ushort4 lmvn_to_half(float4 c) {
  return make_ushort4(__half_as_ushort(__float2half_rn(c.x)), __half_as_ushort(__float2half_rn(c.y)),
                      __half_as_ushort(__float2half_rn(c.z)), __half_as_ushort(__float2half_rn(c.w)));
}
LMVN_DEV uint lmvn_saturate(float v, float top) { return (uint)rintf(fminf(fmaxf(v, 0.0f), top)); }

/* One texel by integer coordinates, which the callers clamp to the edge (the nearest sampler).
 * Accesses outside the array read 0 and write nothing rather than stopping the kernel: a 1-D
 * wrapper does not carry its element size, so only its float form is addressed exactly. */
#define LMVN_SURFACE_READ(T, bytes) \
  (dims == 3 ? surf3Dread<T>(s, x * (bytes), y, z, cudaBoundaryModeZero) \
             : surf2Dread<T>(s, x * (bytes), y, cudaBoundaryModeZero))
#define LMVN_SURFACE_WRITE(value, bytes)                                        \
  do {                                                                          \
    if (dims == 3) surf3Dwrite(value, s, x * (bytes), y, z, cudaBoundaryModeZero); \
    else surf2Dwrite(value, s, x * (bytes), y, cudaBoundaryModeZero);              \
  } while (0)

LMVN_DEV float4 lmvn_load(unsigned long long surface, unsigned long long element_size, bool half, int x, int y, int z,
                          int dims) {
  const cudaSurfaceObject_t s = (cudaSurfaceObject_t)surface;
  if (half || element_size == 8) {
    const ushort4 v = LMVN_SURFACE_READ(ushort4, 8);
    return half ? lmvn_from_half(v) : make_float4(v.x, v.y, v.z, v.w);
  }
  if (element_size == 4) {
    const uchar4 v = LMVN_SURFACE_READ(uchar4, 4);
    return make_float4(v.x, v.y, v.z, v.w);
  }
  return LMVN_SURFACE_READ(float4, 16);
}

LMVN_DEV uint4 lmvn_load_uint(unsigned long long surface, unsigned long long element_size, bool half, int x, int y) {
  const cudaSurfaceObject_t s = (cudaSurfaceObject_t)surface;
  const int z = 0;
  const int dims = 2;
  if (half || element_size == 8) {
    const ushort4 v = LMVN_SURFACE_READ(ushort4, 8);
    return make_uint4(v.x, v.y, v.z, v.w);
  }
  if (element_size == 4) {
    const uchar4 v = LMVN_SURFACE_READ(uchar4, 4);
    return make_uint4(v.x, v.y, v.z, v.w);
  }
  return LMVN_SURFACE_READ(uint4, 16);
}

LMVN_DEV void lmvn_store(unsigned long long surface, unsigned long long element_size, bool half, float4 c, int x, int y,
                         int z, int dims) {
  const cudaSurfaceObject_t s = (cudaSurfaceObject_t)surface;
  if (half) {
    LMVN_SURFACE_WRITE(lmvn_to_half(c), 8);
  } else if (element_size == 8) {
    LMVN_SURFACE_WRITE(make_ushort4(lmvn_saturate(c.x, 65535.0f), lmvn_saturate(c.y, 65535.0f),
                                    lmvn_saturate(c.z, 65535.0f), lmvn_saturate(c.w, 65535.0f)), 8);
  } else if (element_size == 4) {
    LMVN_SURFACE_WRITE(make_uchar4(lmvn_saturate(c.x, 255.0f), lmvn_saturate(c.y, 255.0f), lmvn_saturate(c.z, 255.0f),
                                   lmvn_saturate(c.w, 255.0f)), 4);
  } else {
    LMVN_SURFACE_WRITE(c, 16);
  }
}
#undef LMVN_SURFACE_READ
#undef LMVN_SURFACE_WRITE

LMVN_DEV int lmvn_clamp_edge(int i, unsigned long long size) { return min(max(i, 0), (int)size - 1); }

/* Mirrored-repeat addressing of a normalised coordinate for linear filtering, as OpenCL defines
 * it: the two texels to blend and the weight of the second. */
LMVN_DEV void lmvn_mirrored_linear(float s, unsigned long long size, int& i0, int& i1, float& weight) {
  const float n = (float)size;
  float m = 2.0f * rintf(0.5f * s);
  m = fabsf(s - m);
  const float u = m * n - 0.5f;
  const float f = floorf(u);
  i0 = max((int)f, 0);
  i1 = min((int)f + 1, (int)size - 1);
  weight = u - f;
}

/* Hardware filtering serves float textures; half and integer textures are filtered here. */
LMVN_DEV bool lmvn_hardware_filter(bool half, unsigned long long element_size) { return !half && element_size == 16; }

LMVN_DEV float4 read_image(image1d_t image, int gid) {
  return lmvn_load(image.surface, 16, false, lmvn_clamp_edge(gid, image.width), 0, 0, 1);
}
LMVN_DEV float4 read_image(image2d_t image, int2 gid) {
  return lmvn_load(image.surface, image.element_size, image.half, lmvn_clamp_edge(gid.x, image.width),
                   lmvn_clamp_edge(gid.y, image.height), 0, 2);
}
LMVN_DEV float4 read_image(image3d_t image, int3 gid) {
  return lmvn_load(image.surface, image.element_size, image.half, lmvn_clamp_edge(gid.x, image.width),
                   lmvn_clamp_edge(gid.y, image.height), lmvn_clamp_edge(gid.z, image.depth), 3);
}

LMVN_DEV float4 read_image(image1d_t image, float coords) {
  int i0, i1;
  float w;
  lmvn_mirrored_linear(coords, image.width, i0, i1, w);
  return mix(lmvn_load(image.surface, 16, false, i0, 0, 0, 1), lmvn_load(image.surface, 16, false, i1, 0, 0, 1), w);
}
LMVN_DEV float4 read_image(image2d_t image, float2 coords) {
  if (lmvn_hardware_filter(image.half, image.element_size)) {
    return tex2D<float4>((cudaTextureObject_t)image.texture_normalized, coords.x, coords.y);
  }
  int x0, x1, y0, y1;
  float wx, wy;
  lmvn_mirrored_linear(coords.x, image.width, x0, x1, wx);
  lmvn_mirrored_linear(coords.y, image.height, y0, y1, wy);
  const float4 q00 = lmvn_load(image.surface, image.element_size, image.half, x0, y0, 0, 2);
  const float4 q10 = lmvn_load(image.surface, image.element_size, image.half, x1, y0, 0, 2);
  const float4 q01 = lmvn_load(image.surface, image.element_size, image.half, x0, y1, 0, 2);
  const float4 q11 = lmvn_load(image.surface, image.element_size, image.half, x1, y1, 0, 2);
  return mix(mix(q00, q10, wx), mix(q01, q11, wx), wy);
}
LMVN_DEV float4 read_image(image3d_t image, float3 coords) {
  if (lmvn_hardware_filter(image.half, image.element_size)) {
    return tex3D<float4>((cudaTextureObject_t)image.texture, coords.x, coords.y, coords.z);
  }
  int x0, x1, y0, y1, z0, z1;
  float wx, wy, wz;
  lmvn_mirrored_linear(coords.x, image.width, x0, x1, wx);
  lmvn_mirrored_linear(coords.y, image.height, y0, y1, wy);
  lmvn_mirrored_linear(coords.z, image.depth, z0, z1, wz);
#define LMVN_T(x, y, z) lmvn_load(image.surface, image.element_size, image.half, x, y, z, 3)
  const float4 lower = mix(mix(LMVN_T(x0, y0, z0), LMVN_T(x1, y0, z0), wx), mix(LMVN_T(x0, y1, z0), LMVN_T(x1, y1, z0), wx), wy);
  const float4 upper = mix(mix(LMVN_T(x0, y0, z1), LMVN_T(x1, y0, z1), wx), mix(LMVN_T(x0, y1, z1), LMVN_T(x1, y1, z1), wx), wy);
#undef LMVN_T
  return mix(lower, upper, wz);
}
LMVN_DEV uint4 read_image_uint(image2d_t image, int2 gid) {
  return lmvn_load_uint(image.surface, image.element_size, image.half, lmvn_clamp_edge(gid.x, image.width),
                        lmvn_clamp_edge(gid.y, image.height));
}

LMVN_DEV void write_image(image1d_t image, float4 color, int gid) {
  lmvn_store(image.surface, 16, false, color, gid, 0, 0, 1);
}
LMVN_DEV void write_image(image2d_t image, float4 color, int2 gid) {
  lmvn_store(image.surface, image.element_size, image.half, color, gid.x, gid.y, 0, 2);
}
LMVN_DEV void write_image(image3d_t image, float4 color, int3 gid) {
  lmvn_store(image.surface, image.element_size, image.half, color, gid.x, gid.y, gid.z, 3);
}

LMVN_DEV int get_image_width(image1d_t image) { return (int)image.width; }
LMVN_DEV int get_image_width(image2d_t image) { return (int)image.width; }
LMVN_DEV int get_image_width(image3d_t image) { return (int)image.width; }
LMVN_DEV int get_image_height(image2d_t image) { return (int)image.height; }
LMVN_DEV int get_image_height(image3d_t image) { return (int)image.height; }
LMVN_DEV int get_image_depth(image3d_t image) { return (int)image.depth; }
LMVN_DEV int2 get_image_dim(image2d_t image) { return make_int2((int)image.width, (int)image.height); }
LMVN_DEV int4 get_image_dim(image3d_t image) {
  return make_int4((int)image.width, (int)image.height, (int)image.depth, 0);
}
LMVN_DEV int2 image_size(image2d_t image) { return get_image_dim(image); }
LMVN_DEV int lut_width(image1d_t lut) { return (int)lut.width; }
LMVN_DEV int3 lut_size(image3d_t lut) { return make_int3((int)lut.width, (int)lut.height, (int)lut.depth); }

#undef LMVN_DEV

#endif
