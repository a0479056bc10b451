/*
 * Checks two value types: ValueRange, which maps a value between bounds to an output range or a
 * curve, and CLutFile, a reference to a file with a hash of its id. The range tests are tables of
 * inputs with results worked out by hand. The CLutFile tests pin down when the hash is recomputed:
 * set_id, set_profile and both assignments do so, while construction from another object copies
 * the stored hash and a direct write to id leaves it alone.
 */
#include "lumivane/state/value_types.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <utility>

namespace lumivane::states {
namespace {

// Differs from the maximum value that a fresh CLutFile holds, so a hash computed from an empty id
// can be told from one that was not computed yet.
constexpr std::uint64_t kEmptyHash = 14695981039346656037ULL;

struct MappingCase {
  ValueRange range;
  float mapped;
  float inverse;
};

// GoogleTest finds this overload through the namespace of MappingCase and uses it to show the
// range of a failing case; it must stay in the same namespace as the type.
void PrintTo(const MappingCase& c, std::ostream* os) {
  *os << "{" << c.range.value << ", " << c.range.min << ", " << c.range.max << ", " << c.range.out_min << ", "
      << c.range.out_max << "}";
}

class ValueRangeMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(ValueRangeMapping, MapsLinearlyWithoutClamping) {
  const MappingCase& c = GetParam();
  EXPECT_FLOAT_EQ(c.range.mapped(), c.mapped);
  EXPECT_FLOAT_EQ(c.range.mapped(false), c.mapped);
  EXPECT_FLOAT_EQ(c.range.mapped(true), c.inverse);
}

// With t = (value - min) / (max - min), the plain result is out_min + t * (out_max - out_min), and
// the inverse uses 1 - t. For {75, 100, 0, 0.1, 16}, t is -25 / -100 = 0.25, which gives 0.1 +
// 0.25 * 15.9 = 4.075 and, inverted, 0.1 + 0.75 * 15.9 = 12.025.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueRangeMapping,
    ::testing::Values(MappingCase{{50, 0, 100, 0, 1}, 0.5f, 0.5f},
                      MappingCase{{0, 0, 100, 0, 1}, 0.0f, 1.0f},
                      // The grain resolution runs backwards.
                      MappingCase{{75, 100, 0, 0.1f, 16}, 4.075f, 12.025f},
                      MappingCase{{0, -50, 50, -0.5f, 0.5f}, 0.0f, 0.0f},
                      // Outside the bounds maps outside the output range.
                      MappingCase{{150, 0, 100, 0, 1}, 1.5f, -0.5f},
                      MappingCase{{-20, 0, 100, 1, 2}, 0.8f, 2.2f},
                      // Equal bounds would divide by zero; they map to out_min.
                      MappingCase{{5, 3, 3, 0.25f, 4}, 0.25f, 0.25f},
                      MappingCase{{3, 3, 3, -1, 1}, -1.0f, -1.0f}));

TEST(ValueRange, CurvesReadOnlyValueAndBounds) {
  struct Case {
    ValueRange range;
    float inverse_half, offset_normalized, quadratic_curve;
  };
  // With the same t, inverse_half is 1 - t / 2, offset_normalized is x = t + min, and
  // quadratic_curve is 0.2 + 0.68x + 0.12x². For 50 in 10 to 90, t is 0.5, so the results are
  // 0.75, 10.5 and 20.57. Equal bounds count as t = 0. The output bounds 7 and 9 would show up in
  // the results if a curve used them.
  const Case cases[] = {
      {{0, 0, 100, 7, 9}, 1.0f, 0.0f, 0.2f},
      {{100, 0, 100, 7, 9}, 0.5f, 1.0f, 1.0f},
      // The offset is min itself, not out_min.
      {{50, 10, 90, 0, 1}, 0.75f, 10.5f, 0.2f + 0.68f * 10.5f + 0.12f * 10.5f * 10.5f},
      {{4, 4, 4, 0, 1}, 1.0f, 4.0f, 0.2f + 0.68f * 4.0f + 0.12f * 16.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range.value);
    EXPECT_FLOAT_EQ(c.range.inverse_half(), c.inverse_half);
    EXPECT_FLOAT_EQ(c.range.offset_normalized(), c.offset_normalized);
    EXPECT_FLOAT_EQ(c.range.quadratic_curve(), c.quadratic_curve);
  }
}

CLutFile filled_reference() {
  CLutFile f;
  f.set_id("vision-500t", "LUTs/film/123.mlut");
  f.is_exist = true;
  f.normalize = false;
  f.set_cache_dir_path("/cache/");
  f.set_storage_dir_path("/user/");
  return f;
}

TEST(CLutFile, DefaultsAndAccessors) {
  const CLutFile f;
  EXPECT_EQ(f.id_hash, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(f.is_exist);
  EXPECT_TRUE(f.normalize);

  const CLutFile g = filled_reference();
  EXPECT_EQ(g.id_hash, fnv1a_64("vision-500t"));
  EXPECT_EQ(g.get_file_path(), "/user/LUTs/film/123.mlut");
  EXPECT_EQ(g.get_cache_dir_path(), "/cache/");

  // With no storage folder the path is the local path alone.
  CLutFile no_storage = g;
  no_storage.set_storage_dir_path("");
  EXPECT_EQ(no_storage.get_file_path(), "LUTs/film/123.mlut");
  // No separator is inserted between the two parts.
  no_storage.set_storage_dir_path("/user");
  EXPECT_EQ(no_storage.get_file_path(), "/userLUTs/film/123.mlut");
}

// Record is a type local to this test, so set_profile has to accept any type with a suitable id
// and local_path. The cache folder is not taken from the record and must survive the call.
TEST(CLutFile, SetProfileTakesIdHashAndPathFromTheRecord) {
  struct Record {
    std::string id = "cam-a";
    std::string local_path = "LUTs/camera/9.clut";
    std::string name = "ignored";
  };
  CLutFile f;
  f.set_cache_dir_path("/c/");
  f.set_profile(Record{});
  EXPECT_EQ(f.id, "cam-a");
  EXPECT_EQ(f.id_hash, fnv1a_64("cam-a"));
  EXPECT_EQ(f.local_path, "LUTs/camera/9.clut");
  EXPECT_EQ(f.cache_dir_path, "/c/");
}

TEST(CLutFile, CopyConstructionKeepsTheHashAsIs) {
  CLutFile stale = filled_reference();
  stale.id = "other";  // a plain id write leaves the hash alone
  EXPECT_EQ(stale.id_hash, fnv1a_64("vision-500t"));

  const CLutFile copy(stale);
  EXPECT_EQ(copy.id_hash, fnv1a_64("vision-500t"));
  CLutFile moved(std::move(stale));
  EXPECT_EQ(moved.id_hash, fnv1a_64("vision-500t"));
  EXPECT_EQ(moved.id, "other");
  EXPECT_EQ(copy.get_file_path(), "/user/LUTs/film/123.mlut");
}

TEST(CLutFile, AssignmentRecomputesTheHash) {
  CLutFile target = filled_reference();
  target = CLutFile{};  // move assignment of a default reference
  EXPECT_EQ(target.id_hash, kEmptyHash);
  EXPECT_TRUE(target.id.empty());
  EXPECT_TRUE(target.normalize);
  EXPECT_TRUE(target.local_path.empty());

  // The source still holds the maximum value as its hash; the assigned copy does not take it over
  // but hashes the empty id.
  const CLutFile unset;
  CLutFile copy_assigned = filled_reference();
  copy_assigned = unset;
  EXPECT_EQ(copy_assigned.id_hash, kEmptyHash);

  CLutFile stale = filled_reference();
  // Leaves id "other" beside the hash of "vision-500t". Assigning from it must give the hash of
  // "other", whereas copy construction would keep the old one.
  stale.id = "other";
  CLutFile fresh;
  fresh = stale;
  EXPECT_EQ(fresh.id_hash, fnv1a_64("other"));
  EXPECT_FALSE(fresh.normalize);
  EXPECT_TRUE(fresh.is_exist);
  EXPECT_EQ(fresh.get_file_path(), "/user/LUTs/film/123.mlut");
  EXPECT_EQ(fresh.cache_dir_path, "/cache/");

  // The second name makes this a self-assignment: the id must survive it, and the outdated hash is
  // brought up to date.
  CLutFile& self = stale;
  stale = self;
  EXPECT_EQ(stale.id, "other");
  EXPECT_EQ(stale.id_hash, fnv1a_64("other"));
}

}  // namespace
}  // namespace lumivane::states
