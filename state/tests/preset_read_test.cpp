// Reading the tool records that preset files carry.
#include "lumivane/state/serialization.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace lumivane::states {
namespace {

// Parses the text and reads its profile member over the record passed in. Members the reader skips
// keep the values they had before the call, which the version 1 damage test relies on.
template <typename Record>
void read_record(const std::string& json, Record& record) {
  std::istringstream in(json);
  cereal::JSONInputArchive archive(in);
  archive(cereal::make_nvp("profile", record));
}

template <typename Record>
std::string write_record(const Record& record) {
  std::ostringstream out;
  {
    // The archive writes the closing brace in its destructor, so this scope must end before the
    // text is taken.
    cereal::JSONOutputArchive archive(out);
    archive(cereal::make_nvp("profile", record));
  }
  return out.str();
}

// Leaves out reference_width and the random flags, so those show what the entry held before
// reading.
constexpr const char* kPatch = R"({"cereal_class_version": 2, "enabled": false, "id": "dust", "name": "Fine dust",
  "amount": {"value": 9, "min": 0, "max": 128}, "opacity": {"value": 50, "min": 0, "max": 100},
  "scale": {"value": 10, "min": 0, "max": 100}, "size_balance": {"value": 5, "min": 0, "max": 100},
  "negative_balance": {"value": 1, "min": 0, "max": 100}, "chromaticity": {"value": 2, "min": 0, "max": 100}})";

// Builds a damage record around the given pieces. types holds comma-separated objects without the
// brackets; extra follows the closing bracket, so it must be empty or begin with a comma.
std::string damage_json(int version, const std::string& extra, const std::string& types) {
  return R"({"profile": {"cereal_class_version": )" + std::to_string(version) +
         R"(, "enabled": true, "opacity": {"value": 10, "min": 0, "max": 100},
    "chromaticity": {"value": 20, "min": 0, "max": 100}, "total_amount": {"value": 5, "min": -50, "max": 50},
    "period": 2, "length": 48, "damage_types": [)" +
         types + "]" + extra + "}}";
}

TEST(PresetRead, GrainKeepsOnlyTheSliderPositionsOfItsRanges) {
  Grain grain;
  grain.cluster_size = 9;   // not in an older file: returns to its default
  // The JSON has no include member, yet the flag must come back true: reading resets it.
  grain.include = false;
  read_record(R"({"profile": {"cereal_class_version": 1, "scale": {"value": 0.5, "min": 0, "max": 10},
    "enabled": false, "canvas_size": {"width": 100, "height": 50}, "amount": {"value": 1, "min": 0, "max": 10},
    "shadows": {"value": 2, "min": 0, "max": 10}, "midtones": {"value": 3, "min": 0, "max": 10},
    "highlights": {"value": 4, "min": 0, "max": 10}, "color": {"value": 5, "min": 0, "max": 10},
    "cluster_size": 2, "rotation": 3, "is_colored": false, "is_clustered": false,
    "resolution_factor": {"value": 1, "min": 0, "max": 1}, "type": 1}})",
              grain);
  const Grain defaults;
  // The file gives scale the limits 0 and 10. Only the position 0.5 is taken; limits and output
  // range stay those of a default Grain.
  EXPECT_EQ(grain.scale.value, 0.5f);
  EXPECT_EQ(grain.scale.min, defaults.scale.min);
  EXPECT_EQ(grain.scale.max, defaults.scale.max);
  EXPECT_EQ(grain.scale.out_max, defaults.scale.out_max);
  EXPECT_TRUE(grain.include);
  EXPECT_FALSE(grain.enabled);
  EXPECT_EQ(grain.canvas_size.width, 100.0f);
  EXPECT_EQ(grain.amount.max, 10.0f);  // bounded values are read whole
  EXPECT_EQ(grain.cluster_size, 2.0f);
  // Version 1 has no resolution or type members, whatever the file holds.
  EXPECT_EQ(grain.resolution_factor.value, 75.0f);
  EXPECT_EQ(grain.type, 0);

  // Version 3 does read the resolution and type members. The position 40 lies outside the file's
  // own range of 0 to 1 and is still taken, since those limits are dropped.
  read_record(R"({"profile": {"cereal_class_version": 3, "scale": {"value": 2, "min": 0, "max": 1},
    "enabled": true, "canvas_size": {"width": 1, "height": 1}, "amount": {"value": 1, "min": 0, "max": 10},
    "shadows": {"value": 2, "min": 0, "max": 10}, "midtones": {"value": 3, "min": 0, "max": 10},
    "highlights": {"value": 4, "min": 0, "max": 10}, "color": {"value": 5, "min": 0, "max": 10},
    "cluster_size": 2, "rotation": 3, "is_colored": false, "is_clustered": false,
    "resolution_factor": {"value": 40, "min": 0, "max": 1}, "resolution_type": 2, "type": 1}})",
              grain);
  EXPECT_EQ(grain.resolution_factor.value, 40.0f);
  // This range runs backwards, from 100 down to 0, and the file's 0 and 1 must not replace it.
  EXPECT_EQ(grain.resolution_factor.min, 100.0f);
  EXPECT_EQ(grain.resolution_factor.max, 0.0f);
  EXPECT_EQ(grain.resolution_type, 2);
  EXPECT_EQ(grain.type, 1);
}

