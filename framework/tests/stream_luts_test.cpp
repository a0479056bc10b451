/*
 * Checks eight 65-point colour lookup tables, each a forward or inverse transform, against known
 * values, formulas and one another. The tests share no changing state and can run in any order.
 * Most of them read through one path: a grid index is turned into an offset, the RGB triple there
 * is taken, and it is compared with a literal or with a value worked out from BT.709 and matrix
 * arithmetic. The round trips instead blend neighbouring entries, feeding one table's result into
 * its partner, so they also measure the error that interpolation adds.
 */
#include "lumivane/framework/stream_luts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace lumivane::stream_luts {
namespace {

using Rgb = std::array<float, 3>;

// Red varies fastest, then green, then blue, with four floats per entry; 65 and 4225 (65 * 65) are
// the strides. Entry (32, 16, 8) is number 32 + 1040 + 33800 = 34872, so its floats start at
// 139488. Indices must lie in 0..64, as nothing is checked here. The cast on r makes the whole sum
// unsigned.
const float* entry(const LMVN_StreamSpace_LutParameters& lut, int r, int g, int b) {
  return lut.data + (static_cast<std::size_t>(r) + 65u * g + 4225u * b) * 4;
}

// Drops the fourth float, which the descriptor test checks separately to be 1 in every entry.
Rgb at(const LMVN_StreamSpace_LutParameters& lut, int r, int g, int b) {
  const float* e = entry(lut, r, g, b);
  return {e[0], e[1], e[2]};
}

/// What a GPU does with the 3-D texture: trilinear interpolation between grid points.
Rgb sample(const LMVN_StreamSpace_LutParameters& lut, const Rgb& c) {
  int i0[3];
  float f[3];
  for (int k = 0; k < 3; ++k) {
    const float p = std::clamp(c[k], 0.0f, 1.0f) * 64.0f;
    // The lower corner stops at 63 because the loop below also reads index + 1. An input of 1
    // gives p = 64, index 63 and fraction 1, so all the weight falls on grid point 64 and nothing
    // past the table is read.
    i0[k] = std::min(63, static_cast<int>(p));
    f[k] = p - static_cast<float>(i0[k]);
  }
  Rgb out{0, 0, 0};
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of the corner number choose the lower or upper neighbour on red, green and
    // blue: corner 5 is upper red, lower green, upper blue. The eight weights sum to 1, and an
    // input exactly on a grid point gives its own entry weight 1 and the others 0.
    const int dr = corner & 1, dg = (corner >> 1) & 1, db = (corner >> 2) & 1;
    const float w = (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
    const Rgb v = at(lut, i0[0] + dr, i0[1] + dg, i0[2] + db);
    for (int k = 0; k < 3; ++k) out[k] += w * v[k];
  }
  return out;
}

// Pairs a descriptor with the table it should describe. Both are held by reference, so the checks
// look at the tables' own objects and not at copies.
struct Named {
  const char* name;
  const LMVN_StreamSpace_LutParameters& lut;
  const CubeTable& table;
};

const Named kAll[] = {
    {"aces_cct_ap1_forward", aces_cct_ap1_forward, aces_cct_ap1_forward_table},
    {"aces_cct_ap1_inverse", aces_cct_ap1_inverse, aces_cct_ap1_inverse_table},
    {"dvr_wg_rec709_forward", dvr_wg_rec709_forward, dvr_wg_rec709_forward_table},
    {"dvr_wg_rec709_inverse", dvr_wg_rec709_inverse, dvr_wg_rec709_inverse_table},
    {"dvr_wg_intermediate_forward", dvr_wg_intermediate_forward, dvr_wg_intermediate_forward_table},
    {"dvr_wg_intermediate_inverse", dvr_wg_intermediate_inverse, dvr_wg_intermediate_inverse_table},
    {"cineon_forward", cineon_forward, cineon_forward_table},
    {"cineon_inverse", cineon_inverse, cineon_inverse_table},
};

TEST(StreamLuts, DescriptorsPointAtFullTablesWithinZeroToOne) {
  for (const auto& t : kAll) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.lut.enabled, 1u);
    EXPECT_EQ(t.lut.size, 65u);
    EXPECT_EQ(t.lut.channels, 4u);
    EXPECT_EQ(t.table.size, 65u);
    EXPECT_EQ(t.table.channels, 4u);
    // A fatal check, since the loop below reads 274625 * 4 floats through this pointer; a mismatch
    // ends the test before any of them is touched.
    ASSERT_EQ(t.lut.data, t.table.entries);
    int outside = 0, not_opaque = 0;
    for (std::size_t i = 0; i < 274625; ++i) {
      const float* e = t.lut.data + i * 4;
      // Written as a negated range test so that a NaN, for which both comparisons are false,
      // counts as outside. Counting gives one failure per table instead of one per bad value.
      for (int k = 0; k < 3; ++k) outside += !(e[k] >= 0.0f && e[k] <= 1.0f);
      not_opaque += e[3] != 1.0f;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(not_opaque, 0);
  }
}

