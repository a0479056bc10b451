/*
 * The OpenCL translation unit of the film pipeline's program: the GPU library's kernels and the
 * film stages'. The build flattens it with every file it includes into the text the framework
 * embeds, and nvcc builds the CUDA module from it. A film stage's kernel file is added to
 * shared/film_kernels.h, a GPU library kernel file to lumivane/gpu/kernels/library.h.
 */

#include "lumivane/kernels/platform.h"
#include "lumivane/kernels/parameters.h"
#include "lumivane/kernels/common.h"

#include "lumivane/gpu/kernels/library.h"
#include "shared/film_kernels.h"
