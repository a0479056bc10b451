#pragma once
// Film saturation: the print saturation.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kFilmSaturationSignature{"kernel_film_saturation", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"float", "level"},
    {"float", "saturation"},
}};

/// "kernel_film_saturation"
class FilmSaturationKernel : public Kernel {
 public:
  FilmSaturationKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                   const std::string& library_path = {});

  void set_state(const State& state) { state_ = state; }
  void setup(CommandEncoder& encoder) override;

 private:
  State state_;
};

}  // namespace lumivane
