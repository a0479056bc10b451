/*
 * The OpenCL translation unit of the GPU library's own kernels. The build flattens it with every
 * file it includes into the program the library embeds; a program library linked above it (the
 * film pipeline's) takes its place. A new kernel file is added to lumivane/gpu/kernels/library.h.
 */

#include "lumivane/kernels/platform.h"
#include "lumivane/kernels/parameters.h"
#include "lumivane/kernels/common.h"

#include "lumivane/gpu/kernels/library.h"
