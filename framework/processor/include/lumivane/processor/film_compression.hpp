#pragma once
// Film compression: the soft shoulder of film in the highlights.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kFilmCompressionSignature{"kernel_lumivane_film_compression", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"float", "highlights_tone"},
    {"float", "highlights_threshold"},
    {"float", "white_point"},
    {"float", "preserve_saturation"},
}};

/// "kernel_lumivane_film_compression": keeps only the film compression record of the State, and
/// writes alpha 1.
class FilmCompression : public Kernel {
 public:
  FilmCompression(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                  const std::string& library_path = {});

  void set_state(const State& state) { record_ = state.film_compression; }
  void setup(CommandEncoder& encoder) override;

 private:
  states::FilmCompression record_;
};

}  // namespace lumivane
