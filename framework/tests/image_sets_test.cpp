/*
 * Checks the built-in picture sets against numbers written out by hand: gate shapes, perforation
 * strips, damage patches and the false colour legend. Encoded images are taken from their accessor
 * functions, measured through their PNG headers by complete_png, and decoded with OpenCV where the
 * pixels matter. Hashes of files or of decoded pixels, kept in ordered containers, reveal images
 * that repeat. The parameterised suites run the same checks per gate, per gauge and per damage
 * kind, with the expected values carried in the parameter. The tests only read the sets, so they
 * can run in any order.
 */
#include "lumivane/framework/image_sets.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "lumivane/platform/fnv1a.hpp"
#include "png_reader.hpp"

namespace lumivane {
namespace {

using gate_table::SetItem;
using test::complete_png;

// Wraps the encoded bytes in a one-row Mat without copying them; the constructor wants a non-const
// pointer, and imdecode only reads through it. IMREAD_UNCHANGED keeps the alpha channel that the
// gate tests depend on. A failed decode yields an empty Mat, which is why callers assert the type
// before reading pixels.
cv::Mat decode(const EncodedImage& png) {
  return cv::imdecode(cv::Mat(1, static_cast<int>(png.size()), CV_8U, const_cast<std::uint8_t*>(png.data())),
                      cv::IMREAD_UNCHANGED);
}

// Hashes the encoded file, not the pixels, so two different encodings of one picture count as
// different.
std::uint64_t bytes_hash(const EncodedImage& png) {
  return fnv1a_64(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// Frame sizes per gate, written out independently of the gate table.
struct GateSizes {
  // The rows must follow the order of gate_table::kGates, since the test pairs them by index and
  // stops at the first id that differs.
  const char* id;
  // The shape size applies to items 0 to 3 of a gate, the perforation size to items 4 and 5.
  std::uint32_t shape_w, shape_h, perf_w, perf_h;
};
constexpr GateSizes kGateSizes[] = {
    {"film_gates_super_8mm_133", 4096, 2254, 1077, 2254},
    {"film_gates_standard_16mm_137", 4096, 2254, 663, 2254},
    {"film_gates_super_16mm_166", 4420, 2254, 663, 2254},
    {"film_gates_ultra_16mm_185", 4096, 2254, 663, 2254},
    {"film_gates_academy_super_35mm_137", 4096, 2254, 791, 2254},
    {"film_gates_widescreen_35mm_185", 4096, 1654, 790, 1654},
    {"film_gates_ultra_panavision_65mm_276", 8400, 2808, 790, 2808},
};

TEST(GateFrameSets, CountsSizesAndChannelsOfEveryFrame) {
  const auto& sets = gate_frame_sets();
  // Seven gates of six items each, laid out gate by gate: item 4 of gate 2 sits at 2 * 6 + 4 = 16.
  ASSERT_EQ(sets.size(), 42u);
  std::size_t images = 0;
  for (std::size_t g = 0; g < 7; ++g) {
    ASSERT_EQ(gate_table::kGates[g].id, kGateSizes[g].id);
    // The fourth item has a single frame, the other five have ten, which makes 51 frames per gate.
    const std::size_t frames[] = {10, 10, 10, 1, 10, 10};
    for (std::size_t item = 0; item < 6; ++item) {
      const auto& set = sets[g * 6 + item];
      ASSERT_TRUE(set);
      ASSERT_EQ(set->size(), frames[item]) << "gate " << g << " item " << item;
      const bool perforation = item >= 4;
      for (const auto& png : *set) {
        const auto header = complete_png(png);
        ASSERT_TRUE(header) << "gate " << g << " item " << item;
        EXPECT_EQ(header->width, perforation ? kGateSizes[g].perf_w : kGateSizes[g].shape_w);
        EXPECT_EQ(header->height, perforation ? kGateSizes[g].perf_h : kGateSizes[g].shape_h);
        EXPECT_EQ(header->bit_depth, 8);
        EXPECT_EQ(header->channels(), 4);
        ++images;
      }
    }
  }
  // 7 * 51 = 357. A set shared by several gates is counted again for each of them.
  EXPECT_EQ(images, 357u);
}

TEST(GateFrameSets, SharedSetsAreStoredOnceAndAllOtherFramesDiffer) {
  // Standard 16mm (gate 1) shows the Super 35mm shapes; the three 16mm gates share perforations.
  for (auto item : {SetItem::normal, SetItem::sharp, SetItem::rounded})
    EXPECT_EQ(gate_frame_set(1, item).get(), gate_frame_set(4, item).get());
  // Comparing the raw pointers proves that the gates hold the very same set, not merely equal
  // copies.
  for (auto item : {SetItem::perforation_a, SetItem::perforation_b}) {
    EXPECT_EQ(gate_frame_set(1, item).get(), gate_frame_set(2, item).get());
    EXPECT_EQ(gate_frame_set(1, item).get(), gate_frame_set(3, item).get());
  }
  // Collecting sets by address keeps one entry for a set that several gates share; otherwise its
  // frames would be hashed once per gate and look like repeats.
  std::set<const ImageSet*> distinct_sets;
  for (const auto& set : gate_frame_sets()) distinct_sets.insert(set.get());
  std::map<std::uint64_t, int> seen;
  for (const ImageSet* set : distinct_sets) {
    if (set->size() == 1) continue;  // an OFF frame is empty; equal sizes give equal images
    for (const auto& png : *set) ++seen[bytes_hash(png)];
  }
  // A count of 2 would mean that two frames, within one set or in two different sets, are the same
  // file.
  for (const auto& [hash, count] : seen) EXPECT_EQ(count, 1);
}

// The parameter is the index of a gate in gate_table::kGates.
class GateShapeFrames : public ::testing::TestWithParam<std::size_t> {};

TEST_P(GateShapeFrames, OpaqueBlackOutsideThePictureAndClearInside) {
  const std::size_t g = GetParam();
  const auto& geo = gate_table::kGates[g].geometry;
  // The centre lies midway between the left and right corners and between the top and bottom ones;
  // it serves both as the clear probe and to place the margin probes.
  const int cx = static_cast<int>((geo.tl_x + geo.tr_x) / 2), cy = static_cast<int>((geo.tl_y + geo.bl_y) / 2);
  const int w = static_cast<int>(geo.width), h = static_cast<int>(geo.height);
  // Points well outside the picture area: the four scan corners and the middles of the margins.
  const cv::Point outside[] = {{0, 0},
                               {w - 1, 0},
                               {0, h - 1},
                               {w - 1, h - 1},
                               {static_cast<int>(geo.tl_x) - 30, cy},
                               {static_cast<int>(geo.tr_x) + 30, cy},
                               {cx, static_cast<int>(geo.tl_y) - 30},
                               {cx, static_cast<int>(geo.bl_y) + 30}};
  for (auto item : {SetItem::normal, SetItem::sharp, SetItem::rounded}) {
    const auto& set = *gate_frame_set(g, item);
    // The first and the last of the ten frames stand for the whole set.
    for (std::size_t frame : {std::size_t{0}, std::size_t{9}}) {
      const cv::Mat image = decode(set[frame]);
      // Reading a pixel as Vec4b is valid only for four 8-bit channels, so the test ends here if
      // the type differs.
      ASSERT_EQ(image.type(), CV_8UC4);
      for (const auto& p : outside) {
        if (p.y < 0) continue;  // Widescreen's top margin is thinner than the probe offset
        EXPECT_EQ(image.at<cv::Vec4b>(p), cv::Vec4b(0, 0, 0, 255)) << "frame " << frame << " at " << p;
      }
      // With two integers, at() takes the row first and then the column, whereas a cv::Point holds
      // x first.
      EXPECT_EQ(image.at<cv::Vec4b>(cy, cx)[3], 0) << "frame " << frame;
      // Nothing but black is ever drawn; coverage alone shapes the gate.
      cv::Mat bgr;
      // Alpha has to go before counting, because the opaque surround would otherwise count as
      // non-zero. The reshape to one channel is needed since countNonZero accepts only
      // single-channel input.
      cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
      EXPECT_EQ(cv::countNonZero(bgr.reshape(1)), 0);
    }
  }
  const cv::Mat off = decode((*gate_frame_set(g, SetItem::off))[0]);
  ASSERT_EQ(off.size(), cv::Size(w, h));
  // Here alpha stays in the count, so both colour and coverage must be zero throughout.
  EXPECT_EQ(cv::countNonZero(off.reshape(1)), 0) << "OFF is completely transparent";
}

TEST_P(GateShapeFrames, TheTenFramesOfAShapeDifferOnlyAtTheEdges) {
  const std::size_t g = GetParam();
  const auto& geo = gate_table::kGates[g].geometry;
  const auto& set = *gate_frame_set(g, SetItem::normal);
  cv::Mat first = decode(set[0]), second = decode(set[1]), diff;
  cv::absdiff(first, second, diff);
  cv::Mat changed;
  // Alpha alone is compared, as coverage is what carries the shape.
  cv::extractChannel(diff, changed, 3);
  // Without this, two identical frames would pass the check below with nothing to compare.
  ASSERT_GT(cv::countNonZero(changed), 0);
  // Every difference lies within a few hundred pixels of the picture-area outline.
  const cv::Rect inner(static_cast<int>(geo.tl_x) + 300, static_cast<int>(geo.tl_y) + 300,
                       static_cast<int>(geo.tr_x - geo.tl_x) - 600, static_cast<int>(geo.bl_y - geo.tl_y) - 600);
  // The rectangle is the picture area shrunk by 300 pixels on each side, hence 600 less in width
  // and height. A picture from x = 100 to x = 4100 would be checked from 400 up to 3800.
  EXPECT_EQ(cv::countNonZero(changed(inner)), 0);
}

// The end of Range is exclusive, so the parameters are 0 to 6.
INSTANTIATE_TEST_SUITE_P(AllGates, GateShapeFrames, ::testing::Range<std::size_t>(0, 7));

// Holes of each gauge as the strips must show them: count on a strip, hole size and pitch in
// pixels of the scan (hole sizes and pitch from the perforation standards at the gauge's scan
// resolution).
struct PerforationCase {
  const char* gauge;
  std::size_t gate;
  int holes;
  // The pitch is the distance between the centres of neighbouring holes; it stays 0 for a gauge
  // with one hole, where no distance is measured.
  double hole_w, hole_h, pitch;
};

// GoogleTest finds this overload by argument type and prints the gauge name in messages instead of
// the raw bytes of the struct.
void PrintTo(const PerforationCase& c, std::ostream* os) { *os << c.gauge; }

class PerforationStrips : public ::testing::TestWithParam<PerforationCase> {};

// Finds the holes as connected areas of the alpha channel, then compares their number, size and
// spacing with the gauge. Working on alpha lets the same steps serve both the black and the white
// strip.
TEST_P(PerforationStrips, HolesOfTheGaugeInBlackAndWhite) {
  const auto c = GetParam();
  for (auto item : {SetItem::perforation_a, SetItem::perforation_b}) {
    const bool white = item == SetItem::perforation_b;
    const cv::Mat image = decode((*gate_frame_set(c.gate, item))[3]);
    ASSERT_EQ(image.type(), CV_8UC4);
    EXPECT_EQ(image.at<cv::Vec4b>(0, 0)[3], 0) << "transparent around the holes";
    cv::Mat alpha, solid, labels, stats, centroids;
    cv::extractChannel(image, alpha, 3);
    // Alpha of 128 and more becomes solid, so a softened edge is cut at about half coverage before
    // the holes are measured.
    cv::threshold(alpha, solid, 127, 255, cv::THRESH_BINARY);
    // Label 0 is the background, so the number of holes is one less than the number of labels.
    const int n = cv::connectedComponentsWithStats(solid, labels, stats, centroids) - 1;
    ASSERT_EQ(n, c.holes) << (white ? "white" : "black");
    std::vector<double> centres;
    for (int i = 1; i <= n; ++i) {
      EXPECT_NEAR(stats.at<int>(i, cv::CC_STAT_WIDTH), c.hole_w, 5);
      EXPECT_NEAR(stats.at<int>(i, cv::CC_STAT_HEIGHT), c.hole_h, 5);
      // Column 1 of the centroids is y; the holes are expected to follow one another down the
      // strip.
      centres.push_back(centroids.at<double>(i, 1));
    }
    // Labels are not promised to come in order of centre, and the differences below make sense
    // only between neighbours.
    std::sort(centres.begin(), centres.end());
    // Four holes give three distances to check; a single hole gives none, so its pitch of 0 is not
    // used.
    for (std::size_t i = 1; i < centres.size(); ++i) EXPECT_NEAR(centres[i] - centres[i - 1], c.pitch, 3);
    // Opaque pixels carry the hole colour and nothing else.
    const cv::Vec4b expected = white ? cv::Vec4b(255, 255, 255, 255) : cv::Vec4b(0, 0, 0, 255);
    int opaque = 0;
    for (int y = 0; y < image.rows; ++y)
      for (int x = 0; x < image.cols; ++x)
        if (image.at<cv::Vec4b>(y, x)[3] == 255) {
          // Partly transparent edge pixels are passed over, and the count shows that the colour
          // check met at least one pixel.
          ++opaque;
          ASSERT_EQ(image.at<cv::Vec4b>(y, x), expected);
        }
    EXPECT_GT(opaque, 0);
  }
}

// The first two numbers are the gate index and the hole count. Hole sizes are products that give
// pixels: 0.914 * 537.2 is about 491 wide and 1.143 * 537.2 about 614 high.
INSTANTIATE_TEST_SUITE_P(
    Gauges, PerforationStrips,
    ::testing::Values(PerforationCase{"super_8mm", 0, 1, 0.914 * 537.2, 1.143 * 537.2, 0},  // one per frame
                      PerforationCase{"mm16", 2, 1, 1.829 * 287.6, 1.270 * 287.6, 0},
                      PerforationCase{"mm35_4perf", 4, 4, 2.794 * 115.4, 1.854 * 115.4, 548.2},
                      PerforationCase{"mm35_3perf", 5, 3, 2.794 * 115.4, 1.854 * 115.4, 548.2},
                      PerforationCase{"mm65_5perf", 6, 5, 2.794 * 117.3, 1.981 * 117.3, 557.3}),
    [](const auto& info) { return std::string(info.param.gauge); });

struct DamageCase {
  const char* name;
  // A function pointer, called in the test body, so registering the parameters does not already
  // fetch the images.
  const SharedImageSet& (*set)();
  // The order matters as much as the counts: the test walks the set once and expects these runs
  // back to back.
  std::vector<std::pair<int, cv::Size>> groups;  // runs in list order: count, size
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagePatches : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagePatches, SizeGroupsChannelsBlackBordersAndNoTwoAlike) {
  const auto& c = GetParam();
  const ImageSet& set = *c.set();
  std::size_t total = 0;
  for (const auto& g : c.groups) total += static_cast<std::size_t>(g.first);
  // Must hold before the loops, which index the set up to this total.
  ASSERT_EQ(set.size(), total);
  std::set<std::uint64_t> pixels;
  std::size_t index = 0;
  for (const auto& [count, size] : c.groups) {
    for (int i = 0; i < count; ++i, ++index) {
      const auto header = complete_png(set[index]);
      ASSERT_TRUE(header) << c.name << " " << index;
      EXPECT_EQ(header->bit_depth, 8);
      EXPECT_EQ(header->channels(), 3);
      const cv::Mat image = decode(set[index]);
      ASSERT_EQ(image.type(), CV_8UC3);
      ASSERT_EQ(image.size(), size) << c.name << " " << index;
      // Views the three colour channels as one, three times as wide, because minMaxLoc finds
      // positions only in single-channel data; the peak is thus the brightest value of any
      // channel.
      const cv::Mat grey = image.reshape(1);
      const int w = image.cols, h = image.rows;
      // Four strips one pixel thick cover the outline; the corners are simply checked twice.
      for (const cv::Rect border : {cv::Rect(0, 0, w, 1), cv::Rect(0, h - 1, w, 1), cv::Rect(0, 0, 1, h),
                                    cv::Rect(w - 1, 0, 1, h)}) {
        EXPECT_EQ(cv::countNonZero(image(border).reshape(1)), 0) << c.name << " " << index;
      }
      double peak = 0;
      cv::minMaxLoc(grey, nullptr, &peak);
      EXPECT_GE(peak, 64) << "visible dirt in " << c.name << " " << index;
      // Hashes decoded pixels, so a repeat is found even if it was encoded differently. Reading
      // the image as one block relies on its rows being contiguous, as they are in a freshly
      // decoded Mat. The width goes into the hash so that equal bytes laid out in another shape do
      // not count as a repeat.
      const std::uint64_t hash = fnv1a_64(
          std::string_view(reinterpret_cast<const char*>(image.data), image.total() * image.elemSize()),
          fnv1a_64_value(w));
      EXPECT_TRUE(pixels.insert(hash).second) << c.name << " " << index << " repeats an earlier image";
    }
  }
}

// Sizes are width first. The runs add up to 800 dust, 600 hairs and 200 scratches images.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagePatches,
    ::testing::Values(
        DamageCase{"dust",
                   assets::dust_patches,
                   {{200, {128, 128}}, {200, {16, 16}}, {200, {32, 32}}, {200, {64, 64}}}},
        DamageCase{"hairs", assets::hairs_patches, {{200, {128, 128}}, {200, {256, 256}}, {200, {64, 64}}}},
        DamageCase{"scratches",
                   assets::scratches_patches,
                   {{50, {256, 1024}}, {50, {64, 128}}, {50, {128, 256}}, {50, {128, 512}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the test per kind, this one compares the encoded files across the three sets: 800 + 600 +
// 200 = 1600 distinct hashes.
TEST(DamagePatches, AllSixteenHundredDifferAcrossKinds) {
  std::set<std::uint64_t> seen;
  for (const auto* set : {assets::dust_patches().get(), assets::hairs_patches().get(), assets::scratches_patches().get()})
    for (const auto& png : *set) EXPECT_TRUE(seen.insert(bytes_hash(png)).second);
  EXPECT_EQ(seen.size(), 1600u);
}

TEST(FalseColorLegend, ThreeEntriesOfOneImage) {
  const struct {
    const std::vector<overlay::image_entry>& list;
    const char* stem;
  } lists[] = {{overlay::false_color_gradient_images(), "falsecolor_gradient"},
               {overlay::false_color_scale_images(), "falsecolor_scale"}};
  for (const auto& l : lists) {
    ASSERT_EQ(l.list.size(), 3u);
    const char* suffix[] = {"_1k", "_4k", "_8k"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(l.list[i].resolution, i);
      EXPECT_EQ(l.list[i].name, std::string(l.stem) + suffix[i]);
      // The pointers themselves must match: three names refer to one stored image.
      EXPECT_EQ(l.list[i].data, l.list[0].data);
      EXPECT_EQ(l.list[i].size, l.list[0].size);
    }
    // One header is enough, since the three entries were just shown to share data and size.
    const auto header = complete_png(l.list[0].data, l.list[0].size);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 3840u);
    EXPECT_EQ(header->height, 2160u);
    EXPECT_EQ(header->channels(), 4);
  }
}

cv::Mat decode_entry(const overlay::image_entry& e) {
  return cv::imdecode(cv::Mat(1, static_cast<int>(e.size), CV_8U, const_cast<std::uint8_t*>(e.data)),
                      cv::IMREAD_UNCHANGED);
}

TEST(FalseColorLegend, GradientIsAWhiteToBlackRampOf256Levels) {
  const cv::Mat image = decode_entry(overlay::false_color_gradient_images()[0]);
  // Row first, then column: this is the top left corner of the bar, and the next line reads its
  // bottom right one. The bar therefore spans x 163 to 222 and y 151 to 2008, and the first four
  // points below, given x first, lie one pixel beyond its sides.
  EXPECT_EQ(image.at<cv::Vec4b>(151, 163), cv::Vec4b(255, 255, 255, 255));
  EXPECT_EQ(image.at<cv::Vec4b>(2008, 222), cv::Vec4b(0, 0, 0, 255));
  for (const cv::Point outside : {cv::Point(162, 1000), cv::Point(223, 1000), cv::Point(190, 150), cv::Point(190, 2009),
                                  cv::Point(2000, 1000)})
    EXPECT_EQ(image.at<cv::Vec4b>(outside)[3], 0) << outside;
  std::set<int> levels;
  // One above the largest byte, so the first row passes whatever its level.
  int previous = 256;
  for (int y = 151; y <= 2008; ++y) {
    const cv::Vec4b p = image.at<cv::Vec4b>(y, 190);
    EXPECT_EQ(p[3], 255);
    EXPECT_LE(p[0], previous);
    previous = p[0];
    levels.insert(p[0]);
  }
  // The bar has 1858 rows, about seven per level. Together with the falling order this means that
  // no level from 255 down to 0 is skipped.
  EXPECT_EQ(levels.size(), 256u);
}

// Probes single pixels, given row first: inside the panel, just beyond it and on its tick marks.
// Alpha 129 of 255 is what makes the panel translucent.
TEST(FalseColorLegend, ScaleIsATranslucentGreyPanelWithTicks) {
  const cv::Mat image = decode_entry(overlay::false_color_scale_images()[0]);
  EXPECT_EQ(image.at<cv::Vec4b>(600, 20), cv::Vec4b(127, 127, 127, 129));
  EXPECT_EQ(image.at<cv::Vec4b>(2054, 80), cv::Vec4b(127, 127, 127, 129));
  EXPECT_EQ(image.at<cv::Vec4b>(104, 80)[3], 0);
  EXPECT_EQ(image.at<cv::Vec4b>(1000, 163)[3], 0);
  EXPECT_EQ(image.at<cv::Vec4b>(105, 0)[3], 0) << "curved corner";
  // Rows 151 and 2008 are the first and last rows of the gradient bar, and 1079 is its middle, so
  // the ticks line up with the ramp.
  for (int row : {151, 1079, 2008}) EXPECT_EQ(image.at<cv::Vec4b>(row, 150), cv::Vec4b(255, 255, 255, 255)) << row;
}

}  // namespace
}  // namespace lumivane
