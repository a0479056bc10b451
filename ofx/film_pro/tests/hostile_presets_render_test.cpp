// Shipped presets holding values no parameter allows (1e308, the infinities, NaN; integer
// members at the ends of the int range), in a copy of the Selvanta bundle: chosen in each tool
// that offers presets, every frame renders finite and keeps its picture, whether the values stand
// in the fields the tool's parameters show, in the numbers no parameter shows or in the sliders'
// limits, as each value reaches the tool within the range its field declares.
#include "plugin_host.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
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
  // Slider members no parameter shows, as "<member>/<member>" below the record.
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
  std::optional<std::int64_t> integer;  // an integer member's value; none keeps the member's own
};

const Hostile kHostile[] = {
    {"huge", "1e308", std::numeric_limits<std::int32_t>::max()},
    {"infinity", "Infinity", std::numeric_limits<std::int32_t>::max()},
    {"minus-infinity", "-Infinity", std::numeric_limits<std::int32_t>::min()},
    {"nan", "NaN", std::nullopt},
};

// Where a preset holds the hostile value: in the numbers a parameter shows (every slider value,
// "upper_value" of the bloom thresholds and every "period", but the unshown sliders), in the
// numbers no parameter shows (plain numbers and the unshown sliders' values), or in the limits
// ("min", "max") of every slider.
enum class Scope { shown, unshown, limits };

const Scope kScopes[] = {Scope::shown, Scope::unshown, Scope::limits};

std::string preset_id(Scope scope, const Hostile& h) {
  static const char* const kWords[] = {"shown-", "unshown-", "limits-"};
  return kWords[static_cast<int>(scope)] + std::string(h.id);
}

Scope scope_of(const std::string& key, bool shown_slider) {
  if (key == "min" || key == "max") return Scope::limits;
  const bool shown = key == "period" || (shown_slider && (key == "value" || key == "upper_value"));
  return shown ? Scope::shown : Scope::unshown;
}

// Stands for the hostile texts while the file is built as JSON, which has none of them.
constexpr double kStandIn = 7777.5;
constexpr const char* kStandInText = "7777.5";

void make_hostile(json& node, const Tool& tool, Scope scope, const Hostile& h, const std::string& path = {}) {
  if (node.is_array()) {
    for (json& item : node) make_hostile(item, tool, scope, h, path);
    return;
  }
  const bool shown_slider = !tool.unshown.count(path);
  for (auto& [key, value] : node.items()) {
    if (value.is_structured()) {
      make_hostile(value, tool, scope, h, path.empty() ? key : path + "/" + key);
      continue;
    }
    if (!value.is_number() || key == "cereal_class_version" || scope_of(key, shown_slider) != scope) continue;
    if (!value.is_number_integer()) {
      value = kStandIn;
    } else if (h.integer) {
      value = *h.integer;
    }
  }
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// The tool's index file with one more preset per scope and hostile value, made from its last
// preset (for film damage the one with the most damage, whose patches cover much of a small frame).
void add_hostile_presets(const fs::path& bundle, const Tool& tool) {
  const fs::path path =
      bundle / "Contents/Resources/profiles" / tool.folder / (std::string("index_") + tool.group + ".json");
  json index = json::parse(std::ifstream(path));
  json& presets = index.at(tool.group).at("profiles");
  json base = presets.back();
  base.erase("cereal_class_version");
  std::vector<std::string> written;
  for (const Scope scope : kScopes)
    for (const Hostile& h : kHostile) {
      json preset = base;
      preset["id"] = preset["name"] = preset_id(scope, h);
      make_hostile(preset["profile"], tool, scope, h);
      std::string text = preset.dump(1);
      replace_all(text, kStandInText, h.number);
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
  for (const Scope scope : kScopes) {
    for (const Hostile& h : kHostile) {
      const std::string id = preset_id(scope, h);
      SCOPED_TRACE(id);
      // The file was read whole: the preset is offered.
      ASSERT_NE(std::find(offered.begin(), offered.end(), id), offered.end());
      ASSERT_FALSE(instance_->set_param(tool.selector, id));
      const FrameBuffer out = lumivane::ofx::testing::render(*instance_, source_);
      ASSERT_EQ(out.bytes.size(), source_.bytes.size());
      const auto* values = reinterpret_cast<const float*>(out.bytes.data());
      const auto* given = reinterpret_cast<const float*>(source_.bytes.data());
      float low = std::numeric_limits<float>::max();
      float high = std::numeric_limits<float>::lowest();
      int lit = 0;
      int blackened = 0;
      for (std::size_t i = 0; i < out.bytes.size() / sizeof(float); i += 4) {
        for (std::size_t c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(values[i + c])) << "value " << i + c;
        const float brightest = std::max({values[i], values[i + 1], values[i + 2]});
        low = std::min({low, values[i], values[i + 1], values[i + 2]});
        high = std::max(high, brightest);
        if (std::max({given[i], given[i + 1], given[i + 2]}) < 0.05f) continue;
        ++lit;
        if (brightest < 1e-4f) ++blackened;
      }
      // A chart from black to highlights: a frame of one value (all black) lost its picture, and
      // so did one whose lit texels came out black.
      EXPECT_GT(high - low, 0.2f);
      EXPECT_LT(blackened, lit / 8) << "of " << lit << " lit texels";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, HostilePresets, ::testing::ValuesIn(kTools),
                         [](const auto& info) { return std::string(info.param.folder); });

}  // namespace
