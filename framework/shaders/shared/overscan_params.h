#ifndef LUMIVANE_SHADERS_SHARED_OVERSCAN_PARAMS_H
#define LUMIVANE_SHADERS_SHARED_OVERSCAN_PARAMS_H
/*
 * The parameter block of the gate layer kernel, uploaded as one 68-byte device buffer. Host and
 * device code include this one declaration. Plain C with float pairs as arrays: vector types
 * would align the block to 8 bytes and pad it to 72 in one build but not the other.
 */

typedef struct {
  float l_offset[2];
  float r_offset[2];
  float t_offset[2];
  float b_offset[2];
} gate_t;

typedef struct {
  float l_offset[2];
  float r_offset[2];
  float left_opacity;
  float right_opacity;
  float exposure;
  float pad;
} perforation_t;

typedef struct {
  gate_t gate;
  perforation_t perforation;
  float opacity;
} overscan_params_t;

#endif
