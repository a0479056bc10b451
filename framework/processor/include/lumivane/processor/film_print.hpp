#pragma once
// Film print: the negative printed onto positive stock through measured print response curves,
// tonal contrast shaped by the print density, and colour density; the response is baked into a
// 65-node cube that the picture is mapped through.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lumivane/gpu/clut.hpp"
#include "lumivane/gpu/kernel.hpp"
#include "lumivane/gpu/queue_serial.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

inline constexpr gpu::KernelSignature kFilmPrintLutSignature{"kernel_film_print_lut", {
    {"__read_only image3d_t", "source"},
    {"__write_only image3d_t", "destination"},
    {"float", "effective_exposure"},
    {"LMVN_BOOL", "print_film_emulation"},
    {"float", "effective_contrast"},
    {"float", "print_density"},
    {"float", "color_density"},
    {"int", "model"},
}};

inline constexpr gpu::KernelSignature kFilmPrintSignature{"kernel_film_print", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"__read_only image3d_t", "DLut"},
    {"float", "opacity"},
}};

namespace impl {

/// "kernel_film_print_lut": bakes the print response into a print LUT, one work item per node.
class FilmPrintKernelProfile : public lumivane::Kernel {
 public:
  static constexpr std::size_t kLutSize = 65;

  FilmPrintKernelProfile(const void* command_queue, const State& state,
                         bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

  void set_state(const State& state) { state_ = state; }
  /// Bakes from the queue's identity cube into a new print LUT, which becomes get_print_lut; the
  /// arguments are ignored.
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  void process() override;
  void setup(CommandEncoder& encoder) override;

  /// The LUT of the last bake; empty before the first.
  const std::shared_ptr<CLut3DIdentity>& get_print_lut() const noexcept { return print_lut_; }

 private:
  State state_;
  std::shared_ptr<CLut3DIdentity> print_lut_;
};

/// The print LUTs baked so far, per command queue and print settings (the inputs of the bake),
/// and the identity cube of each queue that bakes start from. A render whose print settings an
/// earlier render on its queue baked for maps through that LUT: the response is baked once per
/// change of its inputs, not per frame. The few most recently used LUTs are kept; those of a
/// queue that is gone are dropped.
class print_lut_cache {
 public:
  static constexpr std::size_t kCapacity = 4;

  static print_lut_cache& instance();

  /// The print LUT for the State's print settings on the maker's queue; bakes with `maker` when
  /// none is kept.
  std::shared_ptr<CLut3DIdentity> lut(FilmPrintKernelProfile& maker, const State& state);
  /// The queue's identity cube, made on first use.
  std::shared_ptr<CLut3DIdentity> identity(const void* command_queue);
  /// How many LUTs were baked since the process started.
  std::size_t bakes() const;
  void clear();

 private:
  struct Key {
    QueueSerial queue;
    float exposure;
    bool emulation;
    float contrast;
    float density;
    float color_density;
    std::int32_t model;
    bool operator==(const Key&) const = default;
  };
  static Key key_of(QueueSerial queue, const states::Print& print);
  void forget(QueueSerial queue);

  mutable std::mutex mutex_;
  std::list<std::pair<Key, std::shared_ptr<CLut3DIdentity>>> luts_;  // most recently used first
  std::map<QueueSerial, std::shared_ptr<CLut3DIdentity>> identities_;
  std::size_t bakes_ = 0;
  QueueWatch watch_{[this](QueueSerial queue) { forget(queue); }};
};

}  // namespace impl

/// "kernel_film_print"
class FilmPrintKernel : public Kernel {
 public:
  FilmPrintKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
                  const std::string& library_path = {});

  /// Replaces the State copy; the run takes the print LUT for it from the print LUT cache.
  void set_state(const State& state);
  void process(const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination) override;
  void process() override;
  void setup(CommandEncoder& encoder) override;

  /// How much of the print look reaches the picture: it fades in as the corrections leave zero.
  static float opacity(const states::Print& print);

 private:
  /// The LUT for the current State; without opacity the kernel reads none and gets the identity.
  void take_lut();

  State state_;
  std::shared_ptr<impl::FilmPrintKernelProfile> lut_maker_;
  std::shared_ptr<CLut3DIdentity> lut_;
};

}  // namespace lumivane
