/*
 * Declares a one-kernel stage that takes its constructor and State copy from StateKernel and adds
 * only its own setup, so set_state has to precede the run it is meant for.
 */
#pragma once
// Film saturation: the print saturation.

#include "lumivane/processor/state_kernel.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kFilmSaturationSignature{"kernel_film_saturation", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"float", "level"},
    {"float", "saturation"},
}};

/// "kernel_film_saturation"
class FilmSaturationKernel : public StateKernel<kFilmSaturationSignature> {
 public:
  using StateKernel::StateKernel;

  void setup(CommandEncoder& encoder) override;
};

}  // namespace lumivane
