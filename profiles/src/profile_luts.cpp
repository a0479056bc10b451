/*
 * Turns camera and film profile files into LUT transforms for a command queue and caches the
 * results. A request checks that the file exists, looks under the queue's serial for a matching
 * key, and only on a miss loads the data, checks it and builds the profile. The outcome is
 * recorded per path, so a caller that receives nullptr can ask failure for the reason. One mutex
 * guards the profiles and the recorded failures of a cache, and refuse and note rely on the caller
 * holding it.
 */
#include "lumivane/profiles/profile_luts.hpp"

#include <string_view>

#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/platform/log.hpp"
#include "lumivane/platform/utf8.hpp"

namespace lumivane {

namespace {

/// The name the film cache logs a profile by: its id, else its caption, else the file name.
std::string profile_name(const MlutProfileData& data) {
  const std::string id = data.meta.text(std::string(kMlutAttributePrefix) + "nsid");
  if (!id.empty()) return id;
  const std::string caption = data.meta.text(std::string(kMlutAttributePrefix) + "nscaption");
  if (!caption.empty()) return caption;
  // "/a/b/x.mlut" gives "x". Without a separator find_last_of returns npos, and adding 1 wraps to
  // 0, so the whole string is kept; without a dot the name is kept whole as well.
  std::string name = data.path.substr(data.path.find_last_of("/\\") + 1);
  return name.substr(0, name.find_last_of('.'));
}

Error missing_file(const std::string& path) {
  return Error(kNotFound, error_format("profile file %s could not be found", path.c_str()));
}

/// A LUT that did not build, named by its file: the image decoder's texts do not name it.
Error not_loaded(const std::string& path, const Error& failure) {
  // Success passes through unchanged, so camera_profile can wrap the result of load without
  // testing it first.
  if (!failure) return failure;
  return Error(failure.code(),
               error_format("profile %s could not be loaded: %s", path.c_str(), error_reason(failure).c_str()));
}

}  // namespace

CameraProfile::CameraProfile(const void* command_queue, const LMVN_StreamSpace& space, int option, bool wait_until_completed)
    : Command(command_queue, wait_until_completed), space_(space), option_(option) {}

CameraProfile::~CameraProfile() = default;

// transform_ is set only after the square has loaded, so a failure leaves a new profile with an
// empty transform.
Error CameraProfile::load(const ClutProfileData& data) {
  CLutSquareInput square(get_command_queue());
  if (Error error = square.load(data.payload)) return error;
  transform_ = std::make_shared<CLutTransform>(get_command_queue(), square, CLut::lut_3d, 0);
  return {};
}

FilmProfile::FilmProfile(const void* command_queue, int lut_type, const LMVN_StreamSpace& space, int option,
                         bool wait_until_completed)
    : Command(command_queue, wait_until_completed), lut_type_(lut_type), space_(space), option_(option) {}

FilmProfile::~FilmProfile() = default;

Error FilmProfile::load(const MlutProfileData& data) {
  // Payloads beyond kSlots are ignored. An error stops the loop with earlier slots already filled,
  // and film_profile then discards the whole profile.
  for (std::size_t i = 0; i < data.payloads.size() && i < kSlots; ++i) {
    CLutSquareInput square(get_command_queue());
    if (Error error = square.load(data.payloads[i])) return error;
    transforms_[i] = std::make_shared<CLutTransform>(get_command_queue(), square, static_cast<CLut::Type>(lut_type_), 0);
    LUMIVANE_LOG("FilmProfile::load lut size = %zu, length = %zuMb.", transforms_[i]->get_lut_size(),
                 transforms_[i]->get_texture()->get_length() / 1048576);
  }
  return {};
}

// Adds up everything that distinguishes one built profile from another. Unsigned overflow simply
// wraps, and the signed values are widened before the cast, so an option of -1 just lowers the sum
// by 1.
std::uint64_t ProfileCache::key(const void* command_queue, const std::string& path, const LMVN_StreamSpace& space,
                                int option) {
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(command_queue));
  const auto type = static_cast<std::uint64_t>(static_cast<std::int64_t>(space.type));
  return fnv1a_64(path) + fnv1a_64(space.id) + static_cast<std::uint64_t>(static_cast<std::int64_t>(option)) +
         10 * address + 100000 * type;
}

