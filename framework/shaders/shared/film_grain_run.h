#ifndef LUMIVANE_SHADERS_SHARED_FILM_GRAIN_RUN_H
#define LUMIVANE_SHADERS_SHARED_FILM_GRAIN_RUN_H
/*
 * The grain generator computes a run of LMVN_GRAIN_RUN neighbouring texels of one row per work
 * item, the grain resampler a block of LMVN_GRAIN_RUN x LMVN_GRAIN_ROWS texels; the host launches
 * one work item per run or block. Host and device code include these one definitions.
 */

#define LMVN_GRAIN_RUN 8
#define LMVN_GRAIN_ROWS 8

#endif