// One expected entry: r, g and b are grid indices from 0 to 64, not colour values, and the
// tolerance applies to each channel. The table label is used only in failure messages.
struct Telling {
  const char* table;
  const LMVN_StreamSpace_LutParameters& lut;
  int r, g, b;
  Rgb expected;
  float tolerance;
};

// Entries given for the tables, with the agreement each table's definition allows: the ACES
// pair against the published transforms, the Wide Gamut tables against their rules, the curve
// checkpoints exactly (to the six decimals given).
constexpr float kAces = 1.5e-3f, kRule = 3e-4f, kExact = 2e-6f;
// The rows with three different indices, such as (32, 16, 8), would expose swapped axes, which
// neutral entries cannot. The Cineon rows at that point repeat the neutral values at 32, 16 and 8
// from the checkpoint test, one per channel, so there each output follows its own input alone.
const Telling kTelling[] = {
    {"aces fwd", aces_cct_ap1_forward, 0, 0, 0, {0.093874f, 0.093874f, 0.093874f}, kAces},
    {"aces fwd", aces_cct_ap1_forward, 32, 32, 32, {0.448569f, 0.448569f, 0.448569f}, kAces},
    {"aces fwd", aces_cct_ap1_forward, 64, 64, 64, {0.784588f, 0.784588f, 0.784588f}, kAces},
    {"aces fwd", aces_cct_ap1_forward, 64, 0, 0, {0.572412f, 0.370275f, 0.222736f}, kAces},
    {"aces fwd", aces_cct_ap1_forward, 0, 64, 0, {0.453895f, 0.689403f, 0.072908f}, kAces},
    {"aces inv", aces_cct_ap1_inverse, 16, 16, 16, {0.104952f, 0.104952f, 0.104952f}, kAces},
    {"aces inv", aces_cct_ap1_inverse, 24, 24, 24, {0.288746f, 0.288746f, 0.288746f}, kAces},
    {"aces inv", aces_cct_ap1_inverse, 40, 40, 40, {0.923018f, 0.923018f, 0.923018f}, kAces},
    {"aces inv", aces_cct_ap1_inverse, 56, 56, 56, {1, 1, 1}, kAces},
    {"aces inv", aces_cct_ap1_inverse, 64, 0, 0, {1, 0.949554f, 0.939376f}, kAces},
    {"aces inv", aces_cct_ap1_inverse, 32, 16, 8, {0.756039f, 0, 0}, kAces},
    {"709 fwd", dvr_wg_rec709_forward, 64, 0, 0, {0.749493f, 0.249195f, 0.221485f}, kRule},
    {"709 fwd", dvr_wg_rec709_forward, 0, 64, 0, {0.562387f, 0.866300f, 0.423972f}, kRule},
    {"709 fwd", dvr_wg_rec709_forward, 0, 0, 64, {0.314153f, 0.399588f, 0.862684f}, kRule},
    {"709 fwd", dvr_wg_rec709_forward, 32, 16, 8, {0.402197f, 0.261128f, 0.195209f}, kRule},
    {"709 fwd", dvr_wg_rec709_forward, 32, 32, 32, {0.499992f, 0.499992f, 0.499992f}, 2e-5f},
    {"709 inv", dvr_wg_rec709_inverse, 40, 32, 32, {0.718218f, 0.475533f, 0.482534f}, 6e-4f},
    {"709 inv", dvr_wg_rec709_inverse, 32, 40, 32, {0.371618f, 0.677423f, 0.453213f}, 6e-4f},
    {"di fwd", dvr_wg_intermediate_forward, 64, 0, 0, {0.532143f, 0.178882f, 0.153063f}, kRule},
    {"di fwd", dvr_wg_intermediate_forward, 32, 16, 8, {0.301625f, 0.189639f, 0.127550f}, kRule},
    {"di fwd", dvr_wg_intermediate_forward, 64, 64, 64, {1, 1, 1}, kExact},
    {"di inv", dvr_wg_intermediate_inverse, 64, 0, 0, {1, 0, 0}, 4e-4f},
    {"di inv", dvr_wg_intermediate_inverse, 1, 0, 0, {0.128878f, 0, 0}, 4e-4f},
    {"di inv", dvr_wg_intermediate_inverse, 32, 16, 8, {0.917128f, 0.265812f, 0}, 4e-4f},
    {"di inv", dvr_wg_intermediate_inverse, 64, 64, 64, {0.996948f, 0.996948f, 0.996948f}, kExact},
    {"cin fwd", cineon_forward, 32, 16, 8, {0.458969f, 0.121789f, 0.015383f}, kExact},
    {"cin inv", cineon_inverse, 32, 16, 8, {0.524926f, 0.358877f, 0.253010f}, kExact},
    {"cin inv", cineon_inverse, 0, 0, 0, {0.092866f, 0.092866f, 0.092866f}, kExact},
    {"cin inv", cineon_inverse, 1, 0, 0, {0.125505f, 0.092866f, 0.092866f}, kExact},
};

