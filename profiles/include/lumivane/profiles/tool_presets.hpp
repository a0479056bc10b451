#pragma once
// Tool preset lists: the ready-made settings of the bloom, film breath, film damage, gate weave,
// grain and halation tools, shipped as JSON index files in the plug-in bundle
// (Contents/Resources/profiles/<tool>/index_[<mode>_]<group>.json) and read with cereal.

#include <cstdint>
#include <fstream>
#include <istream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lumivane/platform/expected.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/platform/nesting.hpp"
#include "lumivane/state/declared_ranges.hpp"
#include "lumivane/state/serialization.hpp"

namespace lumivane::states::detail {

template <typename T>
struct ProfileItem {
  std::string name;
  std::string id;
  T profile{};

  template <class Archive>
  void load(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("name", name), cereal::make_nvp("id", id), cereal::make_nvp("profile", profile));
  }
};

template <typename Item, const char* TProfileName, const char* TProfileGroup>
struct ProfileList {
  using item_type = Item;

  std::int32_t revision = 1;
  std::string name = TProfileName;
  std::string group_name = TProfileGroup;
  std::string default_id;
  std::vector<Item> profiles;
  /// FNV-1a hash of a preset's id to its position in profiles; built once every preset is read.
  std::map<std::uint64_t, std::size_t> index;

  /// The preset with that id, or null.
  const Item* find(const std::string& id) const {
    auto it = index.find(fnv1a_64(id));
    return it == index.end() ? nullptr : &profiles[it->second];
  }

  template <class Archive>
  void load(Archive& ar, std::uint32_t const /*version*/) {
    ar(cereal::make_nvp("name", name), cereal::make_nvp("group_name", group_name), cereal::make_nvp("revision", revision),
       cereal::make_nvp("default_id", default_id), cereal::make_nvp("profiles", profiles));
    index.clear();
    for (std::size_t i = 0; i < profiles.size(); ++i) index[fnv1a_64(profiles[i].id)] = i;
  }
};

inline constexpr char BloomProfileName[] = "bloom";
inline constexpr char BloomProfileGroup[] = "film";
inline constexpr char FilmBreathProfileName[] = "film_breath";
inline constexpr char FilmBreathProfileGroup[] = "film";
inline constexpr char FilmDamageProfileName[] = "damage";
inline constexpr char FilmDamageProfileGroup[] = "dirt";
inline constexpr char GateWeaveProfileName[] = "gate_weave";
inline constexpr char GateWeaveProfileGroup[] = "film";
inline constexpr char GrainProfileName[] = "grain";
inline constexpr char GrainProfileGroup[] = "film";
inline constexpr char HalationProfileName[] = "halation";
inline constexpr char HalationProfileGroup[] = "film";

using BloomProfileItem = ProfileItem<Bloom>;
using FilmBreathProfileItem = ProfileItem<FilmBreath>;
using FilmDamageProfileItem = ProfileItem<FilmDamage>;
using GateWeaveProfileItem = ProfileItem<GateWeave>;
using GrainProfileItem = ProfileItem<Grain>;
using HalationProfileItem = ProfileItem<Halation>;

using BloomProfileList = ProfileList<BloomProfileItem, BloomProfileName, BloomProfileGroup>;
using FilmBreathProfileList = ProfileList<FilmBreathProfileItem, FilmBreathProfileName, FilmBreathProfileGroup>;
using FilmDamageProfileList = ProfileList<FilmDamageProfileItem, FilmDamageProfileName, FilmDamageProfileGroup>;
using GateWeaveProfileList = ProfileList<GateWeaveProfileItem, GateWeaveProfileName, GateWeaveProfileGroup>;
using GrainProfileList = ProfileList<GrainProfileItem, GrainProfileName, GrainProfileGroup>;
using HalationProfileList = ProfileList<HalationProfileItem, HalationProfileName, HalationProfileGroup>;

