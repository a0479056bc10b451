#pragma once
// Tool profile index files written by the tests into this process's stand-in bundle. The
// contexts read a tool's repositories once per process, so each repository a test needs is
// written before the first context of that list type is made, and tests that need a repository
// of their own shape use a list type of their own (a tool folder name of their own).

#include <lumivane/profiles/tool_presets.hpp>

#include <cereal/archives/json.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace lumivane::ofx::testing {

// The stand-in bundle folder, which the tests' installation_path() returns.
const std::string& test_bundle_folder();

template <class Record>
struct FixtureProfile {
  std::string name;
  std::string id;
  Record profile{};

  template <class Archive>
  void save(Archive& ar, std::uint32_t const) const {
    ar(cereal::make_nvp("name", name), cereal::make_nvp("id", id), cereal::make_nvp("profile", profile));
  }
};

template <class Record>
struct FixtureIndex {
  std::string name;
  std::string group_name;
  std::string default_id;
  std::vector<FixtureProfile<Record>> profiles;

  template <class Archive>
  void save(Archive& ar, std::uint32_t const) const {
    ar(cereal::make_nvp("name", name), cereal::make_nvp("group_name", group_name),
       cereal::make_nvp("revision", 1), cereal::make_nvp("default_id", default_id),
       cereal::make_nvp("profiles", profiles));
  }
};

void write_text_file(const std::string& path, const std::string& text);

// Writes the index file of List's tool for the mode (-1, 0 or 1) into the stand-in bundle.
template <class List>
void write_profile_index(int mode, const std::string& default_id,
                         const std::vector<FixtureProfile<decltype(List::item_type::profile)>>& profiles) {
  const List shape;
  FixtureIndex<decltype(List::item_type::profile)> index{shape.name, shape.group_name, default_id, profiles};
  std::ostringstream text;
  {
    cereal::JSONOutputArchive archive(text);
    archive(cereal::make_nvp(shape.group_name, index));
  }
  write_text_file(states::detail::preset_index_path(test_bundle_folder(), shape.name, mode, shape.group_name),
                  text.str());
}

}  // namespace lumivane::ofx::testing
