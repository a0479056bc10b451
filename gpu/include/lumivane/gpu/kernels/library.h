#ifndef LUMIVANE_GPU_KERNELS_LIBRARY_H
#define LUMIVANE_GPU_KERNELS_LIBRARY_H
/*
 * Device sources of the GPU library's kernels, shared by both back ends. Each kernel file is
 * included here once; a program that holds the library's kernels includes this file.
 */

#include "lumivane/kernels/common.h"

#include "lumivane/gpu/kernels/pass.h"
#include "lumivane/gpu/kernels/transfer.h"
#include "lumivane/gpu/kernels/geometry.h"
#include "lumivane/gpu/kernels/resample.h"
#include "lumivane/gpu/kernels/lut.h"
#include "lumivane/gpu/kernels/blend.h"
#include "lumivane/gpu/kernels/channels.h"
#include "lumivane/gpu/kernels/convolve.h"
#include "lumivane/gpu/kernels/morphology.h"
#include "lumivane/gpu/kernels/fast_blur.h"
#include "lumivane/gpu/kernels/saturation_average.h"
#include "lumivane/gpu/kernels/derivative_edges.h"

#endif