/// Reads a list from an open index file: the root member named by the list's group_name.
/// Error 400 with the archive's text on any failure; the list keeps what was read before it. A
/// file nested deeper than kMaxNesting is refused before the (recursive) archive reads it.
template <typename List>
Error read_profile_list(std::istream& stream, List& list) {
  try {
    std::stringstream text;
    text << stream.rdbuf();
    text.clear();  // an empty file sets failbit here; the archive reports it as an empty document
    if (json_text_depth(text.view()) > kMaxNesting) {
      return Error(kFailure, "The preset file is nested deeper than " + std::to_string(kMaxNesting) + " levels");
    }
    cereal::JSONInputArchive archive(text);
    archive(cereal::make_nvp(list.group_name, list));
  } catch (const std::exception& e) {
    return exception_error(e);
  }
  return {};
}

/// Working modes of the index files: -1 (no mode word), 0 "cinematic", 1 "photo".
inline constexpr int kPresetModes[] = {-1, 0, 1};

/// The index file of a tool and mode under a bundle folder, e.g.
/// "<bundle>/Contents/Resources/profiles/grain/index_photo_film.json".
std::string preset_index_path(const std::string& bundle_folder, const std::string& tool_folder, int mode,
                              const std::string& file_base);

/// One tool's preset lists by mode, read once from the bundle.
template <typename List>
class ProfileRepository {
 public:
  /// Reads every mode's index file that opens; a list is kept even when reading it failed part way.
  /// Every number a preset gives is held within the range its field declares, so no preset
  /// brings a value the tool's stages cannot take.
  explicit ProfileRepository(const std::string& bundle_folder) {
    const List defaults;
    for (int mode : kPresetModes) {
      std::ifstream stream(preset_index_path(bundle_folder, defaults.name, mode, defaults.group_name), std::ios::binary);
      if (!stream.is_open()) continue;
      List list;
      read_errors_[mode] = read_profile_list(stream, list);
      for (auto& item : list.profiles) hold_within_declared_ranges(item.profile);
      lists_.emplace(mode, std::move(list));
    }
  }

  /// The mode's list, else the mode-independent one, else 602.
  expected<const List*> find(int mode) const {
    auto it = lists_.find(mode);
    if (it == lists_.end() && mode != -1) it = lists_.find(-1);
    if (it == lists_.end()) {
      return make_unexpected(kNotFound, error_format("Could not find profile repository: %s", List().group_name.c_str()));
    }
    return &it->second;
  }

  /// What reading a mode's file reported (success when the file was not there).
  Error read_error(int mode) const {
    auto it = read_errors_.find(mode);
    return it == read_errors_.end() ? Error{} : it->second;
  }

 private:
  std::map<int, List> lists_;
  std::map<int, Error> read_errors_;
};

}  // namespace lumivane::states::detail

CEREAL_CLASS_VERSION(lumivane::states::detail::BloomProfileItem, 1)
CEREAL_CLASS_VERSION(lumivane::states::detail::FilmBreathProfileItem, 1)
CEREAL_CLASS_VERSION(lumivane::states::detail::FilmDamageProfileItem, 3)
CEREAL_CLASS_VERSION(lumivane::states::detail::GateWeaveProfileItem, 1)
CEREAL_CLASS_VERSION(lumivane::states::detail::GrainProfileItem, 1)
CEREAL_CLASS_VERSION(lumivane::states::detail::HalationProfileItem, 1)
CEREAL_CLASS_VERSION(lumivane::states::detail::BloomProfileList, 1)
CEREAL_CLASS_VERSION(lumivane::states::detail::FilmBreathProfileList, 1)
CEREAL_CLASS_VERSION(lumivane::states::detail::FilmDamageProfileList, 3)
CEREAL_CLASS_VERSION(lumivane::states::detail::GateWeaveProfileList, 1)
CEREAL_CLASS_VERSION(lumivane::states::detail::GrainProfileList, 1)
CEREAL_CLASS_VERSION(lumivane::states::detail::HalationProfileList, 1)
