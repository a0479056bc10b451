#ifndef LUMIVANE_SHADERS_SHARED_TEXEL_RUN_H
#define LUMIVANE_SHADERS_SHARED_TEXEL_RUN_H
/*
 * Runs of texels for the per-texel stages. A CPU device vectorises nothing across work items that
 * read or write images, so there a work item takes a run of LMVN_TEXEL_RUN neighbouring texels of
 * a row and computes their channels as vectors with a lane per texel; on a GPU a work item takes
 * one texel (a CUDA thread always does). The host launches one work item per run on CPU devices
 * and one per texel elsewhere, and the kernel tells the two apart by its launch: only a launch of
 * runs is narrower than the destination. Host and device code include this file.
 *
 * A stage writes its per-value functions once for a channel of a texel (float) and for the lanes
 * of a run (float8), its per-texel function once for a texel (float4) and for a run (TexelRun),
 * and its kernel body with LMVN_TEXEL_PASS; both forms then do the same operations on each value,
 * so a run gives the bits its texels give one by one.
 */

/* The lanes of a float8. */
#define LMVN_TEXEL_RUN 8

#if defined(LMVN_OPENCL) || defined(LMVN_CUDA)

#include "lumivane/kernels/common.h"
#include "shared/film_common.h"

#if defined(LMVN_OPENCL)
/* Defines `define`'s function for a channel and for the lanes of a run. */
#define LMVN_LANE_FORMS(define) define(float) define(float8)
/* Defines `define`'s function for a texel and for a run, with the record's constructor. */
#define LMVN_TEXEL_FORMS(define) define(float4, make_float4) define(TexelRun, make_texel_run)
#else
#define LMVN_LANE_FORMS(define) define(float)
#define LMVN_TEXEL_FORMS(define) define(float4, make_float4)
#endif

/* exp2 value by value: the CPU runtime's vector exp2 rounds differently from its scalar one in
 * about one value of a hundred (its vector log2 is its scalar one lane by lane, so log2 takes the
 * vector). */
LMVN_FUNC float lanewise_exp2(float x) { return exp2(x); }

#if defined(LMVN_OPENCL)

LMVN_FUNC float8 lanewise_exp2(float8 x) {
  return (float8)(exp2(x.s0), exp2(x.s1), exp2(x.s2), exp2(x.s3), exp2(x.s4), exp2(x.s5), exp2(x.s6), exp2(x.s7));
}

/* The four channels of a run of LMVN_TEXEL_RUN texels of a row, a lane per texel. */
typedef struct {
  float8 x, y, z, w;
} TexelRun;

LMVN_FUNC TexelRun make_texel_run(float8 x, float8 y, float8 z, float8 w) {
  TexelRun run;
  run.x = x;
  run.y = y;
  run.z = z;
  run.w = w;
  return run;
}

LMVN_FUNC TexelRun film_finite(TexelRun c) {
  return make_texel_run(film_finite(c.x), film_finite(c.y), film_finite(c.z), film_finite(c.w));
}

/* Texel i of a run, and the run with texel i replaced: for the work of a run that goes texel by
 * texel, such as a read of a LUT image. */
LMVN_FUNC float4 texel_of_run(TexelRun run, int i) { return make_float4(run.x[i], run.y[i], run.z[i], run.w[i]); }
LMVN_FUNC void set_texel_of_run(TexelRun* run, int i, float4 c) {
  run->x[i] = c.x;
  run->y[i] = c.y;
  run->z[i] = c.z;
  run->w[i] = c.w;
}

/* Whether the launch is one of runs: narrower than the destination. */
LMVN_FUNC bool texel_runs(Texel2d t) { return (int)get_global_size(0) < t.size.x; }

/* The first texel of work item t's run, and whether it lies inside the destination. */
LMVN_FUNC bool texel_run_start(Texel2d t, int2* start) {
  *start = make_int2(t.gid.x * LMVN_TEXEL_RUN, t.gid.y);
  return start->x < t.size.x && start->y < t.size.y;
}

/* The run from start, each texel read as a work item of one texel reads it; lanes past the end of
 * the row repeat its last texel. */
LMVN_FUNC TexelRun texel_run_read(__read_only image2d_t source, Texel2d t, int2 start) {
  TexelRun run;
  for (int i = 0; i < LMVN_TEXEL_RUN; ++i) {
    set_texel_of_run(&run, i, sampled_color(source, t.size, make_int2(min(start.x + i, t.size.x - 1), start.y)));
  }
  return run;
}

/* Writes the run's texels that lie inside the row. */
LMVN_FUNC void texel_run_write(__write_only image2d_t destination, Texel2d t, int2 start, TexelRun run) {
  for (int i = 0; i < LMVN_TEXEL_RUN && start.x + i < t.size.x; ++i) {
    write_image(destination, texel_of_run(run, i), make_int2(start.x + i, start.y));
  }
}

/* A work item of a launch of runs computes its run (the part of LMVN_TEXEL_PASS that only OpenCL
 * has). */
#define LMVN_TEXEL_PASS_RUN(source, destination, t, c, result) \
  if (texel_runs(t)) {                                          \
    int2 start_;                                                \
    if (!texel_run_start(t, &start_)) break;                    \
    TexelRun c = texel_run_read(source, t, start_);             \
    texel_run_write(destination, t, start_, result);            \
  } else

#else

#define LMVN_TEXEL_PASS_RUN(source, destination, t, c, result)

#endif

/* The body of a per-texel stage's kernel: writes `result`, an expression of the source texel `c`
 * (a float4, or in a run a TexelRun), to the destination at c's place. */
#define LMVN_TEXEL_PASS(source, destination, c, result)                         \
  do {                                                                          \
    Texel2d texel_pass_ = get_texel2d(image_size(destination));                 \
    LMVN_TEXEL_PASS_RUN(source, destination, texel_pass_, c, result)            \
    if (get_texel_boundary(texel_pass_)) {                                      \
      float4 c = sampled_color(source, texel_pass_.size, texel_pass_.gid);      \
      write_image(destination, result, texel_pass_.gid);                        \
    }                                                                           \
  } while (0)

#endif

#endif