TEST(PresetRead, FilmDamageReadsKindsOverItsOwnList) {
  FilmDamage damage;
  read_record(damage_json(3, R"(, "amount_jitter": false, "freeze": true, "period_jitter": true)", kPatch), damage);
  EXPECT_TRUE(damage.enabled);
  EXPECT_EQ(damage.period, 2);
  EXPECT_EQ(damage.length, 48);
  EXPECT_EQ(damage.total_amount.out_max, 1.5f);  // output ranges are not in files
  EXPECT_FALSE(damage.amount_jitter);
  EXPECT_TRUE(damage.freeze);
  EXPECT_TRUE(damage.period_jitter);
  const auto types = damage.get_damage_types();
  // One kind in the file shrinks the list from the built-in three to one.
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].name, "Fine dust");
  EXPECT_FALSE(types[0].enabled);
  EXPECT_EQ(types[0].amount.value, 9.0f);
  EXPECT_EQ(types[0].negative_balance.value, 1.0f);
  // Absent from the JSON, so it comes from the dust entry already at that position.
  EXPECT_EQ(types[0].reference_width, 3840u);

  // More kinds than the built-in list: the extra entries start from a default record.
  FilmDamage longer;
  // Holds two kinds, not four; joining it to itself below gives dust, hairs, dust, hairs. The
  // second object can do without a class version because cereal reads the version once per type in
  // an archive.
  const std::string four = std::string(kPatch) + "," + R"({"enabled": true, "id": "hairs", "name": "H",
    "amount": {"value": 1, "min": 0, "max": 1}, "opacity": {"value": 1, "min": 0, "max": 1},
    "scale": {"value": 1, "min": 0, "max": 1}, "size_balance": {"value": 1, "min": 0, "max": 1},
    "negative_balance": {"value": 1, "min": 0, "max": 1}, "chromaticity": {"value": 1, "min": 0, "max": 1}})";
  read_record(damage_json(3, R"(, "amount_jitter": true, "freeze": false)", four + "," + four), longer);
  const auto read = longer.get_damage_types();
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[1].id, "hairs");
  // Position 2 held scratches: the file replaces the id, while members it lacks keep the scratches
  // values.
  EXPECT_EQ(read[2].id, "dust");
  EXPECT_FALSE(read[2].random_warp);  // read over the scratches entry, whose flags it keeps
  EXPECT_EQ(read[2].scale.out_max, 1.0f);
  EXPECT_EQ(read[3].id, "hairs");
  // Position 3 has no built-in entry, and a default PatchState has this flag on.
  EXPECT_TRUE(read[3].random_angle);
}

TEST(PresetRead, FilmDamageVersionsAndOptionalPeriodJitter) {
  FilmDamage damage;
  // Set to the opposite of what the file says, as freeze is, so an accidental read of either
  // member would show.
  damage.amount_jitter = true;
  damage.freeze = false;
  read_record(damage_json(1, R"(, "amount_jitter": false, "freeze": true)", ""), damage);
  EXPECT_TRUE(damage.amount_jitter);
  EXPECT_FALSE(damage.freeze);
  EXPECT_FALSE(damage.period_jitter);  // missing: off
  // An empty array clears the list and does not bring back the built-in kinds.
  EXPECT_TRUE(damage.get_damage_types().empty());

  FilmDamage wrong_kind;
  // Optional covers a missing member only: a number where a boolean belongs is still an error.
  EXPECT_THROW(read_record(damage_json(3, R"(, "amount_jitter": false, "freeze": true, "period_jitter": 1)", ""),
                           wrong_kind),
               cereal::Exception);
}

