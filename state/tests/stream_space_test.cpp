/*
 * Checks the description of a colour space, its packed form for the kernel, and the list that
 * looks spaces up. A default LMVN_StreamSpace is the common starting point: tests change a few
 * fields and then copy, pack or add it. The packing test reads the result back at fixed byte
 * offsets, so moving, resizing or reordering a field of the argument breaks it. The list tests
 * cover lookup by id and by name, and the default space that stands in for an index outside the
 * list.
 */
#include "lumivane/state/stream_input.hpp"
#include "lumivane/state/stream_space.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace lumivane {
namespace {

// Copies the bytes instead of casting the pointer, because offsets such as 6 and 138 are not
// aligned for a float. The caller must keep offset + sizeof(T) within the 236 bytes, as nothing
// here checks it.
template <typename T>
T read_at(const LMVN_StreamSpaceArgument& argument, std::size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&argument) + offset, sizeof value);
  return value;
}

TEST(StreamSpace, DefaultIsRec709WithIdentityTransforms) {
  const LMVN_StreamSpace space;
  EXPECT_EQ(space.type, LMVN_ColorSpace);
  EXPECT_EQ(space.expandable, 0u);
  EXPECT_EQ(space.id, "rec_709_g22");
  EXPECT_EQ(space.name, "Rec.709");
  EXPECT_EQ(space.transform_func.is_identity, 1u);
  // A tolerance of zero asks for an exact identity matrix.
  EXPECT_TRUE(arma::approx_equal(space.transform_func.cs_forward_matrix, arma::fmat44(arma::fill::eye), "absdiff", 0.0f));
  EXPECT_TRUE(arma::approx_equal(space.transform_func.cs_inverse_matrix, arma::fmat44(arma::fill::eye), "absdiff", 0.0f));
  EXPECT_EQ(space.transform_func.cs_params.gamma.enabled, 0u);
  EXPECT_EQ(space.transform_func.cs_params.log.enabled, 0u);
  EXPECT_EQ(space.transform_func.cs_params.log.log2_base, 0.0f);
  EXPECT_EQ(space.transform_lut.is_identity, 1u);
  for (const auto* lut : {&space.transform_lut.forward, &space.transform_lut.inverse}) {
    EXPECT_EQ(lut->enabled, 0u);
    EXPECT_EQ(lut->size, 1u);
    EXPECT_EQ(lut->channels, 4u);
    // This compares addresses: both default tables point at the one shared identity table. Its
    // length follows from size 1 times 4 channels, hence four floats in the loop.
    ASSERT_EQ(lut->data, identity_lut_table());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lut->data[i], 0.0f);
  }
}

TEST(StreamSpace, CopiesAreIndependent) {
  LMVN_StreamSpace source;
  LMVN_StreamSpace copy = source;
  copy.transform_func.cs_forward_matrix(0, 0) = 2.0f;
  copy.id = "rec_2020_g22";
  copy.transform_func.cs_params.gamma.base = 1.5f;
  EXPECT_EQ(source.transform_func.cs_forward_matrix(0, 0), 1.0f);
  EXPECT_EQ(source.id, "rec_709_g22");
  EXPECT_EQ(source.transform_func.cs_params.gamma.base, 0.0f);
}