TEST(StreamLuts, TellingEntries) {
  for (const auto& t : kTelling) {
    const Rgb got = at(t.lut, t.r, t.g, t.b);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(got[k], t.expected[k], t.tolerance) << t.table << " (" << t.r << ", " << t.g << ", " << t.b
                                                      << ") channel " << k;
  }
}

TEST(StreamLuts, CurveCheckpointsOnTheNeutralAxis) {
  // Expected values at grid point (i, i, i), where all three channels must agree. A negative value
  // means that no expectation is given for that column; it cannot clash with a real one, as table
  // values lie within 0 to 1.
  struct Row {
    int i;
    float intermediate, intermediate_inverse, cineon_print, cineon_log;
  };
  const Row rows[] = {
      {0, 0, 0, 0, 0.092866f},
      {1, 0.071839f, 0.000381f, 0, 0.125505f},
      {2, 0.095048f, 0.002075f, 0, 0.151629f},
      {4, 0.129854f, 0.011109f, 0, 0.192157f},
      {5, -1, -1, 0, -1},  // the Cineon print curve is 0 up to the black
      {6, 0.161379f, 0.030182f, 0.000423f, 0.223453f},
      {8, 0.192615f, 0.057816f, 0.015383f, 0.253010f},
      {16, 0.333181f, 0.179614f, 0.121789f, 0.358877f},
      {24, 0.510796f, 0.281865f, 0.271430f, 0.446983f},
      {32, 0.703975f, 0.367971f, 0.458969f, 0.524926f},
      {40, 0.858244f, 0.447990f, 0.665722f, 0.599924f},
      {48, 0.945113f, 0.532509f, 0.840389f, 0.680186f},
      {56, 0.982788f, 0.643183f, 0.947933f, 0.782361f},
      {60, 0.991638f, 0.734264f, 0.978955f, 0.858137f},
      {63, 0.995865f, 0.884153f, 0.995082f, 0.950362f},
      {64, 0.996948f, 1, 1, 1},
  };
  for (const auto& row : rows) {
    const int i = row.i;
    // The first two columns cross over: the intermediate curve is what the inverse table holds,
    // and its inverse is what the forward table holds. At index 64 the inverse table therefore
    // gives 0.996948 and the forward table 1.
    const std::pair<const LMVN_StreamSpace_LutParameters*, float> checks[] = {
        {&dvr_wg_intermediate_inverse, row.intermediate},
        {&dvr_wg_intermediate_forward, row.intermediate_inverse},
        {&cineon_forward, row.cineon_print},
        {&cineon_inverse, row.cineon_log}};
    for (const auto& [lut, expected] : checks) {
      if (expected < 0) continue;
      for (float v : at(*lut, i, i, i)) EXPECT_NEAR(v, expected, kExact) << "index " << i;
    }
  }
}

