/*
 * Decides whether an imported profile can serve as a camera, film or print profile. A table gives,
 * per category, the attribute prefix its packet must use and the number of LUTs it must hold. The
 * public checks reduce both profile types to a path, metadata and a span of LUT blobs, which one
 * shared routine tests in order: attributes, LUT count, LUT image shape. An empty Error means the
 * profile is usable; the first failed test supplies the message.
 */
#include "lumivane/profiles/profile_needs.hpp"

#include <span>
#include <string_view>

#include "lumivane/gpu/clut.hpp"

namespace lumivane {

namespace {

// Indexed by the numeric value of ProfileCategory with no bounds check, so the rows must stay in
// the order of the enumerators.
constexpr ProfileNeeds kNeeds[] = {
    {"camera", kClutAttributePrefix, 1},
    {"film", kMlutAttributePrefix, kFilmLuts},
    {"print", kMlutAttributePrefix, kFilmLuts},
};

/// The two kinds of packet, told by where they keep their attributes.
struct PacketKind {
  const char* attribute_prefix;
  const char* what;
};
constexpr PacketKind kKinds[] = {{kClutAttributePrefix, "a camera profile"},
                                 {kMlutAttributePrefix, "a film or print profile"}};

// The entries are sorted by key, so if some key starts with the prefix, the first key not less
// than the prefix does too. One lookup is therefore enough.
bool has_attributes(const XmpMeta& meta, std::string_view prefix) {
  const auto first = meta.entries().lower_bound(std::string(prefix));
  return first != meta.entries().end() && std::string_view(first->first).starts_with(prefix);
}

Error unusable(const std::string& path, const ProfileNeeds& needs, const std::string& reason) {
  return Error(kNotSupportedFormat, error_format("Profile file %s cannot serve as a %s profile: %s", path.c_str(),
                                                 needs.name, reason.c_str()));
}

Error check_packet(const std::string& path, const XmpMeta& meta, std::span<const Bytes> luts,
                   const ProfileNeeds& needs) {
  if (!has_attributes(meta, needs.attribute_prefix)) {
    std::string held = "it carries no profile attributes";
    // The wanted prefix has already failed, so at most the other kind can match here and replace
    // the default text.
    for (const PacketKind& kind : kKinds)
      if (has_attributes(meta, kind.attribute_prefix)) held = std::string("it holds ") + kind.what;
    return unusable(path, needs, held);
  }
  // A camera packet without a payload arrives here as an empty span, giving "it holds 0 LUTs where
  // the stage looks up 1".
  if (luts.size() != needs.luts) {
    return unusable(path, needs,
                    string_format("it holds %zu LUTs where the stage looks up %zu", luts.size(), needs.luts));
  }
  for (std::size_t i = 0; i < luts.size(); ++i) {
    const auto extent = CLutSquareInput::read_image_extent(luts[i]);
    if (!extent) return unusable(path, needs, string_format("LUT %zu: %s", i + 1, error_reason(extent.error()).c_str()));
    if (!CLutSquareInput::is_square_layout(*extent)) {
      return unusable(path, needs,
                      string_format("LUT %zu is an image of %zu x %zu pixels, not a square LUT image", i + 1,
                                    extent->width, extent->height));
    }
  }
  return {};
}

}  // namespace

const ProfileNeeds& profile_needs(ProfileCategory category) { return kNeeds[static_cast<std::size_t>(category)]; }

Error check_usable(const ClutProfileData& data) {
  // A camera packet keeps one LUT; one without its payload entry imports with an empty payload.
  const std::span<const Bytes> luts(&data.payload, data.payload.empty() ? 0 : 1);
  return check_packet(data.path, data.meta, luts, profile_needs(ProfileCategory::camera));
}

Error check_usable(const MlutProfileData& data, ProfileCategory category) {
  return check_packet(data.path, data.meta, data.payloads, profile_needs(category));
}

// Camera files have their own loader because they yield a single payload; film and print files
// share the other. A load error is passed on unchanged.
Error check_profile_file(const std::string& path, ProfileCategory category, const std::string& cache_folder) {
  if (category == ProfileCategory::camera) {
    const auto data = load_clut_cache(path, cache_folder, true);
    return data ? check_usable(*data) : data.error();
  }
  const auto data = load_mlut_cache(path, cache_folder, true, true);
  return data ? check_usable(*data, category) : data.error();
}

}  // namespace lumivane
