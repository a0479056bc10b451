#include "lumivane/processor/film_print.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lumivane {

namespace impl {

FilmPrintKernelProfile::FilmPrintKernelProfile(const void* command_queue, const State& state, bool wait_until_completed,
                                               const std::string& library_path)
    : lumivane::Kernel(command_queue, "kernel_film_print_lut", nullptr, nullptr, wait_until_completed, library_path),
      state_(state),
      identity_lut_(std::make_shared<CLut3DIdentity>(command_queue, kLutSize, false)),
      print_lut_(std::make_shared<CLut3DIdentity>(command_queue, kLutSize, false)) {}

void FilmPrintKernelProfile::process(const std::shared_ptr<TextureHolder>&, const std::shared_ptr<TextureHolder>&) {
  process();
}

void FilmPrintKernelProfile::process() {
  set_source(identity_lut_->get_texture());
  set_destination(print_lut_->get_texture());
  lumivane::Kernel::process();
}

void FilmPrintKernelProfile::setup(CommandEncoder& encoder) {
  const auto& print = state_.print_options;
  encoder.set(print.exposure, 2);
  encoder.set(print.print_film_emulation, 3);
  encoder.set(print.tonal_contrast.mapped(), 4);
  encoder.set(print.print_density, 5);
  encoder.set(print.color_density.mapped(), 6);
  encoder.set(static_cast<std::int32_t>(print.print_model), 7);
}

}  // namespace impl

FilmPrintKernel::FilmPrintKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_film_print", source, destination, wait_until_completed, library_path),
      state_(state),
      lut_maker_(
          std::make_shared<impl::FilmPrintKernelProfile>(command_queue, state, wait_until_completed, library_path)) {}

void FilmPrintKernel::set_state(const State& state) {
  state_ = state;
  lut_maker_->set_state(state);
  lut_maker_->process();
}

void FilmPrintKernel::bake_once() {
  if (!dirty_) return;
  lut_maker_->process();
  dirty_ = false;
}

void FilmPrintKernel::process(const std::shared_ptr<TextureHolder>& source,
                              const std::shared_ptr<TextureHolder>& destination) {
  bake_once();
  Kernel::process(source, destination);
}

void FilmPrintKernel::process() {
  bake_once();
  lumivane::Kernel::process();
}

float FilmPrintKernel::opacity(const states::Print& print) {
  if (print.print_film_emulation) return 1.0f;
  const float s = std::fabs(print.exposure / 3.0f) + std::fabs(print.tonal_contrast.mapped()) +
                  std::fabs(print.color_density.mapped());
  return std::min(std::log(1.0f + 500.0f * s), 1.0f);
}

void FilmPrintKernel::setup(CommandEncoder& encoder) {
  encoder.set(lut_maker_->get_print_lut()->get_texture(), 2);
  encoder.set(opacity(state_.print_options), 3);
}

}  // namespace lumivane
