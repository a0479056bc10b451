/*
 * The one OpenCL translation unit of the built-in kernels. The build flattens it with every file
 * it includes into the text embedded in the library. A new kernel file is added with one
 * #include line here (GPU library kernels live in gpu/include/lumivane/gpu/kernels/, film
 * pipeline kernels in framework/shaders/shared/).
 */

#include "lumivane/gpu/kernels/platform.h"
#include "lumivane/gpu/kernels/parameters.h"
#include "lumivane/gpu/kernels/common.h"

#include "lumivane/gpu/kernels/pass.h"
#include "lumivane/gpu/kernels/transfer.h"
#include "lumivane/gpu/kernels/geometry.h"
#include "lumivane/gpu/kernels/resample.h"
#include "lumivane/gpu/kernels/lut.h"
#include "lumivane/gpu/kernels/blend.h"
#include "lumivane/gpu/kernels/channels.h"
#include "lumivane/gpu/kernels/convolve.h"
#include "lumivane/gpu/kernels/morphology.h"
#include "shared/fast_blur.h"
#include "shared/saturation_average.h"
#include "shared/derivative_edges.h"

#include "shared/film_kernels.h"
