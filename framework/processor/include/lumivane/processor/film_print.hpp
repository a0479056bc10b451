#pragma once
// Film print: the negative printed onto positive stock through measured print response curves,
// tonal contrast shaped by the print density, and colour density; the response is baked into a
// 65-node cube that the picture is mapped through.

#include <memory>
#include <string>

#include "lumivane/gpu/clut.hpp"
#include "lumivane/gpu/kernel.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

namespace impl {

/// "kernel_film_print_lut": bakes the print response into the print LUT, one work item per node.
class FilmPrintKernelProfile : public lumivane::Kernel {
 public:
  static constexpr std::size_t kLutSize = 65;

  FilmPrintKernelProfile(const void* command_queue, const State& state,
                         bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  void set_state(const State& state) { state_ = state; }
  /// Bakes from the identity LUT into the print LUT; the arguments are ignored.
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  void process() override;
  void setup(CommandEncoder& encoder) override;

  const std::shared_ptr<CLut3DIdentity>& get_print_lut() const noexcept { return print_lut_; }

 private:
  State state_;
  std::shared_ptr<CLut3DIdentity> identity_lut_;
  std::shared_ptr<CLut3DIdentity> print_lut_;
};

}  // namespace impl

/// "kernel_film_print"
class FilmPrintKernel : public Kernel {
 public:
  FilmPrintKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                  const std::string& library_path = {});

  /// Replaces the State copy and re-bakes the print LUT at once.
  void set_state(const State& state);
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  void process() override;
  void setup(CommandEncoder& encoder) override;

  /// How much of the print look reaches the picture: it fades in as the corrections leave zero.
  static float opacity(const states::Print& print);

 private:
  void bake_once();

  bool dirty_ = true;
  State state_;
  std::shared_ptr<impl::FilmPrintKernelProfile> lut_maker_;
};

}  // namespace lumivane