TEST(PresetRead, HalationReadsSmoothnessFromVersionTwo) {
  // Shared by both reads and holding smoothness 10 in each, so the version number is the only
  // difference.
  const std::string body = R"("enabled": true, "basic_size": 720, "mask_view": {"mode": true, "level": 0.5},
    "exposure": {"threshold": {"value": 1, "min": 0, "max": 100}, "low": {"value": 2, "min": 0, "max": 100},
                 "high": {"value": 3, "min": 0, "max": 100}},
    "local_diffusion": {"value": 4, "min": 0, "max": 100}, "hue": {"value": 5, "min": 0, "max": 100},
    "power": {"value": 6, "min": 0, "max": 100}, "blue_compensation": {"value": 7, "min": 0, "max": 100},
    "global_diffusion": {"value": 8, "min": 0, "max": 100}, "opacity": {"value": 9, "min": 0, "max": 100},
    "smoothness": {"value": 10, "min": 0, "max": 100})";
  Halation old;
  read_record(R"({"profile": {"cereal_class_version": 1, )" + body + "}}", old);
  // Version 1 leaves the default 0 in place although the text says 10.
  EXPECT_EQ(old.smoothness.value, 0.0f);
  EXPECT_EQ(old.exposure.high.value, 3.0f);
  EXPECT_TRUE(old.mask_view.mode);
  Halation current;
  read_record(R"({"profile": {"cereal_class_version": 2, )" + body + "}}", current);
  EXPECT_EQ(current.smoothness.value, 10.0f);
}

TEST(PresetRead, WrittenRecordsReadBack) {
  Bloom bloom;
  bloom.enabled = true;
  bloom.edges_mask.edge_width = 7;
  bloom.bloom.thresholds.upper_value = 60;
  bloom.bloom.inverse_mask.edge_radius = 12;
  // A separate record receives the values, so nothing left from the written one can satisfy the
  // checks.
  Bloom bloom_read;
  read_record(write_record(bloom), bloom_read);
  EXPECT_TRUE(bloom_read.enabled);
  EXPECT_EQ(bloom_read.edges_mask.edge_width, 7.0f);
  EXPECT_EQ(bloom_read.bloom.thresholds.upper_value, 60.0f);
  EXPECT_EQ(bloom_read.bloom.inverse_mask.edge_radius, 12.0f);

  FilmBreath breath;
  breath.color.impact.value = 33;
  breath.period = 5;
  FilmBreath breath_read;
  read_record(write_record(breath), breath_read);
  EXPECT_EQ(breath_read.color.impact.value, 33.0f);
  EXPECT_EQ(breath_read.color.impact.out_max, 5.0f);
  EXPECT_EQ(breath_read.period, 5);

  GateWeave weave;
  weave.rotate.impact.value = 1;
  weave.angle = 0.5f;
  weave.auto_zoom = false;
  GateWeave weave_read;
  read_record(write_record(weave), weave_read);
  EXPECT_EQ(weave_read.rotate.impact.value, 1.0f);
  EXPECT_EQ(weave_read.angle, 0.5f);
  EXPECT_FALSE(weave_read.auto_zoom);
}

TEST(PresetRead, MalformedRecordsAreArchiveErrors) {
  // 3000000000 exceeds 2147483647, the largest 32-bit signed integer, and 2.5 must be refused, not
  // rounded. The last case has no class version, which is an error and not read as version 0.
  const struct {
    const char* what;
    std::string json;
  } cases[] = {
      {"missing member", R"({"profile": {"cereal_class_version": 2, "enabled": true}})"},
      {"period not an integer",
       R"({"profile": {"cereal_class_version": 2, "enabled": true, "period": 2.5, "length": 24})"},
      {"period out of range",
       R"({"profile": {"cereal_class_version": 2, "enabled": true, "period": 3000000000, "length": 24})"},
      {"flag not a boolean", R"({"profile": {"cereal_class_version": 2, "enabled": 1, "period": 2, "length": 24})"},
      {"no class version", R"({"profile": {"enabled": true, "period": 2, "length": 24}})"},
  };
  for (const auto& c : cases) {
    // New for each case, because a read that throws may leave the record partly filled.
    FilmBreath breath;
    EXPECT_THROW(read_record(c.json, breath), cereal::Exception) << c.what;
  }
}

}  // namespace
}  // namespace lumivane::states
