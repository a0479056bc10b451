#ifndef LUMIVANE_KERNELS_PARAMETERS_H
#define LUMIVANE_KERNELS_PARAMETERS_H
/*
 * Enumerations and parameter records shared by host code and by the kernels of both
 * back ends (OpenCL C and CUDA). Plain C with 4-byte fields only, so that the layout is
 * the same for every compiler that reads this file.
 */

typedef enum {
  LMVN_ADDRESS_CLAMP = 0,
  LMVN_ADDRESS_BORDER = 1,
  LMVN_ADDRESS_WRAP = 2
} LMVN_EdgeMode;

typedef enum {
  LMVN_Normal = 0,
  LMVN_Luminosity = 1,
  LMVN_Color = 2,
  LMVN_Mix = 3,
  LMVN_Overlay = 4,
  LMVN_Min = 5,
  LMVN_Max = 6,
  LMVN_Add = 7,
  LMVN_Subtract = 8
} LMVN_BlendingMode;

typedef enum {
  LMVN_Bilinear = 0,
  LMVN_Bicubic = 1,
  LMVN_Smooth_Bicubic = 2,
  LMVN_BoxAverage = 3
} LMVN_InterpolationMode;

typedef enum {
  LMVN_Forward = 0,
  LMVN_Inverse = 1,
  LMVN_None = 2
} LMVN_TransformDirection;

typedef enum {
  LMVN_log_linear = 0,
  LMVN_pow_linear = 1
} LMVN_TransformType;

typedef enum {
  LMVN_Pass = -1,
  LMVN_ColorSpace = 0,
  LMVN_Camera = 30
} LMVN_StreamSpace_Type;

typedef struct {
  unsigned int enabled;
  float base;
  float lin_side_break;
  float lin_side_coeff;
  float lin_side_offset;
  float lin_side_slope;
  float gamma_side_break;
} LMVN_GammaParameters;

typedef struct {
  unsigned int enabled;
  float base;
  float log_side_slope;
  float log_side_offset;
  float lin_side_slope;
  float lin_side_offset;
  float lin_side_break;
  float log_side_break;
  float linear_slope;
  float linear_offset;
  float log2_base;
} LMVN_LogParameters;

typedef struct {
  unsigned int enabled;
  unsigned int size;
  unsigned int channels;
} LMVN_LutParameters;

#if defined(__cplusplus) && !defined(__OPENCL_VERSION__)
static_assert(sizeof(LMVN_GammaParameters) == 28, "gamma parameter record layout");
static_assert(sizeof(LMVN_LogParameters) == 44, "log parameter record layout");
static_assert(sizeof(LMVN_LutParameters) == 12, "LUT parameter record layout");
static_assert(sizeof(LMVN_StreamSpace_Type) == 4, "enumerations are 32-bit kernel arguments");
#endif

#endif
