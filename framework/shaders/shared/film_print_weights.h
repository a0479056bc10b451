#ifndef LUMIVANE_SHADERS_SHARED_FILM_PRINT_WEIGHTS_H
#define LUMIVANE_SHADERS_SHARED_FILM_PRINT_WEIGHTS_H
/*
 * The measured print response: {a, b, c} of a v^b + c per exposure step, -3 to +3 EV (row 3 is
 * 0 EV). Tables: with the range limiter the contrast and normal print models, without it their
 * full-range forms. The proof weights fold the limited range back: v (1 - w0) + w1.
 * The print kernel and the host (its tests) include this one table.
 */

#if defined(__cplusplus) && !defined(__OPENCL_VERSION__) && !defined(__CUDACC__)
#define LMVN_PRINT_WEIGHTS inline constexpr float
#else
#define LMVN_PRINT_WEIGHTS LMVN_CONSTANT float
#endif

LMVN_PRINT_WEIGHTS print_exposure_weights[4][7][3] = {
    {{0.6838f, 3.058f, 0.02276f},
     {0.8579f, 2.281f, 0.02686f},
     {0.9322f, 1.593f, 0.02472f},
     {0.9869f, 1.0f, 0.004725f},
     {1.027f, 0.6384f, -0.03297f},
     {1.066f, 0.4477f, -0.07084f},
     {1.22f, 0.2479f, -0.2258f}},
    {{0.9647f, 2.609f, 0.02078f},
     {0.9676f, 2.007f, 0.01665f},
     {0.9751f, 1.532f, 0.01114f},
     {1.0f, 1.0f, 0.0f},
     {0.9958f, 0.7448f, -0.002207f},
     {1.024f, 0.485f, -0.03509f},
     {1.169f, 0.2702f, -0.174f}},
    {{0.6503f, 2.619f, 0.0f},
     {0.8853f, 2.148f, 0.0f},
     {0.9461f, 1.489f, 0.0f},
     {1.0f, 1.0f, 0.0f},
     {0.999f, 0.6845f, 0.0f},
     {1.004f, 0.5129f, 0.0f},
     {1.012f, 0.3574f, 0.0f}},
    {{0.9832f, 2.505f, 0.0f},
     {0.9814f, 1.934f, 0.0f},
     {0.9838f, 1.489f, 0.0f},
     {1.0f, 1.0f, 0.0f},
     {0.9939f, 0.7486f, 0.0f},
     {0.9923f, 0.5206f, 0.0f},
     {1.008f, 0.365f, 0.0f}}};

LMVN_PRINT_WEIGHTS print_exposure_proof_weights[2] = {0.11403f, 0.0516f};

#undef LMVN_PRINT_WEIGHTS

#endif
