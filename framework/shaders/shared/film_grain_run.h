#ifndef LUMIVANE_SHADERS_SHARED_FILM_GRAIN_RUN_H
#define LUMIVANE_SHADERS_SHARED_FILM_GRAIN_RUN_H
/*
 * The grain generator and the grain resampler compute a run of this many neighbouring texels of
 * one row per work item; the host launches one work item per run. Host and device code include
 * this one definition.
 */

#define LMVN_GRAIN_RUN 8

#endif
