/*
 * Checks the JSON form of a State: member order, number formatting, class versions, and which
 * fields are written or left out. The tests serialize a State to text through write_state, then
 * either search the raw text, where spelling matters, or parse it again and compare values.
 * Parsing uses ordered_json because it keeps members in the order of the text; a plain json object
 * would sort them and hide a changed order. The default State is also compared, member by member,
 * with a golden file read from the test data folder.
 */
#include "lumivane/state/serialization.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace lumivane {
namespace {

using Json = nlohmann::ordered_json;

// The State written as the preset writer writes it: the root object with the member "state".
std::string write_state(const State& state) {
  std::ostringstream out;
  {
    // The archive writes the closing brace of the root object in its destructor, so it has to go
    // out of scope before the text is taken from the stream. Without the inner block the result
    // would be cut short and would not parse.
    cereal::JSONOutputArchive archive(out, cereal::JSONOutputArchive::Options::Default());
    archive(cereal::make_nvp("state", state));
  }
  return out.str();
}

// The environment variable takes precedence over the folder compiled in. A file that cannot be
// opened gives an empty string and no error, so the caller has to check for that. Binary mode
// keeps the line endings as they are on disk.
std::string read_test_data(const std::string& name) {
  const char* folder = std::getenv("LUMIVANE_TEST_DATA");
  if (folder == nullptr) folder = LUMIVANE_STATE_TEST_DATA;
  std::ifstream file(std::string(folder) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Same structure and member order; numbers of the same kind. The golden file gives floats as the
// decimals of the settings; the writer must give the 32-bit float widened to double, whose digits
// may differ from the decimal in the last places.
void expect_same_document(const Json& expected, const Json& actual, const std::string& path) {
  // type_name gives "number" for integers and floats alike, so the kind of number is checked
  // further down. A failed ASSERT leaves just this call; the callers up the recursion go on with
  // their next member.
  ASSERT_EQ(expected.type_name(), std::string(actual.type_name())) << path;
  if (expected.is_object()) {
    std::vector<std::string> expected_keys, actual_keys;
    for (const auto& item : expected.items()) expected_keys.push_back(item.key());
    for (const auto& item : actual.items()) actual_keys.push_back(item.key());
    // Comparing the key lists as vectors catches a missing, extra or moved member. It also has to
    // pass before the loop below, because a const object must not be indexed with a key it lacks.
    ASSERT_EQ(expected_keys, actual_keys) << path;
    for (const auto& item : expected.items())
      expect_same_document(item.value(), actual[item.key()], path + "/" + item.key());
  } else if (expected.is_array()) {
    ASSERT_EQ(expected.size(), actual.size()) << path;
    for (std::size_t i = 0; i < expected.size(); ++i)
      expect_same_document(expected[i], actual[i], path + "/" + std::to_string(i));
  } else if (expected.is_number_float()) {
    // A float of 4 written as "4" would parse as an integer and be caught here; it has to appear
    // as "4.0".
    ASSERT_TRUE(actual.is_number_float()) << path << " is written without a fraction";
    const double written = actual.get<double>();
    // Both sides are narrowed before comparing: 0.8 in the golden file and 0.800000011920929 in
    // the output become the same float. The next check then rejects an output of plain 0.8,
    // because that double changes when it goes through a float and back.
    EXPECT_EQ(static_cast<float>(written), static_cast<float>(expected.get<double>())) << path;
    EXPECT_EQ(written, static_cast<double>(static_cast<float>(written))) << path << " is not a widened float";
  } else {
    EXPECT_EQ(expected, actual) << path;
    // Numbers of different signedness compare equal by value, so the kind needs a check of its
    // own.
    EXPECT_EQ(expected.is_number_unsigned(), actual.is_number_unsigned()) << path;
  }
}

TEST(StateJson, DefaultStateMatchesTheGoldenDocument) {
  const std::string golden = read_test_data("default_state.json");
  ASSERT_FALSE(golden.empty()) << "default_state.json not found";
  const std::string written = write_state(default_state());
  expect_same_document(Json::parse(golden), Json::parse(written), "");

  // The document opens with the version and switch of the State, in the pretty form of the writer.
  EXPECT_EQ(written.rfind("{\n    \"state\": {\n        \"cereal_class_version\": 7,\n        \"enabled\": true,\n"
                          "        \"input\": {\n            \"cereal_class_version\": 8,\n",
                          0),
            0u);
  // Holds because write_state closes the archive first, and it also rules out a newline after the
  // last brace.
  EXPECT_EQ(written.back(), '}');
}

// Every versioned type writes its version once, in the first object of its type; this lists
// where each one must appear in a default State.
TEST(StateJson, ClassVersionsAreWrittenOnceWhereTheTypeFirstAppears) {
  // Keys are paths below "state", with the empty path for the State itself and a number for an
  // array element. Only element 0 of damage_types is listed, so a version in a later element would
  // fail the test.
  const std::map<std::string, unsigned> expected = {
      {"", 7},
      {"/input", 8},
      {"/input/camera", 2},
      {"/input/camera/exposure", 0},
      {"/input/ca_reduction", 1},
      {"/input/wb", 1},
      {"/input/developer", 2},
      {"/film", 3},
      {"/expand", 2},
      {"/expand/blacks", 1},
      {"/print_options", 5},
      {"/print_options/color_head", 2},
      {"/print_options/color_head/blending", 0},
      {"/print_options/toning", 2},
      {"/grain_options", 5},
      {"/bloom_options", 2},
      {"/halation_options", 3},
      {"/vignette_options", 2},
      {"/film_breath", 2},
      {"/film_breath/exposure", 0},
      {"/gate_weave", 2},
      {"/output", 4},
      {"/output/false_colors", 3},
      {"/output/clipping_colors", 1},
      {"/export_options", 4},
      {"/film_compression", 1},
      {"/film_damage", 3},
      {"/film_damage/damage_types/0", 2},
      {"/overscan", 2},
  };
  std::map<std::string, unsigned> found;
  // The lambda calls itself through the std::function, which is why it is captured by reference
  // and given a full type, not auto.
  std::function<void(const Json&, const std::string&)> walk = [&](const Json& node, const std::string& path) {
    if (node.is_object()) {
      for (const auto& item : node.items()) {
        if (item.key() == "cereal_class_version") {
          EXPECT_EQ(item.value(), node.begin().value()) << path << ": the version is not the first member";
          found[path] = item.value().get<unsigned>();
        } else {
          walk(item.value(), path + "/" + item.key());
        }
      }
    } else if (node.is_array()) {
      for (std::size_t i = 0; i < node.size(); ++i) walk(node[i], path + "/" + std::to_string(i));
    }
  };
  walk(Json::parse(write_state(default_state()))["state"], "");
  // Comparing whole maps reports versions that are missing as well as ones that turn up in an
  // unexpected place.
  EXPECT_EQ(found, expected);
}

TEST(StateJson, FloatsAreWrittenAsWidenedDoubles) {
  State state;
  state.print_options.exposure = 0.8f;
  const std::string written = write_state(state);
  // The nearest float to 0.8 is slightly larger, and its widened digits are what must be printed.
  // The comma in the pattern makes sure that no further digits follow.
  EXPECT_NE(written.find("\"exposure\": 0.800000011920929,"), std::string::npos);
  EXPECT_NE(written.find("\"print_density\": 4.0,"), std::string::npos);
}

TEST(StateJson, WrittenValuesFollowTheState) {
  State state;
  state.input.space.type = LMVN_Camera;
  state.input.space.id = "camera";
  state.input.space.expandable = 1;
  state.input.space.transform_lut.is_identity = 0;
  state.film.profile.set_id("vision", "LUTs/film/1.mlut");
  state.film.profile.set_storage_dir_path("/user/");
  state.film.profile.set_cache_dir_path("/user/LUTs/film/cache");
  state.film.profile.is_exist = true;
  state.vignette_options.position.coord = {0.5f, -0.25f};
  // The feather and blur changes must leave no trace in the output: the checks below expect
  // neither member, even with values set.
  state.vignette_options.feather.value = 3;
  state.blur.enabled = true;
  state.export_options.enabled.overscan = true;
  state.film_damage.set_damage_types({});

  const std::string written = write_state(state);
  EXPECT_NE(written.find("\"damage_types\": [],\n"), std::string::npos);
  const Json s = Json::parse(written)["state"];
  // The dots are part of the key; "space.type" is one flat member of "input", not a nested object.
  EXPECT_EQ(s["input"]["space.type"], 30);
  EXPECT_EQ(s["input"]["space.id"], "camera");
  EXPECT_EQ(s["input"]["space.expandable"], true);
  EXPECT_EQ(s["input"]["space.transform_lut.is_identity"], false);
  const Json& profile = s["film"]["profile"];
  // The hashes use the full 64 bits and are read as unsigned integers; a double would lose the low
  // digits of values above 2^53.
  EXPECT_EQ(profile["id_hash"].get<std::uint64_t>(), fnv1a_64("vision"));
  EXPECT_EQ(profile["path_hash"].get<std::uint64_t>(), fnv1a_64("LUTs/film/1.mlut"));
  EXPECT_EQ(profile["storage_dir_hash"].get<std::uint64_t>(), fnv1a_64("/user/"));
  EXPECT_EQ(profile["cache_dir_hash"].get<std::uint64_t>(), fnv1a_64("/user/LUTs/film/cache"));
  EXPECT_EQ(profile["is_exist"], true);
  // The pair gets cereal's automatic names for unnamed values. Both numbers are exact in binary,
  // so they can be compared without narrowing.
  EXPECT_EQ(s["vignette_options"]["position"]["coord"], Json::parse(R"({"value0": 0.5, "value1": -0.25})"));
  EXPECT_FALSE(s["vignette_options"].contains("feather"));
  EXPECT_FALSE(s.contains("blur"));
  EXPECT_FALSE(s.contains("color_checker"));
  EXPECT_EQ(s["export_options"].back(), true);
  EXPECT_TRUE(s["film_damage"]["damage_types"].is_array());
  EXPECT_TRUE(s["film_damage"]["damage_types"].empty());
}

}  // namespace
}  // namespace lumivane
