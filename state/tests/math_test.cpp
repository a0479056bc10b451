/*
 * Tests the float vectors, whose x, y, z and w members are properties reading and writing one
 * column of storage. The main rule under test is that a property stays tied to the vector it
 * belongs to through copies, assignment and container growth.
 */
#include "lumivane/state/math.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivane::math {
namespace {

TEST(FloatVector, MissingComponentsAreZero) {
  const float3 none{};
  const float3 one{1.0f};
  const float3 two{1.0f, 2.0f};
  const float3 full{1.0f, 2.0f, 3.0f};
  // Pointers keep the checks on the vectors as constructed, not on copies.
  const std::vector<std::pair<const float3*, std::vector<float>>> cases = {
      {&none, {0, 0, 0}}, {&one, {1, 0, 0}}, {&two, {1, 2, 0}}, {&full, {1, 2, 3}}};
  for (const auto& [v, expected] : cases) {
    EXPECT_EQ(v->x.get(), expected[0]);
    EXPECT_EQ(v->y.get(), expected[1]);
    EXPECT_EQ(v->z.get(), expected[2]);
  }
}

// Returns the message of the exception, or an empty string when construction succeeds; exceptions
// outside logic_error pass through.
template <typename Vector>
std::string construction_error(std::initializer_list<float> values) {
  try {
    Vector v(values);
    return {};
  } catch (const std::logic_error& e) {
    return e.what();
  }
}

TEST(FloatVector, ListLongerThanTheVectorIsRejected) {
  EXPECT_EQ(construction_error<float2>({1, 2, 3}), "Col::fixed: initialiser list is too long");
  EXPECT_EQ(construction_error<float3>({1, 2, 3, 4}), "Col::fixed: initialiser list is too long");
  EXPECT_EQ(construction_error<float4>({1, 2, 3, 4, 5}), "Col::fixed: initialiser list is too long");
  EXPECT_EQ(construction_error<float4>({1, 2, 3, 4}), "");
}

TEST(FloatVector, PropertiesReadAndWriteTheirOwnColumn) {
  float4 v{1, 2, 3, 4};
  v.x.set(10.0f);
  v.y.ref() = 20.0f;
  v.z = 30.0f;
  EXPECT_EQ(v.column()(0), 10.0f);
  EXPECT_EQ(v.column()(1), 20.0f);
  EXPECT_EQ(v.column()(2), 30.0f);
  EXPECT_EQ(v.w.get(), 4.0f);
  // The other direction: a write to the column must show through the property.
  v.column()(3) = 40.0f;
  EXPECT_EQ(float(v.w), 40.0f);
}

TEST(FloatVector, CopiesAreBoundToThemselves) {
  float3 source{1, 2, 3};
  float3 copy(source);
  copy.x.set(-1.0f);
  EXPECT_EQ(source.x.get(), 1.0f);
  EXPECT_EQ(copy.column()(0), -1.0f);

  float3 assigned;
  assigned = source;
  assigned.z.ref() = 9.0f;
  // Changed after the assignment, so assigned.y must still read 2.
  source.y.set(7.0f);
  EXPECT_EQ(assigned.y.get(), 2.0f);
  EXPECT_EQ(source.z.get(), 3.0f);
  EXPECT_EQ(assigned.column()(2), 9.0f);

  // Assigning a component copies its value, not its binding.
  assigned.x = source.y;
  // With a shared binding assigned.x would now read 0 instead of 7.
  source.y.set(0.0f);
  EXPECT_EQ(assigned.x.get(), 7.0f);
}

TEST(FloatVector, CopiesInAContainerStayBound) {
  std::vector<float2> points;
  for (int i = 0; i < 32; ++i) points.push_back({float(i), float(-i)});  // forces reallocations
  for (int i = 0; i < 32; ++i) {
    // For i = 5, y goes from -5 to 10 while x stays 5; a property still bound to the old storage
    // would miss the column.
    points[i].y.set(float(i) * 2.0f);
    EXPECT_EQ(points[i].column()(1), float(i) * 2.0f);
    EXPECT_EQ(points[i].x.get(), float(i));
  }
}

TEST(FloatVector, Float2ScalesByAScalar) {
  const float2 v{1.5f, -2.0f};
  const float2 scaled = v * 2.0f;
  EXPECT_EQ(scaled.x.get(), 3.0f);
  EXPECT_EQ(scaled.y.get(), -4.0f);
  EXPECT_TRUE(2.0f * v == scaled);
}

}  // namespace
}  // namespace lumivane::math
