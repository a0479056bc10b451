#pragma once
// Film expand: stretches the range between the black and the white point to [0, 1] and blends the
// result over the input in the chosen colour mode.

#include "lumivane/processor/state_kernel.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kFilmExpandSignature{"kernel_film_expand", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"float", "black_point"},
    {"float", "white_point"},
    {"float", "impact"},
    {"int", "mode"},
}};

/// "kernel_film_expand"
class FilmExpandKernel : public StateKernel<kFilmExpandSignature> {
 public:
  using StateKernel::StateKernel;

  void setup(CommandEncoder& encoder) override;
};

}  // namespace lumivane