TEST(StreamSpace, PacksThe236ByteKernelArgument) {
  LMVN_StreamSpace space;
  space.type = LMVN_Camera;
  space.expandable = 7;  // any non-zero flag reaches the kernel as 1
  space.transform_func.is_identity = 0;
  space.transform_func.cs_forward_matrix(0, 1) = 5.0f;  // row 0, column 1: the fifth float in storage order
  space.transform_func.cs_inverse_matrix(3, 0) = 6.0f;
  space.transform_func.cs_params.gamma = {2, 1.1111112f, 0, 1, 0, 1, 0};
  space.transform_func.cs_params.log.enabled = 1;
  space.transform_func.cs_params.log.log2_base = 0.25f;
  // The length matches size 65 times 4 channels. The 1040 bytes of samples cannot fit in the
  // 236-byte argument, which carries just the flag, size and channel count of each table.
  static const float table[65 * 4] = {};
  space.transform_lut.is_identity = 0;
  space.transform_lut.forward = LMVN_StreamSpace_LutParameters({1, 65, 4}, table);

  const LMVN_StreamSpaceArgument argument = pack_stream_space(space);
  ASSERT_EQ(sizeof argument, 236u);
  EXPECT_EQ(read_at<std::int32_t>(argument, 0), 30);
  EXPECT_EQ(read_at<std::uint8_t>(argument, 4), 1);
  EXPECT_EQ(read_at<std::uint8_t>(argument, 5), 0);
  // The matrices start at bytes 6 and 70 and take 64 bytes each, stored column by column. Element
  // (3, 0) is therefore float 3, at byte 82, and (3, 3) is float 15, at byte 130, right before the
  // curve parameters at 134.
  EXPECT_EQ(read_at<float>(argument, 6 + 0 * 4), 1.0f);
  EXPECT_EQ(read_at<float>(argument, 6 + 4 * 4), 5.0f);
  EXPECT_EQ(read_at<float>(argument, 70 + 3 * 4), 6.0f);
  EXPECT_EQ(read_at<float>(argument, 70 + 15 * 4), 1.0f);
  // The gamma flag was set to 2 and arrives as 1, like the expandable flag above. Gamma takes
  // seven 4-byte values, 134 to 161, and log follows at 162 with its last float at 202.
  EXPECT_EQ(read_at<std::uint32_t>(argument, 134), 1u);
  EXPECT_EQ(read_at<float>(argument, 138), 1.1111112f);
  EXPECT_EQ(read_at<std::uint32_t>(argument, 162), 1u);
  EXPECT_EQ(read_at<float>(argument, 162 + 40), 0.25f);
  // Two zero bytes fill the gap between the end of log at 206 and the table words, which start at
  // 208.
  EXPECT_EQ(read_at<std::uint16_t>(argument, 206), 0u);
  EXPECT_EQ(read_at<std::uint32_t>(argument, 208), 0u);
  EXPECT_EQ(read_at<std::uint32_t>(argument, 212), 1u);
  EXPECT_EQ(read_at<std::uint32_t>(argument, 216), 65u);
  EXPECT_EQ(read_at<std::uint32_t>(argument, 220), 4u);
  EXPECT_EQ(read_at<std::uint32_t>(argument, 224), 0u);
  EXPECT_EQ(read_at<std::uint32_t>(argument, 228), 1u);
  EXPECT_EQ(read_at<std::uint32_t>(argument, 232), 4u);

  const LMVN_StreamSpaceArgument identity = pack_stream_space(LMVN_StreamSpace{});
  EXPECT_EQ(read_at<std::int32_t>(identity, 0), 0);
  EXPECT_EQ(read_at<std::uint8_t>(identity, 5), 1);
  EXPECT_EQ(read_at<std::uint32_t>(identity, 208), 1u);
}

LMVN_StreamSpace make_space(const char* id, const char* name) {
  LMVN_StreamSpace space;
  space.id = id;
  space.name = name;
  return space;
}

TEST(StreamInput, LooksUpByIdAndFallsBackToTheDefaultSpace) {
  processor::StreamInput list;
  EXPECT_EQ(list.size(), 0u);
  // A failed lookup gives npos, and get_space accepts npos, so the two calls can be chained
  // without a check in between.
  EXPECT_EQ(list.index_of_id("rec_709_g22"), processor::StreamInput::npos);
  EXPECT_EQ(list.get_space(processor::StreamInput::npos).id, "rec_709_g22");
  EXPECT_EQ(list.get_space(0).name, "Rec.709");

  EXPECT_TRUE(list.add(make_space("rec_709_g22", "Rec.709")));
  EXPECT_TRUE(list.add(make_space("rec_2020_g22", "Rec.2020")));
  // The id decides what counts as a duplicate: the second entry is refused despite its new name,
  // and the first one stays.
  EXPECT_FALSE(list.add(make_space("rec_2020_g22", "Duplicate")));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.get_space(1).name, "Rec.2020");

  EXPECT_EQ(list.index_of_id("rec_2020_g22"), 1u);
  EXPECT_EQ(list.index_of_name("Rec.2020"), 1u);
  EXPECT_EQ(list.index_of_id("Rec.2020"), processor::StreamInput::npos);
  EXPECT_EQ(list.index_of_name("Duplicate"), processor::StreamInput::npos);

  // The default space is kept apart from the entries. Replacing it changes what a missing id or an
  // index of size() gives, while index 0 still gives the first entry.
  list.set_default_space(make_space("aces_cct_ap1", "ACEScct (AP1)"));
  EXPECT_EQ(list.get_space(list.index_of_id("unknown")).id, "aces_cct_ap1");
  EXPECT_EQ(list.get_space(list.size()).id, "aces_cct_ap1");
  EXPECT_EQ(list.get_space(0).id, "rec_709_g22");
}

}  // namespace
}  // namespace lumivane
