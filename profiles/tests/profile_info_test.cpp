/*
 * Pins down how profile records are read from JSON and written back, for the film and print record
 * and for the camera record with its vendor and model. The film tests start from one minimal
 * object, change a single member and look at the value or the kind of exception that results. The
 * two records differ in strictness: the film one throws on missing members or a non-object, while
 * the camera one falls back to defaults. Round trips then show that what to_json writes is enough
 * to rebuild an equal value.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <stdexcept>

#include "lumivane/profiles/profile_info.hpp"

namespace {

using lumivane::common::profile::ProfileInfo;
using nlohmann::json;

// Returned by value, so a test can erase or overwrite members without affecting another. It holds
// just the members the film record cannot do without; adding an optional one here would weaken the
// defaults test below.
json required_members() {
  return {{"id", "lab:film-50d"}, {"author", "a"}, {"caption", "Film 50D"}, {"maintainer", "m"},
          {"revision", 3},        {"url", "u"},    {"file_size", 10},       {"datetime", 1700000000}};
}

TEST(FilmProfileInfo, RequiredMembersAloneGiveDefaultsForTheRest) {
  const ProfileInfo info(required_members());
  EXPECT_EQ(info.id, "lab:film-50d");
  EXPECT_EQ(info.revision, 3);
  EXPECT_EQ(info.datetime, 1700000000);
  // A missing flag does not simply read as false: an unpublished record still has photo and video
  // enabled, and expand_mode falls back to -1 rather than 0.
  EXPECT_FALSE(info.is_published);
  EXPECT_TRUE(info.is_photo_enabled);
  EXPECT_TRUE(info.is_video_enabled);
  EXPECT_EQ(info.expand_mode, -1);
  EXPECT_EQ(info.expand_impact, 0.0f);
  EXPECT_EQ(info.ISO_index, 0u);
  EXPECT_TRUE(info.local_path.empty());
  EXPECT_EQ(info.download_count, 0u);
  EXPECT_EQ(info.exports, ProfileInfo::Exports{});
}

TEST(FilmProfileInfo, EachRequiredMemberIsRequired) {
  for (const char* key : {"id", "author", "caption", "maintainer", "revision", "url", "file_size", "datetime"}) {
    json j = required_members();
    j.erase(key);
    // A missing member must surface as json::out_of_range, which is a different type from the
    // json::type_error expected for a member of the wrong kind.
    EXPECT_THROW(ProfileInfo{j}, json::out_of_range) << key;
  }
  json j = required_members();
  j.erase("updated_at");
  EXPECT_NO_THROW(ProfileInfo{j});
}

TEST(FilmProfileInfo, WrongKindsAreTypeErrors) {
  // No conversion between kinds is accepted: the number 1 is not true, 5 is not an id, and the
  // string "3" is not a revision.
  for (auto [key, value] : {std::pair<const char*, json>{"is_published", 1}, {"id", 5}, {"revision", "3"}}) {
    json j = required_members();
    j[key] = value;
    EXPECT_THROW(ProfileInfo{j}, json::type_error) << key;
  }
  EXPECT_THROW(ProfileInfo{json::array()}, json::type_error);
}

// A declared size is a whole number of bytes a file can have; any other number makes the record
// unreadable, in the film and print record and in the camera record alike, rather than wrap.
TEST(ProfileInfoFileSize, OnlySizesAFileCanHaveAreRead) {
  // The explicit integer types choose how json stores the number, since signed, unsigned and
  // floating values are held apart; 300 is therefore tried both as a signed integer and as 300.0.
  // The limit lies between 9223372036854775807, which is read, and 9223372036854775808, which is
  // refused. Converted blindly to 64 unsigned bits, -1 would become 18446744073709551615.
  const std::pair<json, std::optional<std::uint64_t>> cases[] = {
      {0, 0u},
      {json(std::uint64_t{9223372036854775807u}), 9223372036854775807u},
      {json(std::int64_t{300}), 300u},
      {300.0, 300u},
      {-1, std::nullopt},
      {-65537, std::nullopt},
      {json(std::numeric_limits<std::int64_t>::min()), std::nullopt},
      {json(std::uint64_t{9223372036854775808u}), std::nullopt},
      {json(std::numeric_limits<std::uint64_t>::max()), std::nullopt},
      {1.5, std::nullopt},
      {-0.5, std::nullopt},
      {1e300, std::nullopt},
  };
  for (const auto& [size, read] : cases) {
    SCOPED_TRACE(size.dump());
    json film = required_members();
    film["file_size"] = size;
    const json camera = {{"id", "cam"}, {"file_size", size}};
    if (read) {
      EXPECT_EQ(ProfileInfo(film).file_size, *read);
      EXPECT_EQ(camera.get<lumivane::camera::ProfileInfo>().file_size, *read);
    } else {
      // This is std::out_of_range, not json::out_of_range. The library's exceptions do not derive
      // from the standard one, so the error for a missing member would not satisfy this check.
      EXPECT_THROW(ProfileInfo{film}, std::out_of_range);
      EXPECT_THROW(camera.get<lumivane::camera::ProfileInfo>(), std::out_of_range);
    }
  }
  // Text is refused for its kind before its value matters, so even a string that spells a valid
  // size gives a type error and not a range error.
  json film = required_members();
  film["file_size"] = "10";
  EXPECT_THROW(ProfileInfo{film}, json::type_error);
}

TEST(FilmProfileInfo, ExportsNeedBothMembers) {
  json j = required_members();
  // Leaving exports out altogether is allowed, but once the object is present both of its members
  // are required.
  j["exports"] = {{"count", 2}};
  EXPECT_THROW(ProfileInfo{j}, json::out_of_range);
  j["exports"] = {{"count", 2}, {"files", 5}};
  EXPECT_EQ(ProfileInfo(j).exports, (ProfileInfo::Exports{2, 5}));
}

TEST(FilmProfileInfo, ToJsonWritesEveryMemberWithItsKind) {
  json j;
  to_json(j, ProfileInfo{});
  // The exact count makes a member added to or dropped from to_json show up here, even if no other
  // check names it.
  EXPECT_EQ(j.size(), 22u);
  EXPECT_EQ(j.at("caption"), "");
  EXPECT_EQ(j.at("expand_mode"), -1);
  // Comparing json numbers ignores how they are stored, so -1 would also equal -1.0; the kind
  // needs a check of its own.
  EXPECT_TRUE(j.at("expand_mode").is_number_integer());
  EXPECT_TRUE(j.at("file_size").is_number_unsigned());
  EXPECT_TRUE(j.at("expand_impact").is_number_float());
  EXPECT_EQ(j.at("exports"), (json{{"count", 0}, {"files", 0}}));
  // MessagePack keeps -1 negative (0xff is the negative fixint) rather than a large unsigned value.
  const std::vector<std::uint8_t> packed = json::to_msgpack(json{{"expand_mode", j.at("expand_mode")}});
  // The value is the last byte of the packed map: one byte for the map, one for the key's length,
  // eleven for the key, then 0xff.
  EXPECT_EQ(packed.back(), 0xff);
}

TEST(FilmProfileInfo, CloneAndRoundTripKeepEveryField) {
  ProfileInfo info(required_members());
  // The values assigned from here on differ from the defaults, so a field that to_json or the
  // constructor skipped would come back as its default and break the equality.
  info.local_path = "/LUTs/film/1.mlut";
  info.is_published = true;
  info.is_photo_enabled = false;
  info.expand_mode = 1;
  info.expand_impact = 0.25f;
  info.ISO_index = 250;
  info.color_type = 2;
  info.film_type = 3;
  info.exports = {4, 5};
  info.updated_at = -7;
  EXPECT_EQ(info.clone(), info);
  json j;
  to_json(j, info);
  EXPECT_EQ(ProfileInfo(json::from_msgpack(json::to_msgpack(j))), info);
}

TEST(CameraProfileInfo, EmptyObjectOrNonObjectGivesDefaults) {
  // Unlike the film record, which throws on an array, the camera record takes a non-object as if
  // it had no members.
  for (const json& j : {json::object(), json::array({1, 2}), json("text")}) {
    lumivane::camera::ProfileInfo info;
    from_json(j, info);
    EXPECT_EQ(info, lumivane::camera::ProfileInfo{});
  }
}

TEST(CameraProfileInfo, RoundTripsAllSeventeenMembers) {
  lumivane::camera::ProfileInfo info;
  info.id = "cam";
  info.vendor_id = "v";
  info.model_id = "m";
  info.format_id = "f";
  info.revision = 9;
  info.is_published = true;
  json j;
  to_json(j, info);
  EXPECT_EQ(j.size(), 17u);
  lumivane::camera::ProfileInfo back;
  from_json(j, back);
  EXPECT_EQ(back, info);
}

TEST(CameraVendorModel, MissingMembersStayEmpty) {
  const auto model = lumivane::camera::model_from_json({{"id", "m1"}, {"vendor_id", "v1"}});
  EXPECT_EQ(model.id, "m1");
  EXPECT_TRUE(model.formats.empty());
  json j;
  to_json(j, model);
  EXPECT_EQ(j.size(), 6u);
  EXPECT_EQ(lumivane::camera::model_from_json(j), model);
  const auto vendor = lumivane::camera::vendor_from_json({{"name", "Vendor"}});
  // The same j still holds the six members of the model; a size of four afterwards shows that
  // to_json replaces the old contents instead of merging into them.
  to_json(j, vendor);
  EXPECT_EQ(j.size(), 4u);
  EXPECT_EQ(lumivane::camera::vendor_from_json(j), vendor);
}

}  // namespace
