#pragma once
// Stored profiles as 3-D LUT textures on a render's command queue, and the two process-wide
// caches (camera profiles; film and print profiles) that build each once per file, queue,
// stream space and option.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lumivane/gpu/clut_transform.hpp"
#include "lumivane/gpu/command.hpp"
#include "lumivane/gpu/queue_serial.hpp"
#include "lumivane/profiles/profile_files.hpp"
#include "lumivane/profiles/profile_needs.hpp"
#include "lumivane/state/stream_space.hpp"

namespace lumivane {

/// One camera profile: the payload's square LUT image as a 3-D LUT.
class CameraProfile : public Command {
 public:
  CameraProfile(const void* command_queue, const LMVN_StreamSpace& space, int option,
                bool wait_until_completed = kDefaultWaitCompleted);
  ~CameraProfile() override;

  /// Decodes the payload and converts it; on failure the transform stays as it was.
  Error load(const ClutProfileData& data);
  const std::shared_ptr<CLutTransform>& get_transform() const noexcept { return transform_; }
  const LMVN_StreamSpace& get_space() const noexcept { return space_; }

 private:
  LMVN_StreamSpace space_;
  int option_;
  std::shared_ptr<CLutTransform> transform_;
};

/// One film or print-medium profile: up to four LUTs, one per payload.
class FilmProfile : public Command {
 public:
  static constexpr std::size_t kSlots = 4;

  FilmProfile(const void* command_queue, int lut_type, const LMVN_StreamSpace& space, int option,
              bool wait_until_completed = kDefaultWaitCompleted);
  ~FilmProfile() override;

  /// Converts payloads in order into slots 0 to 3 (later payloads are ignored); stops at the
  /// first payload that does not decode, keeping the slots filled before it.
  Error load(const MlutProfileData& data);
  /// Slot 0 to 3.
  const std::shared_ptr<CLutTransform>& get_transform(int index) const { return transforms_.at(static_cast<std::size_t>(index)); }
  const LMVN_StreamSpace& get_space() const noexcept { return space_; }

 private:
  int lut_type_;
  LMVN_StreamSpace space_;
  int option_;
  std::array<std::shared_ptr<CLutTransform>, kSlots> transforms_;
};

/// Profiles by queue and key; every operation runs under one lock, held across file reading,
/// decoding and conversion so concurrent renders wait for a profile being built. The profiles of a
/// queue that is gone are dropped.
class ProfileCache {
 public:
  /// The cached camera profile, built on first request; empty for an empty path, a missing
  /// file, a file that cannot be read or one the camera stage cannot use (check_usable), whose
  /// LUT is then never decoded. A profile whose LUT fails to build is kept all the same.
  std::shared_ptr<CameraProfile> camera_profile(const void* command_queue, const std::string& path,
                                                const std::string& cache_dir, const LMVN_StreamSpace& space, int option);
  /// The same for film and print profiles, checked for the stage of `category`; a profile whose
  /// LUTs fail to build is not kept.
  std::shared_ptr<FilmProfile> film_profile(const void* command_queue, const std::string& path,
                                            const std::string& cache_dir, const LMVN_StreamSpace& space, int option,
                                            ProfileCategory category = ProfileCategory::film);
  /// Empties the cache and forgets its failures.
  void clear();
  /// Why the latest request for the file gave no profile, or a profile without its LUTs; success
  /// when it gave one. The stages pass the picture through then, so the plug-in shows this.
  Error failure(const std::string& path);

  /// The key: H(path) + H(space id) + option + 10 * queue address + 100000 * space type, wrapping.
  /// The cache keeps its keys per queue serial, so a later queue at the same address never finds
  /// them.
  static std::uint64_t key(const void* command_queue, const std::string& path, const LMVN_StreamSpace& space, int option);

 private:
  /// Records the outcome of a request for the file (under the lock).
  void note(const std::string& path, const Error& outcome);
  /// Logs and records a request's failure (under the lock); the request gives no profile.
  std::nullptr_t refuse(const char* cache_name, const std::string& path, const Error& failure);

  std::mutex mutex_;
  std::map<QueueSerial, std::map<std::uint64_t, std::shared_ptr<CameraProfile>>> camera_profiles_;
  std::map<QueueSerial, std::map<std::uint64_t, std::shared_ptr<FilmProfile>>> film_profiles_;
  std::map<std::string, Error> failures_;
  QueueWatch watch_{[this](QueueSerial queue) {
    std::lock_guard lock(mutex_);
    camera_profiles_.erase(queue);
    film_profiles_.erase(queue);
  }};
};

/// The process-wide caches, made on first use.
ProfileCache& camera_profile_cache();
ProfileCache& film_profile_cache();

}  // namespace lumivane
