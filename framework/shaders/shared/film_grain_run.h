#ifndef LUMIVANE_SHADERS_SHARED_FILM_GRAIN_RUN_H
#define LUMIVANE_SHADERS_SHARED_FILM_GRAIN_RUN_H
/*
 * The grain generator and the grain resampler compute a block of LMVN_GRAIN_RUN x LMVN_GRAIN_ROWS
 * texels per work item, LMVN_GRAIN_RUN neighbouring texels of each of LMVN_GRAIN_ROWS rows; the
 * host launches one work item per block. Host and device code include these one definitions.
 */

#define LMVN_GRAIN_RUN 8
#define LMVN_GRAIN_ROWS 8

/* The row length of a grain canvas of planes `width` texels wide: a whole number of runs. */
#define LMVN_GRAIN_PLANE_PITCH(width) (((width) + LMVN_GRAIN_RUN - 1) / LMVN_GRAIN_RUN * LMVN_GRAIN_RUN)

#endif
