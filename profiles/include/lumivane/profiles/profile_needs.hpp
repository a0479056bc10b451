#pragma once
// What each profile stage needs of its profile file, and the one check that a file meets it. The
// download program asks it before a download replaces a file and when it verifies the stored
// files; the plug-in's profile caches ask it before they build a chosen profile's LUTs.

#include <cstddef>
#include <string>

#include "lumivane/platform/error.hpp"
#include "lumivane/profiles/profile_files.hpp"

namespace lumivane {

/// The stage a stored profile serves.
enum class ProfileCategory { camera, film, print };

/// The LUTs of a film or print profile in payload order, as the film stages look them up.
enum class FilmLut : int { under, normal, over };
inline constexpr std::size_t kFilmLuts = 3;

struct ProfileNeeds {
  const char* name;              ///< "camera", "film", "print"
  const char* attribute_prefix;  ///< where a packet of the stage's kind keeps its attributes
  std::size_t luts;              ///< the LUTs the stage looks up, no more and no fewer
};

const ProfileNeeds& profile_needs(ProfileCategory category);

/// Success when the data serves its category's stage: a packet of the stage's kind (its attributes
/// under the kind's prefix) with exactly the LUTs the stage looks up, each an image whose header
/// declares a LUT in the square layout within the LUT size cap. Only image headers are read:
/// nothing is decoded. Otherwise 300 with what the file lacks, naming it.
Error check_usable(const ClutProfileData& data);
Error check_usable(const MlutProfileData& data, ProfileCategory category);

/// Imports the file as a profile of the category (writing its cache set into `cache_folder` when
/// one is given) and checks it as above; the reader's error when it does not read at all.
Error check_profile_file(const std::string& path, ProfileCategory category, const std::string& cache_folder = {});

}  // namespace lumivane
