#include "lumivane/processor/film_profile.hpp"

#include <cmath>

namespace lumivane {

namespace {

constexpr int kLut3d = 2;

states::FilmProfile uncompressed_print_media(const State& state) {
  auto media = state.print_options.print_media;
  media.compression_enabled = false;
  return media;
}

}  // namespace

FilmBaseProfileKernel::FilmBaseProfileKernel(const void* command_queue, const states::FilmProfile& record,
                                             const LMVN_StreamSpace& space, int lut_type,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_lumivane_film_profile", source, destination, wait_until_completed, library_path) {
  set_profile(record, space, lut_type);
}

void FilmBaseProfileKernel::set_profile(const states::FilmProfile& record, const LMVN_StreamSpace& space,
                                        int lut_type) {
  record_ = record;
  space_ = space;
  lut_type_ = lut_type;
  profile_ = film_profile_cache().film_profile(get_command_queue(), record_.profile.get_file_path(),
                                               record_.profile.cache_dir_path, space_, lut_type_);
}

bool FilmBaseProfileKernel::has_luts() const {
  return profile_ && profile_->get_transform(0) && profile_->get_transform(1) && profile_->get_transform(2);
}

void FilmBaseProfileKernel::process() {
  if (has_luts()) {
    Kernel::process();
    return;
  }
  PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed()).process();
}

void FilmBaseProfileKernel::setup(CommandEncoder& encoder) {
  if (profile_) {
    for (int i = 0; i < 3; ++i) {
      if (const auto& transform = profile_->get_transform(i)) encoder.set(transform->get_texture(), 2 + i);
    }
  }
  const float iso = record_.iso_index;
  encoder.set(record_.opacity.mapped(), 5);
  encoder.set(iso, 6);
  encoder.set(std::exp(-0.5f * (2.0f * iso) * (2.0f * iso)), 7);
  encoder.set(record_.compression_enabled, 8);
  encoder.set(record_.compression_impact.mapped(), 9);
  encoder.set(record_.compensate_paper, 10);
}

FilmProfileKernel::FilmProfileKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, state.film, state.input.space, kLut3d, source, destination,
                            wait_until_completed, library_path) {}

void FilmProfileKernel::set_state(const State& state) { set_profile(state.film, state.input.space, kLut3d); }

FilmPrintProfileKernel::FilmPrintProfileKernel(const void* command_queue, const State& state,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed, const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, uncompressed_print_media(state), state.input.space, kLut3d, source,
                            destination, wait_until_completed, library_path) {}

void FilmPrintProfileKernel::set_state(const State& state) {
  set_profile(uncompressed_print_media(state), state.input.space, kLut3d);
}

}  // namespace lumivane
