#pragma once
// Film expand: stretches the range between the black and the white point to [0, 1] and blends the
// result over the input in the chosen colour mode.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/state/state.hpp"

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
class FilmExpandKernel : public Kernel {
 public:
  FilmExpandKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                   const std::string& library_path = {});

  void set_state(const State& state) { state_ = state; }
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

}  // namespace lumivane
