// The plug-in's input colour-space list for each kind of host, and the list operations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumivane/processor/stream_input_plugin.hpp"
#include "lumivane/state/settings.hpp"
#include "synthetic_stream_luts.hpp"

namespace lumivane::test {
namespace {

// Copies the ids out in list order, so one vector comparison checks the content, order and length
// of a list.
std::vector<std::string> ids_of(const processor::StreamInput& list) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < list.size(); ++i) ids.push_back(list.get_space(i).id);
  return ids;
}

// One host setup and the ids expected from it. The first id doubles as the expected default space,
// so the order of ids matters.
struct HostCase {
  std::string name;
  int host_type;
  bool extended;
  bool camera;
  std::vector<std::string> ids;
};

class StreamInputPluginTest : public ::testing::TestWithParam<HostCase> {
 protected:
  // Runs before the test body builds a list, so entries refer to the synthetic tables. The
  // destructor of luts_ puts the previous tables back.
  void SetUp() override { luts_.install(); }
  SyntheticStreamLuts luts_;
};

TEST_P(StreamInputPluginTest, OffersTheSpacesOfTheHostSettings) {
  const auto& p = GetParam();
  // The settings must be in place before the list is built. Nothing here restores them afterwards,
  // so each case sets all three instead of relying on what an earlier test left.
  settings::set_host_type(p.host_type);
  settings::set_extended_input_spaces(p.extended);
  settings::set_camera_input_enabled(p.camera);
  const processor::video::StreamInputPlugin list;
  EXPECT_EQ(ids_of(list), p.ids);
  EXPECT_EQ(list.default_space().id, p.ids.front());
}

const std::vector<std::string> kSeven{"rec_709_g22",   "rec_2020_g22",        "apple_gamma", "aces_cct_ap1",
                                      "dvr_wg_rec709", "dvr_wg_intermediate", "cineon_log"};

std::vector<std::string> with_camera(std::vector<std::string> ids) {
  ids.push_back("camera");
  return ids;
}

// Host types 2 and 3 run with both switches on, which shows that their single-space lists ignore
// them.
INSTANTIATE_TEST_SUITE_P(
    Hosts, StreamInputPluginTest,
    ::testing::Values(HostCase{"OtherHostSeven", 0, true, false, kSeven},
                      HostCase{"ResolveSixteenAddsCamera", 0, true, true, with_camera(kSeven)},
                      HostCase{"WithoutExtendedSpaces", 0, false, false, {"rec_709_g22", "rec_2020_g22", "apple_gamma"}},
                      HostCase{"HostTypeOneFullList", 1, true, false, kSeven},
                      HostCase{"HostTypeTwoAcesLinearOnly", 2, true, true, {"aces_linear"}},
                      HostCase{"HostTypeThreeAcesCctOnly", 3, true, true, {"aces_cct_ap1"}}),
    [](const auto& info) { return info.param.name; });

// Reuses the parameterised fixture for plain TEST_F tests. Those have no parameter, so they must
// not call GetParam.
class StreamInputListTest : public StreamInputPluginTest {
 protected:
  void SetUp() override {
    StreamInputPluginTest::SetUp();
    settings::set_host_type(0);
    settings::set_extended_input_spaces(true);
    settings::set_camera_input_enabled(true);
  }
};

TEST_F(StreamInputListTest, EntriesCarryTheirCaptionsKindsAndTransforms) {
  const processor::video::StreamInputPlugin list;
  struct Row {
    const char* id;
    const char* name;
    LMVN_StreamSpace_Type type;
    bool expandable;
    bool function_identity;
    bool lut_identity;
  };
  // No row has both identity flags false: a space converts through its function, through its LUT,
  // or not at all.
  const Row rows[] = {
      {"rec_709_g22", "Rec.709", LMVN_ColorSpace, true, true, true},
      {"rec_2020_g22", "Rec.2020", LMVN_ColorSpace, true, true, true},
      {"apple_gamma", "Apple Gamma 2.0", LMVN_ColorSpace, true, false, true},
      {"aces_cct_ap1", "ACEScct (AP1)", LMVN_ColorSpace, false, true, false},
      {"dvr_wg_rec709", "DVR WG/Rec709", LMVN_ColorSpace, false, true, false},
      {"dvr_wg_intermediate", "DVR WG/Intermediate", LMVN_ColorSpace, false, true, false},
      {"cineon_log", "Cineon Film Log", LMVN_ColorSpace, false, true, false},
      {"camera", "Choose Camera", LMVN_Camera, true, true, true},
  };
  // ASSERT ends the test on a length mismatch, because a longer list would make the loop index
  // past the end of rows.
  ASSERT_EQ(list.size(), std::size(rows));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& s = list.get_space(i);
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(s.id, rows[i].id);
    EXPECT_EQ(s.name, rows[i].name);
    EXPECT_EQ(s.type, rows[i].type);
    EXPECT_EQ(s.expandable != 0, rows[i].expandable);
    EXPECT_EQ(s.transform_func.is_identity != 0, rows[i].function_identity);
    EXPECT_EQ(s.transform_lut.is_identity != 0, rows[i].lut_identity);
  }
  const auto& luts = luts_.set();
  EXPECT_EQ(list.get_space(3).transform_lut.forward.data, luts.aces_cct_forward.data);
  EXPECT_EQ(list.get_space(3).transform_lut.inverse.data, luts.aces_cct_inverse.data);
  EXPECT_EQ(list.get_space(5).transform_lut.inverse.data, luts.dvr_wg_intermediate_inverse.data);
  // The Cineon input space converts only on the way out.
  const auto& cineon = list.get_space(6).transform_lut;
  EXPECT_EQ(cineon.forward.data, luts.cineon_forward.data);
  // The installed set does hold a Cineon inverse table. The input entry must leave it out and
  // carry a zeroed record with a null pointer.
  EXPECT_EQ(cineon.inverse.enabled, 0u);
  EXPECT_EQ(cineon.inverse.size, 0u);
  EXPECT_EQ(cineon.inverse.channels, 0u);
  EXPECT_EQ(cineon.inverse.data, nullptr);
}