std::shared_ptr<CameraProfile> ProfileCache::camera_profile(const void* command_queue, const std::string& path,
                                                            const std::string& cache_dir, const LMVN_StreamSpace& space,
                                                            int option) {
  constexpr const char* kName = "Camera";
  if (path.empty()) return nullptr;
  // Checked before the cache is consulted, so once the file is gone a request returns nullptr even
  // if a profile built from it is still cached.
  if (!platform::is_accessible(path, platform::kFileExists)) {
    LUMIVANE_LOG(" **********  Camera Profile Cache error: file %s not found", path.c_str());
    std::lock_guard lock(mutex_);
    note(path, missing_file(path));
    return nullptr;
  }
  const QueueSerial queue = queue_serial(command_queue);
  // Held while the file is loaded and built, so two threads asking for the same profile build it
  // once; the second waits and then finds the entry.
  std::lock_guard lock(mutex_);
  auto& profiles = camera_profiles_[queue];
  const std::uint64_t k = key(command_queue, path, space, option);
  if (auto it = profiles.find(k); it != profiles.end()) return it->second;

  auto data = load_clut_cache(path, cache_dir, false);
  // A refused file is not cached, so the next request reads it again.
  if (!data) return refuse(kName, path, data.error());
  if (Error unusable = check_usable(*data)) return refuse(kName, path, unusable);
  auto profile = std::make_shared<CameraProfile>(command_queue, space, option);
  // A profile whose LUT does not build is kept with an empty transform, which the camera
  // stage treats as no profile; the file is not read again until the cache is cleared.
  note(path, not_loaded(path, profile->load(*data)));
  profiles[k] = profile;
  return profile;
}

// Follows the same path as camera_profile, except that the data is also checked against the
// category and a LUT that fails to build is refused instead of being kept with an empty transform.
std::shared_ptr<FilmProfile> ProfileCache::film_profile(const void* command_queue, const std::string& path,
                                                        const std::string& cache_dir, const LMVN_StreamSpace& space,
                                                        int option, ProfileCategory category) {
  constexpr const char* kName = "Film";
  if (path.empty()) return nullptr;
  if (!platform::is_accessible(path, platform::kFileExists)) {
    LUMIVANE_LOG(" **********  Film Profile Cache error: file %s not found", path.c_str());
    std::lock_guard lock(mutex_);
    note(path, missing_file(path));
    return nullptr;
  }
  const QueueSerial queue = queue_serial(command_queue);
  std::lock_guard lock(mutex_);
  auto& profiles = film_profiles_[queue];
  const std::uint64_t k = key(command_queue, path, space, option);
  if (auto it = profiles.find(k); it != profiles.end()) return it->second;

  auto data = load_mlut_cache(path, cache_dir, false, true);
  if (!data) return refuse(kName, path, data.error());
  LUMIVANE_LOG(" **********  Film Profile Cache load: %s: %s from cache dir: %s", profile_name(*data).c_str(),
               path.c_str(), cache_dir.c_str());
  if (Error unusable = check_usable(*data, category)) return refuse(kName, path, unusable);
  auto profile = std::make_shared<FilmProfile>(command_queue, CLut::lut_3d, space, option);
  if (Error error = profile->load(*data)) return refuse(kName, path, not_loaded(path, error));
  // An empty error removes any failure recorded for this path by an earlier attempt.
  note(path, {});
  profiles[k] = profile;
  return profile;
}

// Profiles already handed out stay alive through their shared pointers; later requests load from
// file again.
void ProfileCache::clear() {
  std::lock_guard lock(mutex_);
  camera_profiles_.clear();
  film_profiles_.clear();
  failures_.clear();
}

// Gives the last recorded failure for the path, or an empty Error if there is none. It is returned
// by value because the map may change once the lock is released.
Error ProfileCache::failure(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto found = failures_.find(path);
  return found == failures_.end() ? Error{} : found->second;
}

// Returns nullptr_t so that a single return statement can log, record and give a null pointer for
// either profile type.
std::nullptr_t ProfileCache::refuse(const char* cache_name, const std::string& path, const Error& failure) {
  LUMIVANE_LOG(" **********  %s Profile Cache error: %s", cache_name, failure.message().c_str());
  note(path, failure);
  return nullptr;
}

void ProfileCache::note(const std::string& path, const Error& outcome) {
  if (outcome) {
    failures_[path] = outcome;
  } else {
    failures_.erase(path);
  }
}

// The camera and film caches are separate instances, so clearing one or asking it for a failure
// does not involve the other.
ProfileCache& camera_profile_cache() {
  static ProfileCache cache;
  return cache;
}

ProfileCache& film_profile_cache() {
  static ProfileCache cache;
  return cache;
}

}  // namespace lumivane
