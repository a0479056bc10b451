#ifndef LUMIVANE_KERNELS_STREAM_SPACE_H
#define LUMIVANE_KERNELS_STREAM_SPACE_H
/*
 * A stream colour space as a kernel argument: the 236 bytes that the command encoder's stream
 * space setter binds, declared once for the host (which packs it) and for the kernels of both
 * back ends (which read it). Packed, so that every compiler lays the fields one after the other
 * at the offsets written beside them; the flags are single bytes, 0 or 1.
 */

#include "lumivane/kernels/parameters.h"

typedef struct __attribute__((packed)) {
  int type;                        /*   0: an LMVN_StreamSpace_Type */
  unsigned char expandable;        /*   4 */
  unsigned char func_is_identity;  /*   5 */
  float cs_forward_matrix[16];     /*   6: column after column */
  float cs_inverse_matrix[16];     /*  70 */
  LMVN_GammaParameters gamma;      /* 134: enabled 0 or 1 */
  LMVN_LogParameters log;          /* 162: enabled 0 or 1 */
  unsigned char padding[2];        /* 206: zero */
  unsigned int lut_is_identity;    /* 208 */
  LMVN_LutParameters lut_forward;  /* 212: enabled 0 or 1 */
  LMVN_LutParameters lut_inverse;  /* 224: enabled 0 or 1 */
} LMVN_StreamSpaceArgument;

#if defined(__cplusplus) && !defined(__OPENCL_VERSION__) && !defined(__CUDACC__)
#include <cstddef>
static_assert(sizeof(LMVN_StreamSpaceArgument) == 236, "stream space argument size");
static_assert(offsetof(LMVN_StreamSpaceArgument, expandable) == 4);
static_assert(offsetof(LMVN_StreamSpaceArgument, func_is_identity) == 5);
static_assert(offsetof(LMVN_StreamSpaceArgument, cs_forward_matrix) == 6);
static_assert(offsetof(LMVN_StreamSpaceArgument, cs_inverse_matrix) == 70);
static_assert(offsetof(LMVN_StreamSpaceArgument, gamma) == 134);
static_assert(offsetof(LMVN_StreamSpaceArgument, log) == 162);
static_assert(offsetof(LMVN_StreamSpaceArgument, padding) == 206);
static_assert(offsetof(LMVN_StreamSpaceArgument, lut_is_identity) == 208);
static_assert(offsetof(LMVN_StreamSpaceArgument, lut_forward) == 212);
static_assert(offsetof(LMVN_StreamSpaceArgument, lut_inverse) == 224);
#endif

#endif
