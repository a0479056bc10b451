// Shipped presets holding values no parameter allows (1e308, the infinities, NaN; integer
// members at the ends of the int range), in a copy of the Selvanta bundle: chosen in each tool
// that offers presets, every frame renders finite and keeps its picture, as the values reach the
// tool within the ranges of the parameters that show them.
#include "plugin_host.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lumivane::ofx_host;
using lumivane::ofx::testing::environment;
using lumivane::ofx::testing::PluginHost;
using nlohmann::json;

struct Tool {
  const char* folder;  // under Contents/Resources/profiles, with its index file "index_<group>.json"
  const char* group;
  const char* enabled;
  const char* selector;
  // Members no parameter shows, as "<member>/<member>" below the record; they keep their values.
  std::set<std::string> unshown;
};

const Tool kTools[] = {
    {"bloom", "film", "bloomCorrectionEnabled", "bloomProfileSelector", {}},
    {"film_breath", "film", "filmBreathEnabled", "filmBreathProfileSelector", {}},
    {"damage", "dirt", "filmDamageEnabled", "filmDamageGlobalPresetSelector",
     {"damage_types/opacity", "damage_types/chromaticity"}},
    {"gate_weave", "film", "gateWeaveEnabled", "gateWeaveProfileSelector", {}},
    {"grain", "film", "grainEnabled", "grainProfileSelector", {}},
    {"halation", "film", "halationEnabled", "halationProfileSelector", {"exposure/threshold"}},
};

struct Hostile {
  const char* id;
  const char* number;  // as the preset file writes it
  const char* integer;  // an integer member's value; null keeps the member's own
};

const Hostile kHostile[] = {
    {"huge", "1e308", "2147483647"},
    {"infinity", "Infinity", "2147483647"},
    {"minus-infinity", "-Infinity", "-2147483648"},
    {"nan", "NaN", nullptr},
};

// Stands for the hostile texts while the file is built as JSON, which has none of them.
constexpr double kStandIn = 7777.5;
constexpr const char* kStandInText = "7777.5";
constexpr std::int64_t kIntegerStandIn = 777777;
constexpr const char* kIntegerStandInText = "777777";

// Every slider value of a record ("value", and "upper_value" of the bloom thresholds) and every
// "period" becomes a stand-in, except the members no parameter shows.
void make_hostile(json& node, const Tool& tool, const std::string& path = {}) {
  if (node.is_array()) {
    for (json& item : node) make_hostile(item, tool, path);
    return;
  }
  if (!node.is_object()) return;
  if (tool.unshown.count(path)) return;
  for (auto& [key, value] : node.items()) {
    if ((key == "value" || key == "upper_value") && value.is_number()) {
      value = kStandIn;
    } else if (key == "period" && value.is_number_integer()) {
      value = kIntegerStandIn;
    } else {
      make_hostile(value, tool, path.empty() ? key : path + "/" + key);
    }
  }
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// The tool's index file with one more preset per hostile value, made from its first preset.
void add_hostile_presets(const fs::path& bundle, const Tool& tool) {
  const fs::path path =
      bundle / "Contents/Resources/profiles" / tool.folder / (std::string("index_") + tool.group + ".json");
  json index = json::parse(std::ifstream(path));
  json& presets = index.at(tool.group).at("profiles");
  json base = presets.front();
  base.erase("cereal_class_version");
  const std::string own_period = std::to_string(base.at("profile").value("period", 1));
  std::vector<std::string> written;
  for (const Hostile& h : kHostile) {
    json preset = base;
    preset["id"] = preset["name"] = h.id;
    make_hostile(preset["profile"], tool);
    std::string text = preset.dump(1);
    replace_all(text, kStandInText, h.number);
    replace_all(text, kIntegerStandInText, h.integer ? h.integer : own_period);
    written.push_back(std::move(text));
    presets.push_back("hostile preset " + std::to_string(written.size()));
  }
  // JSON has no text for the hostile numbers: each preset takes the place of its marker.
  std::string text = index.dump(1);
  for (std::size_t i = 0; i < written.size(); ++i)
    replace_all(text, "\"hostile preset " + std::to_string(i + 1) + "\"", written[i]);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class HostilePresets : public ::testing::TestWithParam<Tool> {
 protected:
  static void SetUpTestSuite() {
    bundle_ = fs::temp_directory_path() / ("lumivane-hostile-presets-" + std::to_string(::getpid())) / "Selvanta.ofx.bundle";
    fs::remove_all(bundle_.parent_path());
    fs::create_directories(bundle_.parent_path());
    // A copy, not a link: the plug-in finds its presets beside the module it was loaded from.
    fs::copy(environment("LUMIVANE_SELVANTA_BUNDLE"), bundle_, fs::copy_options::recursive);
    for (const Tool& tool : kTools) add_hostile_presets(bundle_, tool);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(bundle_.parent_path(), ignored);
  }

  void SetUp() override {
    ASSERT_TRUE(selvanta_.load_bundle(bundle_.string()));
    ASSERT_TRUE(selvanta_.create(instance_));
    // From black to highlights above 1.
    source_.allocate(16, 12, 4, true);
    for (int y = 0; y < source_.height; ++y)
      for (int x = 0; x < source_.width; ++x) {
        float* p = source_.pixel(x, y);
        p[0] = 0.07f * x, p[1] = 0.09f * y, p[2] = (x + y) % 3 * 0.6f, p[3] = 1.0f;
      }
  }

  static inline fs::path bundle_;
  PluginHost selvanta_;
  std::unique_ptr<Instance> instance_;
  FrameBuffer source_;
};

TEST_P(HostilePresets, RenderFiniteFramesThatKeepTheirPicture) {
  const Tool& tool = GetParam();
  ASSERT_FALSE(instance_->set_param(tool.enabled, "true"));
  const Param* selector = instance_->effect().params.find(tool.selector);
  ASSERT_NE(selector, nullptr);
  const std::vector<std::string> offered = selector->props.get_strings(kOfxParamPropChoiceEnum);
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.id);
    // The file was read whole: the preset is offered.
    ASSERT_NE(std::find(offered.begin(), offered.end(), h.id), offered.end());
    ASSERT_FALSE(instance_->set_param(tool.selector, h.id));
    const FrameBuffer out = lumivane::ofx::testing::render(*instance_, source_);
    const auto* values = reinterpret_cast<const float*>(out.bytes.data());
    const std::size_t count = out.bytes.size() / sizeof(float);
    ASSERT_GT(count, 0u);
    float low = std::numeric_limits<float>::max();
    float high = std::numeric_limits<float>::lowest();
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_TRUE(std::isfinite(values[i])) << "value " << i;
      if (i % 4 == 3) continue;  // alpha
      low = std::min(low, values[i]);
      high = std::max(high, values[i]);
    }
    // A chart from black to highlights: a frame of one value (all black) lost its picture.
    EXPECT_GT(high - low, 0.2f);
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, HostilePresets, ::testing::ValuesIn(kTools),
                         [](const auto& info) { return std::string(info.param.folder); });

}  // namespace
