#ifndef LUMIVANE_SHADERS_SHARED_FILM_KERNELS_H
#define LUMIVANE_SHADERS_SHARED_FILM_KERNELS_H
/*
 * Device sources of the film pipeline's stages, shared by both back ends. Each stage's kernel
 * file is included here once.
 */

#include "lumivane/kernels/common.h"

#include "shared/stream_transform.h"
#include "shared/film_expand.h"
#include "shared/film_saturation.h"
#include "shared/output_blend.h"
#include "shared/source_boost.h"
#include "shared/ca_reduction.h"
#include "shared/white_balance.h"
#include "shared/film_compression.h"
#include "shared/film_profile.h"
#include "shared/film_print.h"
#include "shared/color_head.h"
#include "shared/vignette.h"
#include "shared/gate_weave.h"
#include "shared/film_grain.h"
#include "shared/halation.h"
#include "shared/film_bloom.h"
#include "shared/halation_bloom_mixer.h"
#include "shared/false_colors.h"
#include "shared/clipping_colors.h"
#include "shared/patch_overlay.h"
#include "shared/overscan.h"
#include "shared/overscan_overlay.h"
#include "shared/overlay_image.h"

#endif
