#ifndef LUMIVANE_CUDA_TEXTURE_RECORDS_H
#define LUMIVANE_CUDA_TEXTURE_RECORDS_H
/*
 * What a CUDA kernel receives for a texture argument: the bytes of the host's texture wrapper
 * object (lumivane::nvcc::texture1d/2d/3d), copied by value into the launch. The host-only
 * words (the wrapper's virtual-table pointer and its name string) are opaque here. Included by
 * the kernel module and by the host test that holds these records against the host wrappers.
 */

typedef struct {
  unsigned long long host_word;
  unsigned long long texture; /* cudaTextureObject_t */
  unsigned long long surface; /* cudaSurfaceObject_t */
  unsigned long long width;
  unsigned char normalized;
  unsigned char padding_[7];
  unsigned long long mem; /* cudaArray_t */
  unsigned char name[32];
} LMVN_CudaTexture1d;

typedef struct {
  unsigned long long host_word;
  unsigned long long texture_normalized;
  unsigned long long surface;
  unsigned long long width;
  unsigned long long height;
  unsigned char normalized;
  unsigned char half;
  unsigned char padding_[6];
  unsigned long long element_size;
  unsigned long long mem;
  unsigned char name[32];
} LMVN_CudaTexture2d;

typedef struct {
  unsigned long long host_word;
  unsigned long long texture;
  unsigned long long surface;
  unsigned long long width;
  unsigned long long height;
  unsigned long long depth;
  unsigned char normalized;
  unsigned char half;
  unsigned char padding_[6];
  unsigned long long element_size;
  unsigned long long mem;
  unsigned char name[32];
} LMVN_CudaTexture3d;

#if defined(__cplusplus)
#include <cstddef>
#define LMVN_RECORD_FIELD(record, field, offset) \
  static_assert(offsetof(record, field) == (offset), #record "." #field)
static_assert(sizeof(LMVN_CudaTexture1d) == 80, "1-D texture argument is 80 bytes");
static_assert(sizeof(LMVN_CudaTexture2d) == 96, "2-D texture argument is 96 bytes");
static_assert(sizeof(LMVN_CudaTexture3d) == 104, "3-D texture argument is 104 bytes");
LMVN_RECORD_FIELD(LMVN_CudaTexture1d, texture, 8);
LMVN_RECORD_FIELD(LMVN_CudaTexture1d, surface, 16);
LMVN_RECORD_FIELD(LMVN_CudaTexture1d, width, 24);
LMVN_RECORD_FIELD(LMVN_CudaTexture1d, normalized, 32);
LMVN_RECORD_FIELD(LMVN_CudaTexture1d, mem, 40);
LMVN_RECORD_FIELD(LMVN_CudaTexture1d, name, 48);
LMVN_RECORD_FIELD(LMVN_CudaTexture2d, texture_normalized, 8);
LMVN_RECORD_FIELD(LMVN_CudaTexture2d, surface, 16);
LMVN_RECORD_FIELD(LMVN_CudaTexture2d, width, 24);
LMVN_RECORD_FIELD(LMVN_CudaTexture2d, height, 32);
LMVN_RECORD_FIELD(LMVN_CudaTexture2d, normalized, 40);
LMVN_RECORD_FIELD(LMVN_CudaTexture2d, half, 41);
LMVN_RECORD_FIELD(LMVN_CudaTexture2d, element_size, 48);
LMVN_RECORD_FIELD(LMVN_CudaTexture2d, mem, 56);
LMVN_RECORD_FIELD(LMVN_CudaTexture2d, name, 64);
LMVN_RECORD_FIELD(LMVN_CudaTexture3d, texture, 8);
LMVN_RECORD_FIELD(LMVN_CudaTexture3d, surface, 16);
LMVN_RECORD_FIELD(LMVN_CudaTexture3d, width, 24);
LMVN_RECORD_FIELD(LMVN_CudaTexture3d, height, 32);
LMVN_RECORD_FIELD(LMVN_CudaTexture3d, depth, 40);
LMVN_RECORD_FIELD(LMVN_CudaTexture3d, normalized, 48);
LMVN_RECORD_FIELD(LMVN_CudaTexture3d, half, 49);
LMVN_RECORD_FIELD(LMVN_CudaTexture3d, element_size, 56);
LMVN_RECORD_FIELD(LMVN_CudaTexture3d, mem, 64);
LMVN_RECORD_FIELD(LMVN_CudaTexture3d, name, 72);
#undef LMVN_RECORD_FIELD
#endif

#endif