TEST(StreamLuts, RangesOfTheAcesAndCineonTables) {
  // Starting at 1 is enough because no table value may exceed it. The expected minimum is the blue
  // channel of entry (0, 64, 0) in the list above, so this scan shows that no other entry goes
  // lower.
  float lowest = 1;
  for (std::size_t i = 0; i < 274625; ++i)
    for (int k = 0; k < 3; ++k) lowest = std::min(lowest, aces_cct_ap1_forward.data[i * 4 + k]);
  EXPECT_NEAR(lowest, 0.072908f, 1e-5f);
  float cineon_low = 1;
  for (std::size_t i = 0; i < 274625; ++i)
    for (int k = 0; k < 3; ++k) cineon_low = std::min(cineon_low, cineon_inverse.data[i * 4 + k]);
  // The floor equals the value at index 0 on the neutral axis: black is stored above zero in this
  // table.
  EXPECT_NEAR(cineon_low, 0.092866f, kExact);
}

// The straight part below 0.081 matches the encoder's part below 0.018, as 4.5 * 0.018 = 0.081.
float bt709_decode(float v) { return v < 0.081f ? v / 4.5f : std::pow((v + 0.099f) / 1.099f, 1.0f / 0.45f); }
// The linear branch also takes negative light, which would give NaN if raised to the power 0.45.
float bt709_encode(float l) { return l < 0.018f ? 4.5f * l : 1.099f * std::pow(l, 0.45f) - 0.099f; }

TEST(StreamLuts, WideGamutTablesFollowTheirMatrices) {
  // Each row of both matrices sums to 1, so neutral colours stay neutral. This matrix has no
  // negative terms, so inputs within 0 to 1 stay there and the forward table can be compared at
  // every point visited.
  const float to_wide[3][3] = {{0.562767f, 0.323517f, 0.113716f},
                               {0.077755f, 0.749577f, 0.172668f},
                               {0.064669f, 0.191999f, 0.743332f}};
  // The negative terms can push a colour out of range: full red decodes to (1, 0, 0) and becomes
  // (1.898615, -0.168949, -0.121539), so that point gets only the range check.
  const float to_709[3][3] = {{1.898615f, -0.792176f, -0.106439f},
                              {-0.168949f, 1.488976f, -0.320027f},
                              {-0.121539f, -0.315676f, 1.437215f}};
  int compared_inverse = 0;
  // Steps of 4 visit 17 values per axis, 4913 points in all, both ends included.
  for (int b = 0; b <= 64; b += 4)
    for (int g = 0; g <= 64; g += 4)
      for (int r = 0; r <= 64; r += 4) {
        const float lin[3] = {bt709_decode(r / 64.0f), bt709_decode(g / 64.0f), bt709_decode(b / 64.0f)};
        // Both tables are read at the same grid point, each taking it as its own input; they are
        // not chained here.
        const Rgb fwd = at(dvr_wg_rec709_forward, r, g, b), inv = at(dvr_wg_rec709_inverse, r, g, b);
        bool in_gamut = true;
        float back[3];
        for (int k = 0; k < 3; ++k) {
          back[k] = to_709[k][0] * lin[0] + to_709[k][1] * lin[1] + to_709[k][2] * lin[2];
          in_gamut = in_gamut && back[k] >= 0 && back[k] <= 1;
          const float wide = to_wide[k][0] * lin[0] + to_wide[k][1] * lin[1] + to_wide[k][2] * lin[2];
          // Traced for full red: the wide red value is 0.562767, which encodes to about 0.7495, in
          // line with the 0.749493 listed for entry (64, 0, 0).
          ASSERT_NEAR(fwd[k], bt709_encode(wide), 3e-4f) << r << " " << g << " " << b;
        }
        if (!in_gamut) {
          // Out-of-gamut colours are brought into range, not clipped channel by channel.
          for (float v : inv) ASSERT_TRUE(v >= 0 && v <= 1);
          continue;
        }
        ++compared_inverse;
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(inv[k], bt709_encode(back[k]), 6e-4f) << r << " " << g << " " << b;
      }
  // Guards against an inverse comparison that passes only because nearly every point was skipped
  // as out of gamut.
  EXPECT_GT(compared_inverse, 100);
}