TEST_F(StreamInputListTest, AppleGammaIsAPurePowerOfTenNinths) {
  const processor::video::StreamInputPlugin list;
  // An unknown id gives npos, which get_space turns into the default entry, so a missing
  // apple_gamma would make these checks read Rec.709.
  const auto& g = list.get_space(list.index_of_id("apple_gamma")).transform_func.cs_params.gamma;
  EXPECT_EQ(g.enabled, 1u);
  // This is the float nearest to 10/9. With breaks at 0, unit factors and no offset, a positive
  // value is simply raised to it: 0.5 becomes about 0.463.
  EXPECT_FLOAT_EQ(g.base, 1.1111112f);
  EXPECT_EQ(g.lin_side_break, 0.0f);
  EXPECT_EQ(g.lin_side_coeff, 1.0f);
  EXPECT_EQ(g.lin_side_offset, 0.0f);
  EXPECT_EQ(g.lin_side_slope, 1.0f);
  EXPECT_EQ(g.gamma_side_break, 0.0f);
  EXPECT_EQ(list.get_space(0).transform_func.cs_params.log.enabled, 0u);
}

TEST_F(StreamInputListTest, HostTypeOneGivesEveryColourSpaceTheGammaWithZeroMatrices) {
  settings::set_host_type(1);
  const processor::video::StreamInputPlugin list;
  const auto& f = list.get_space(list.index_of_id("rec_2020_g22")).transform_func;
  EXPECT_EQ(f.is_identity, 0u);
  EXPECT_EQ(f.cs_params.gamma.enabled, 1u);
  // arma::all on a matrix answers per column, so the matrix is flattened first to get one answer
  // for the whole.
  EXPECT_TRUE(arma::all(arma::vectorise(f.cs_forward_matrix) == 0.0f));
  EXPECT_TRUE(arma::all(arma::vectorise(f.cs_inverse_matrix) == 0.0f));
}

TEST_F(StreamInputListTest, LookupsFallBackToTheDefaultAndRefuseDuplicates) {
  processor::video::StreamInputPlugin list;
  // Both npos and size(), the first index past the end, yield the default entry instead of
  // failing.
  EXPECT_EQ(list.get_space(processor::StreamInput::npos).id, "rec_709_g22");
  EXPECT_EQ(list.get_space(list.size()).id, "rec_709_g22");
  EXPECT_EQ(list.index_of_id("rec_2020_g22"), 1u);
  EXPECT_EQ(list.index_of_name("Cineon Film Log"), 6u);
  EXPECT_EQ(list.index_of_id("no_such_space"), processor::StreamInput::npos);
  EXPECT_EQ(list.index_of_name("Rec.709 "), processor::StreamInput::npos);
  // This is a copy, so renaming it leaves the list alone. With a new name and the old id, the
  // refusal below must rest on the id.
  auto duplicate = list.get_space(2);
  duplicate.name = "Another name";
  EXPECT_FALSE(list.add(duplicate));
  EXPECT_EQ(list.size(), 8u);
  EXPECT_EQ(list.get_space(2).name, "Apple Gamma 2.0");
}

TEST_F(StreamInputListTest, PrintLogSpaceUsesTheCineonPair) {
  // Shares its caption with the cineon_log input entry but has its own id, and it keeps the
  // inverse table which that entry leaves out.
  const auto space = processor::print_log_space();
  EXPECT_EQ(space.id, "cineon_print_log");
  EXPECT_EQ(space.name, "Cineon Film Log");
  EXPECT_EQ(space.expandable, 0u);
  EXPECT_EQ(space.transform_func.is_identity, 1u);
  EXPECT_EQ(space.transform_lut.is_identity, 0u);
  EXPECT_EQ(space.transform_lut.forward.data, luts_.set().cineon_forward.data);
  EXPECT_EQ(space.transform_lut.inverse.data, luts_.set().cineon_inverse.data);
}

}  // namespace
}  // namespace lumivane::test
