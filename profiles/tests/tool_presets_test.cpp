/*
 * Tests how preset index files turn into typed lists and how ProfileRepository chooses a list for
 * a mode. The ToolPresets tests build their text in memory: record_json archives a record,
 * index_file wraps such records in a root object, and read passes the text to read_profile_list.
 * The BundleFolder tests write the same kind of text into a temporary bundle, so that the
 * repository finds it by path. The BundlePresets tests work on the real resource folder, whose
 * path the build supplies as LUMIVANE_PROFILES_RESOURCES.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "lumivane/profiles/tool_presets.hpp"
#include "nesting_cases.hpp"
#include "support/test_support.hpp"

namespace {

using namespace lumivane::states;
using namespace lumivane::states::detail;
using nlohmann::json;

/// A record's JSON form as the state writes it, with its class version.
template <typename Record>
json record_json(const Record& record) {
  std::ostringstream out;
  {
    // The inner scope matters: cereal's JSON archive writes its closing brace in the destructor,
    // so out holds complete JSON only after the archive is gone.
    cereal::JSONOutputArchive archive(out);
    archive(cereal::make_nvp("profile", record));
  }
  return json::parse(out.str()).at("profile");
}

// Works on its own copy and recurses through objects and arrays, so versions of nested records go
// too; plain values come back unchanged.
json without_versions(json j) {
  if (j.is_object()) {
    j.erase("cereal_class_version");
    for (auto& [key, value] : j.items()) value = without_versions(value);
  } else if (j.is_array()) {
    for (auto& value : j) value = without_versions(value);
  }
  return j;
}

/// An index file: the first item and record carry the class versions, later ones do not.
template <typename Record>
std::string index_file(const std::string& root, json revision, const std::vector<std::pair<std::string, Record>>& presets,
                       unsigned list_version = 1) {
  json items = json::array();
  for (std::size_t i = 0; i < presets.size(); ++i) {
    json item = {{"name", "Preset " + presets[i].first}, {"id", presets[i].first}};
    // cereal stores a class version once per type in an archive, at the first object of that type,
    // and expects it there when reading. Stripping the later records reproduces that layout.
    item["profile"] = i == 0 ? record_json(presets[i].second) : without_versions(record_json(presets[i].second));
    if (i == 0) item["cereal_class_version"] = list_version;
    items.push_back(item);
  }
  // The first preset becomes the default, and an empty list gets an empty default_id. The revision
  // is taken as raw JSON so that a test can pass a value of the wrong type.
  json list = {{"cereal_class_version", list_version}, {"name", "n"}, {"group_name", root}, {"revision", revision},
               {"default_id", presets.empty() ? "" : presets[0].first}, {"profiles", items}};
  // A brace list of pairs that start with a string becomes a JSON object, so the result has the
  // form {"film": {...}}.
  return json{{root, list}}.dump();
}

// The returned Error converts to true on failure, which is why the tests assert success with
// ASSERT_FALSE.
template <typename List>
lumivane::Error read(const std::string& text, List& list) {
  std::istringstream stream(text);
  return read_profile_list(stream, list);
}

TEST(ToolPresets, ListReadsPresetsAndIndexesThemById) {
  Bloom strong;
  // One value is changed so that the lookup below proves it returned this record and not the
  // default one beside it.
  strong.impact.value = 90.0f;
  BloomProfileList list;
  ASSERT_FALSE(read(index_file<Bloom>("film", 7, {{"soft", Bloom{}}, {"strong", strong}}), list));
  EXPECT_EQ(list.revision, 7);
  EXPECT_EQ(list.default_id, "soft");
  ASSERT_EQ(list.profiles.size(), 2u);
  EXPECT_EQ(list.index.size(), 2u);
  ASSERT_NE(list.find("strong"), nullptr);
  EXPECT_EQ(list.find("strong")->profile.impact.value, 90.0f);
  EXPECT_EQ(list.find("missing"), nullptr);
}

TEST(ToolPresets, WrongRootLeavesTheListAtItsDefaults) {
  BloomProfileList list;
  // The text is well formed, but its root is "dirt" where a Bloom list expects "film". It carries
  // revision 7 and name "n", so the default values checked below show that nothing was taken over
  // before the refusal.
  const lumivane::Error error = read(index_file<Bloom>("dirt", 7, {{"soft", Bloom{}}}), list);
  EXPECT_EQ(error.value(), 400);
  EXPECT_FALSE(error.message().empty());
  EXPECT_EQ(list.revision, 1);
  EXPECT_EQ(list.name, "bloom");
  EXPECT_EQ(list.group_name, "film");
  EXPECT_TRUE(list.profiles.empty());
}

TEST(ToolPresets, RevisionMustBeA32BitInteger) {
  // In turn a fraction, an integer above the 32-bit maximum of 2147483647, and a number written as
  // text.
  for (json revision : {json(2.5), json(3000000000LL), json("2")}) {
    BloomProfileList list;
    EXPECT_EQ(read(index_file<Bloom>("film", revision, {{"soft", Bloom{}}}), list).value(), 400) << revision;
  }
}

TEST(ToolPresets, FilesNestedDeeperThanTheLimitAreRefusedBeforeTheArchiveReadsThem) {
  const std::string file = index_file<Bloom>("film", 1, {{"soft", Bloom{}}});
  for (const auto& c : lumivane::nesting_test::kNestingCases) {
    SCOPED_TRACE(c.depth);
    // A member the reader ignores, nesting the whole file as deep as the case (the root object
    // is the first level); the file's own records nest less deep than 64.
    const std::string value = c.depth == 1 ? "0" : lumivane::nesting_test::json_arrays(c.depth - 1);
    BloomProfileList list;
    // substr(1) drops the file's opening brace, which puts the extra member ahead of the real
    // root. An accepted case therefore also shows that the list is still found behind an unrelated
    // member.
    const lumivane::Error error = read("{\"extra\":" + value + "," + file.substr(1), list);
    if (c.accepted) {
      EXPECT_FALSE(error) << error.message();
      EXPECT_EQ(list.profiles.size(), 1u);
    } else {
      // The exact text matters because other failures also return 400; the code alone would not
      // prove that the depth caused the refusal.
      ASSERT_EQ(error.message(), "The preset file is nested deeper than 64 levels");
      EXPECT_EQ(error.value(), 400);
      EXPECT_TRUE(list.profiles.empty());
    }
  }
}

TEST(ToolPresets, SameIdTwiceIndexesTheSecond) {
  HalationProfileList list;
  Halation second;
  // Only the second record has opacity 12, so finding that value under the shared id shows that
  // the later entry replaced the earlier one in the index.
  second.opacity.value = 12.0f;
  ASSERT_FALSE(read(index_file<Halation>("film", 1, {{"same", Halation{}}, {"same", second}}), list));
  EXPECT_EQ(list.index.size(), 1u);
  EXPECT_EQ(list.find("same")->profile.opacity.value, 12.0f);
}

TEST(ToolPresets, DamageFilesUseTheDirtRootAndOlderVersionsKeepNewerMembersAtDefault) {
  FilmDamage damage;
  damage.amount_jitter = false;
  damage.freeze = true;
  json record = record_json(damage);
  // Both values stay in the JSON and only the version number is lowered, so the test shows that
  // the version decides what is read, not whether a member is present.
  record["cereal_class_version"] = 1;  // an older preset: amount_jitter and freeze are not read
  // This member is missing from the file altogether, and the last check expects false for it.
  record.erase("period_jitter");
  json file = {{"dirt",
                {{"cereal_class_version", 3},
                 {"name", "damage"},
                 {"group_name", "dirt"},
                 {"revision", 1},
                 {"default_id", "old"},
                 {"profiles", {{{"cereal_class_version", 3}, {"name", "Old"}, {"id", "old"}, {"profile", record}}}}}}};
  FilmDamageProfileList list;
  // The second read runs only when the assertion fails, because GoogleTest evaluates the streamed
  // message only then; a passing test reads the list once.
  ASSERT_FALSE(read(file.dump(), list)) << read(file.dump(), list).message();
  const FilmDamage& read_back = list.profiles.at(0).profile;
  EXPECT_EQ(read_back.amount_jitter, FilmDamage{}.amount_jitter);
  EXPECT_EQ(read_back.freeze, FilmDamage{}.freeze);
  EXPECT_FALSE(read_back.period_jitter);
}

// GoogleTest creates a new fixture object for each test, so every test starts with an empty bundle
// that is deleted when it ends.
class BundleFolder : public ::testing::Test {
 protected:
  void write_index(const std::string& tool, const std::string& file, const std::string& text) {
    // Creates missing parent folders and accepts existing ones, so one test can write several
    // files for the same tool.
    std::filesystem::create_directories(bundle / ("Contents/Resources/profiles/" + tool));
    lumivane::test::write_text(bundle / ("Contents/Resources/profiles/" + tool + "/" + file), text);
  }
  lumivane::test::TempFolder bundle;
};

TEST_F(BundleFolder, ModeFallsBackToTheModeIndependentList) {
  Grain photo;
  photo.amount.value = 5.0f;
  // Both files share the root "film", and their default ids tell which was loaded. Only mode 1 has
  // a file of its own here; modes -1 and 0 get the list of index_film.json.
  write_index("grain", "index_film.json", index_file<Grain>("film", 1, {{"cine", Grain{}}}));
  write_index("grain", "index_photo_film.json", index_file<Grain>("film", 1, {{"photo", photo}}));
  ProfileRepository<GrainProfileList> repository(bundle.path());
  EXPECT_EQ(repository.find(-1).value()->default_id, "cine");
  EXPECT_EQ(repository.find(0).value()->default_id, "cine");
  EXPECT_EQ(repository.find(1).value()->default_id, "photo");
  EXPECT_EQ(repository.find(1).value()->profiles.at(0).profile.amount.value, 5.0f);
}

TEST_F(BundleFolder, MissingFilesAreNotFoundAndBrokenFilesAreKept) {
  // Valid JSON under the right root, but without the members a list needs. The mode 0 lookup
  // therefore finds a file, reports 400 for it and still returns a list.
  write_index("damage", "index_cinematic_dirt.json", "{\"dirt\": {\"name\": \"damage\"}}");
  ProfileRepository<FilmDamageProfileList> repository(bundle.path());
  EXPECT_EQ(repository.read_error(0).value(), 400);
  EXPECT_TRUE(repository.find(0));  // kept whatever its reader said
  // For mode 1 there is neither a file of its own nor a mode-independent one, which is a different
  // outcome: no list, and error 602. The message names the root "dirt", not the tool folder
  // "damage".
  auto photo = repository.find(1);
  ASSERT_FALSE(photo);
  EXPECT_EQ(photo.error().value(), 602);
  EXPECT_EQ(photo.error().message(), "Lumivane error: Could not find profile repository: dirt");
}

// --- the presets shipped in the bundle ------------------------------------------------------------

const std::string kResources = LUMIVANE_PROFILES_RESOURCES;

/// Every slider in the file sits inside its range.
void expect_values_in_range(const json& j, const std::string& where) {
  if (j.is_object()) {
    // An object counts as a slider only if it has all three members and a numeric value; other
    // objects are just searched further.
    if (j.contains("value") && j.contains("min") && j.contains("max") && j.at("value").is_number()) {
      const double v = j.at("value").get<double>(), a = j.at("min").get<double>(), b = j.at("max").get<double>();
      // The two ends may come in either order: a slider with min 10 and max 0 accepts 0 to 10.
      const double lo = std::min(a, b), hi = std::max(a, b);
      EXPECT_TRUE(v >= lo && v <= hi) << where << ": " << j.dump();
    }
    // The path grows by each key, so a failure names the place inside the file. Array elements
    // share the path of their array.
    for (const auto& [key, value] : j.items()) expect_values_in_range(value, where + "/" + key);
  } else if (j.is_array()) {
    for (const auto& value : j) expect_values_in_range(value, where);
  }
}

// A failed ASSERT returns from this helper only, so the caller still goes on to the remaining
// files.
template <typename List>
void check_bundle_list(const std::string& file) {
  SCOPED_TRACE(file);
  std::ifstream stream(kResources + "/profiles/" + file);
  ASSERT_TRUE(stream.is_open());
  List list;
  const lumivane::Error error = read_profile_list(stream, list);
  ASSERT_FALSE(error) << error.message();
  EXPECT_GE(list.profiles.size(), 3u);
  // A repeated id overwrites its earlier index entry, so an index smaller than the list reveals a
  // duplicate.
  EXPECT_EQ(list.index.size(), list.profiles.size()) << "preset ids must be unique";
  EXPECT_NE(list.find(list.default_id), nullptr) << "default preset " << list.default_id;
  for (const auto& item : list.profiles) {
    EXPECT_FALSE(item.name.empty());
    EXPECT_TRUE(item.profile.enabled) << item.id;
  }
  // The first stream has been consumed by the reader. Opening the file again lets the range check
  // see the numbers as written there, not as the typed records hold them.
  std::ifstream again(kResources + "/profiles/" + file);
  expect_values_in_range(json::parse(again), file);
}

// Each list type must match the root in its file, since a mismatch is refused with an error. Grain
// appears twice because it has a separate photo list.
TEST(BundlePresets, EveryToolListReadsCleanly) {
  check_bundle_list<BloomProfileList>("bloom/index_film.json");
  check_bundle_list<FilmBreathProfileList>("film_breath/index_film.json");
  check_bundle_list<FilmDamageProfileList>("damage/index_dirt.json");
  check_bundle_list<GateWeaveProfileList>("gate_weave/index_film.json");
  check_bundle_list<GrainProfileList>("grain/index_film.json");
  check_bundle_list<GrainProfileList>("grain/index_photo_film.json");
  check_bundle_list<HalationProfileList>("halation/index_film.json");
}

TEST(BundlePresets, RepositoryFindsTheBundleLayout) {
  lumivane::test::TempFolder bundle;
  std::filesystem::create_directories(bundle / "Contents");
  // The link makes the resource folder look like part of a bundle without copying it. Contents has
  // to exist first, and when the temporary folder is removed only the link goes, not the files
  // behind it.
  std::filesystem::create_directory_symlink(kResources, bundle / "Contents/Resources");
  EXPECT_EQ(ProfileRepository<GrainProfileList>(bundle.path()).find(1).value()->default_id, "photo_medium");
  EXPECT_EQ(ProfileRepository<GrainProfileList>(bundle.path()).find(0).value()->default_id, "fine_35mm");
  // Unlike the temporaries above, which last to the end of their statement, this repository has a
  // name so that it outlives the list used in the lines below.
  const ProfileRepository<FilmDamageProfileList> damage_repository(bundle.path());
  auto damage = damage_repository.find(-1);
  ASSERT_TRUE(damage);
  const FilmDamage& archive = (*damage)->find("archive")->profile;
  // Compares the two presets with each other instead of with fixed amounts, so they can be retuned
  // as long as "archive" stays more damaged than "clean".
  EXPECT_GT(archive.get_damage_types().at(0).amount.value, (*damage)->find("clean")->profile.get_damage_types().at(0).amount.value);
}

/// The repository holds a shipped list's presets exactly as its file gives them: every value
/// they carry is within the range its field declares, so they render as they always have.
template <typename List>
void expect_held_as_read(const std::string& bundle, int mode, const std::string& file) {
  SCOPED_TRACE(file);
  std::ifstream stream(kResources + "/profiles/" + file);
  List read;
  ASSERT_FALSE(read_profile_list(stream, read));
  const ProfileRepository<List> repository(bundle);
  const auto held = repository.find(mode);
  ASSERT_TRUE(held);
  // Must stop here on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ((*held)->profiles.size(), read.profiles.size());
  for (std::size_t i = 0; i < read.profiles.size(); ++i)
    EXPECT_EQ(record_json((*held)->profiles[i].profile), record_json(read.profiles[i].profile)) << read.profiles[i].id;
}

TEST(BundlePresets, AreHeldAsTheirFilesGiveThem) {
  lumivane::test::TempFolder bundle;
  std::filesystem::create_directories(bundle / "Contents");
  std::filesystem::create_directory_symlink(kResources, bundle / "Contents/Resources");
  // The mode has to lead the repository to the very file named beside it: -1 selects the
  // mode-independent list, while the photo grain list is reached only through mode 1.
  expect_held_as_read<BloomProfileList>(bundle.path(), -1, "bloom/index_film.json");
  expect_held_as_read<FilmBreathProfileList>(bundle.path(), -1, "film_breath/index_film.json");
  expect_held_as_read<FilmDamageProfileList>(bundle.path(), -1, "damage/index_dirt.json");
  expect_held_as_read<GateWeaveProfileList>(bundle.path(), -1, "gate_weave/index_film.json");
  expect_held_as_read<GrainProfileList>(bundle.path(), -1, "grain/index_film.json");
  expect_held_as_read<GrainProfileList>(bundle.path(), 1, "grain/index_photo_film.json");
  expect_held_as_read<HalationProfileList>(bundle.path(), -1, "halation/index_film.json");
}

}  // namespace