TEST(StreamLuts, RoundTripsThroughInterpolatedTables) {
  // Neutral colours through Rec.709 -> Wide Gamut -> Rec.709. On the grid the pair is exact;
  // between grid points the cells that straddle the toe of the BT.709 curve bend the neighbours
  // of the neutral axis most (about 5e-4 at worst), and the first and last cells hold corners
  // outside the Rec.709 gamut, which the inverse table must bring into range.
  float worst_neutral = 0;
  for (int i = 0; i <= 1000; ++i) {
    // Runs from 1/64 to 63/64, which leaves out the first and last cells.
    const float v = 1.0f / 64 + (62.0f / 64) * i / 1000.0f;
    const Rgb back = sample(dvr_wg_rec709_inverse, sample(dvr_wg_rec709_forward, {v, v, v}));
    for (float c : back) worst_neutral = std::max(worst_neutral, std::abs(c - v));
  }
  EXPECT_LT(worst_neutral, 1e-3f);
  // These inputs fall on grid points, so the forward lookup returns a single entry without
  // blending. Its neutral output is close to the input, which keeps the second lookup near a grid
  // point too and allows a much tighter limit than the sweep above.
  for (int i = 0; i <= 64; ++i) {
    const float v = i / 64.0f;
    const Rgb back = sample(dvr_wg_rec709_inverse, sample(dvr_wg_rec709_forward, {v, v, v}));
    for (float c : back) EXPECT_NEAR(c, v, 3e-5f) << "grid value " << v;
  }
  // Any colour through the Cineon log code and back.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  float worst = 0;
  for (int i = 0; i < 20000; ++i) {
    const Rgb c{unit(rng), unit(rng), unit(rng)};
    // The order matters: the inverse table encodes to log first and the forward table then
    // decodes. The other way round, the forward table would turn everything up to index 5 into 0
    // and the dark values could not be recovered.
    const Rgb back = sample(cineon_forward, sample(cineon_inverse, c));
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(back[k] - c[k]));
  }
  EXPECT_LT(worst, 0.002f);
  // The ACEScct pair on the neutral axis, away from the clipped display white.
  for (int i = 0; i <= 50; ++i) {
    // Covers 0.05 to 0.85 in 51 steps.
    const float v = 0.05f + 0.8f * i / 50.0f;
    const Rgb back = sample(aces_cct_ap1_inverse, sample(aces_cct_ap1_forward, {v, v, v}));
    for (float c : back) EXPECT_NEAR(c, v, 5e-3f) << v;
  }
}

}  // namespace
}  // namespace lumivane::stream_luts
