/*
 * Renders an image through a film or print profile made of three exposure LUTs: under, normal and
 * over. set_profile() fetches the profile from a shared cache and stores the record whose settings
 * setup() later binds. process() launches the kernel when all the LUTs are present and otherwise
 * passes the source on to the destination. The two derived kernels differ in their profile
 * category and in the part of State they read.
 */
#include "lumivane/processor/film_profile.hpp"

#include <cmath>

namespace lumivane {

namespace {

// The lut_type that both derived kernels hand to the profile cache.
constexpr int kLut3d = 2;

// Works on a copy, so the caller's state keeps its own compression setting. Both the constructor
// and set_state() of the print kernel must go through here, or compression would come back on a
// state change.
states::FilmProfile uncompressed_print_media(const State& state) {
  auto media = state.print_options.print_media;
  media.compression_enabled = false;
  return media;
}

}  // namespace

FilmBaseProfileKernel::FilmBaseProfileKernel(const void* command_queue, ProfileCategory category,
                                             const states::FilmProfile& record, const LMVN_StreamSpace& space,
                                             int lut_type, const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kFilmProfileSignature.name, source, destination, wait_until_completed, library_path),
      category_(category) {
  // Runs in the body because the lookup needs the command queue held by the base and category_,
  // both of which are set by now.
  set_profile(record, space, lut_type);
}

// Stores the inputs and repeats the cache lookup on each call, even when just a setting such as
// opacity has changed. The category stays the one given at construction.
void FilmBaseProfileKernel::set_profile(const states::FilmProfile& record, const LMVN_StreamSpace& space,
                                        int lut_type) {
  record_ = record;
  space_ = space;
  lut_type_ = lut_type;
  profile_ = film_profile_cache().film_profile(get_command_queue(), record_.profile.get_file_path(),
                                               record_.profile.cache_dir_path, space_, lut_type_, category_);
}

// One missing transform is enough to make the whole profile unusable, because setup() binds all
// three without further checks.
bool FilmBaseProfileKernel::has_luts() const {
  if (!profile_) return false;
  for (std::size_t lut = 0; lut < kFilmLuts; ++lut)
    if (!profile_->get_transform(static_cast<int>(lut))) return false;
  return true;
}

void FilmBaseProfileKernel::process() {
  if (has_luts()) {
    Kernel::process();
    return;
  }
  // A profile that could not be provided leaves the picture unchanged instead of leaving the
  // destination unwritten.
  PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed()).process();
}

void FilmBaseProfileKernel::setup(CommandEncoder& encoder) {
  // `process` launches the kernel only with all its LUTs; without them nothing is bound and the
  // launch fails for want of them.
  if (!has_luts()) return;
  // Dereferences the profile and its transform directly, which relies on the has_luts() test
  // above.
  const auto lut = [this](FilmLut exposure) {
    return profile_->get_transform(static_cast<int>(exposure))->get_texture();
  };
  const float iso = record_.iso_index;
  gpu::bind_parameters(encoder, kFilmProfileSignature,
                       {{"under", lut(FilmLut::under)},
                        {"normal", lut(FilmLut::normal)},
                        {"over", lut(FilmLut::over)},
                        {"opacity", record_.opacity.mapped()},
                        {"iso_index", iso},
                        {"mixing_opacity", std::exp(-0.5f * (2.0f * iso) * (2.0f * iso))},
                        {"compression_enabled", record_.compression_enabled},
                        {"compression_impact", record_.compression_impact.mapped()},
                        {"compensate_paper", record_.compensate_paper}});
}

FilmProfileKernel::FilmProfileKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, ProfileCategory::film, state.film, state.input.space, kLut3d, source,
                            destination, wait_until_completed, library_path) {}

// Takes the same fields of State as the constructor, and the two must stay in step.
void FilmProfileKernel::set_state(const State& state) { set_profile(state.film, state.input.space, kLut3d); }

FilmPrintProfileKernel::FilmPrintProfileKernel(const void* command_queue, const State& state,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed, const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, ProfileCategory::print, uncompressed_print_media(state),
                            state.input.space, kLut3d, source, destination, wait_until_completed, library_path) {}

void FilmPrintProfileKernel::set_state(const State& state) {
  set_profile(uncompressed_print_media(state), state.input.space, kLut3d);
}

}  // namespace lumivane
