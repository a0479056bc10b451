#pragma once
// Film and print-film profiles: the normal-exposure LUT blended with the under- or
// over-exposure LUT by the exposure index, with optional range compression and paper
// compensation.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/profiles/profile_luts.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kFilmProfileSignature{"kernel_lumivane_film_profile", {
    {"__read_only image2d_t", "inTexture"},
    {"__write_only image2d_t", "outTexture"},
    {"__read_only image3d_t", "under"},
    {"__read_only image3d_t", "normal"},
    {"__read_only image3d_t", "over"},
    {"float", "opacity"},
    {"float", "iso_index"},
    {"float", "mixing_opacity"},
    {"LMVN_BOOL", "compression_enabled"},
    {"float", "compression_impact"},
    {"LMVN_BOOL", "compensate_paper"},
}};

/// "kernel_lumivane_film_profile". Without a profile holding its LUTs the stage copies its source.
class FilmBaseProfileKernel : public Kernel {
 public:
  /// `category` is the stage the profile serves, whose needs the profile is checked for.
  FilmBaseProfileKernel(const void* command_queue, ProfileCategory category, const states::FilmProfile& record,
                        const LMVN_StreamSpace& space, int lut_type, const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination,
                        bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  /// Copies the record and looks its profile up in the process-wide film profile cache.
  void set_profile(const states::FilmProfile& record, const LMVN_StreamSpace& space, int lut_type);
  void process() override;
  using Kernel::process;
  void setup(CommandEncoder& encoder) override;

  const states::FilmProfile& get_record() const noexcept { return record_; }
  /// Empty when the profile could not be had.
  const std::shared_ptr<FilmProfile>& get_profile() const noexcept { return profile_; }
  /// Whether the profile holds all three LUTs; without them the stage copies its source.
  bool has_luts() const;

 private:

  ProfileCategory category_;
  states::FilmProfile record_;
  LMVN_StreamSpace space_;
  int lut_type_ = 0;
  std::shared_ptr<FilmProfile> profile_;
};

/// The negative film profile, from the State's film record.
class FilmProfileKernel : public FilmBaseProfileKernel {
 public:
  FilmProfileKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination,
                    bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  void set_state(const State& state);
};

/// The print film profile, from the print medium record; never with the range compression.
class FilmPrintProfileKernel : public FilmBaseProfileKernel {
 public:
  FilmPrintProfileKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  void set_state(const State& state);
};

}  // namespace lumivane
