// The film-gate stage: where it places the picture, its fallbacks, and the mask it publishes.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "lumivane/framework/gate_cache.hpp"
#include "lumivane/framework/gate_repository.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/processor/film.hpp"
#include "lumivane/processor/overscan.hpp"
#include "lumivane/processor/overscan_assembler.hpp"
#include "lumivane/processor/vignette.hpp"
#include "overscan_test_support.hpp"
#include "vignette_reference.hpp"

namespace lumivane::test {
namespace {

// Returns the repository's own gate, so tests that need a variant copy it first. The lookup result
// is dereferenced unchecked: the id must exist.
const OverscanBundleDefinition& default_gate() {
  return *impl::gate_repo_impl::find_by_id("film_gates_academy_super_35mm_137");
}

// Sets just the size and leaves the other fields at their defaults.
TextureDesc desc_of(std::size_t w, std::size_t h) {
  TextureDesc d;
  d.width = w;
  d.height = h;
  return d;
}

// One record is changed step by step, so later checks build on earlier edits: offset_x stays at 50
// from the second step to the end. Shifts are fractions of the frame.
TEST(OverscanPlacement, DefaultRecordKeepsThePictureSizeAndFollowsTheGateCentre) {
  const auto& gate = default_gate();
  const math::float2 center = gate.frame.center();
  states::Overscan ov;
  const auto p = overscan_placement(gate, ov, desc_of(1920, 1080));
  EXPECT_FLOAT_EQ(p.zoom, 1.0f);
  EXPECT_FLOAT_EQ(p.lens, 1.0f);
  // The picture's centre moves from the middle of the frame, 0.5, to the centre of the gate's
  // picture area.
  EXPECT_NEAR(p.shift_x, center[0] - 0.5f, 1e-6f);
  EXPECT_NEAR(p.shift_y, center[1] - 0.5f, 1e-6f);

  // Flip negates the gate's part of the shift and then the user's offset is added. With the gate
  // centre at 0.6 this would be -0.1 + 0.25 = 0.15, not -0.35.
  ov.flip = true;
  ov.offset_x.value = 50.0f;  // maps to 0.25
  const auto flipped = overscan_placement(gate, ov, desc_of(1920, 1080));
  EXPECT_NEAR(flipped.shift_x, -(center[0] - 0.5f) + 0.25f, 1e-6f) << "the offset is not mirrored";

  ov.flip = false;
  // At the top of the scale range the zoom reaches the fit scale and the gate's part of the shift
  // has faded to nothing, which leaves the 0.25 of the offset.
  ov.scale.value = ov.scale.max;
  const auto zoomed = overscan_placement(gate, ov, desc_of(1920, 1080));
  EXPECT_FLOAT_EQ(zoomed.zoom, zoomed.fit);
  EXPECT_NEAR(zoomed.shift_x, 0.25f, 1e-5f) << "at full zoom only the offset remains";

  // For a turned film the placement is given the size with its sides swapped, and the user's
  // horizontal offset becomes a vertical one: (0.25, 0) turns into (0, 0.25).
  ov.film_orientation = 1;
  const auto turned = overscan_placement(gate, ov, desc_of(1080, 1920));
  EXPECT_FLOAT_EQ(turned.offset_x, 0.0f);
  EXPECT_FLOAT_EQ(turned.offset_y, 0.25f);
}

TEST(OverscanPlacement, CentredPictureAreaHasNoShiftToFade) {
  OverscanBundleDefinition gate;
  // The area runs from 10 to 90 across and from 5 to 45 down, so its centre is (50, 25) in a gate
  // of 100 x 50, exactly one half both ways. It measures 80 x 40.
  gate.frame = GateFrame{{100, 50}, {10, 5}, {10, 45}, {90, 45}, {90, 5}};
  states::Overscan ov;
  ov.offset_y.value = -100.0f;
  // A picture as wide as the area, so the fit scale is exactly 1.
  const auto p = overscan_placement(gate, ov, desc_of(80, 40));
  ASSERT_FLOAT_EQ(p.fit, 1.0f);
  // Compared exactly, since 0.5 - 0.5 leaves no rounding error. The vertical shift is the offset
  // alone: -100 maps to -0.5.
  EXPECT_EQ(p.shift_x, 0.0f);
  EXPECT_FLOAT_EQ(p.shift_y, -0.5f);
}

// Runs the stage on its own, outside a film, and gathers what it wrote, how often it published and
// which mask it holds afterwards.
class OverscanStageTest : public GpuTest {
 protected:
  // The gates cache is shared by the process. It is emptied before the base class cleans up, so
  // layers built in one test do not reach the next.
  void TearDown() override {
    impl::gates_cache_instance()->reset();
    GpuTest::TearDown();
  }

  // What a run leaves behind. published counts the listener's calls; mask is the stage's mask
  // after the run and can be null.
  struct Run {
    std::vector<Pixel> output;
    int published = 0;
    std::shared_ptr<TextureHolder> mask;
  };

  /// One run on a w x h picture with a listener counting publications.
  Run run(const State& state, int w, int h, const std::shared_ptr<TextureHolder>& earlier_mask = nullptr) {
    // The pattern's seed of 2 is part of the contract with the tests, which build the same pattern
    // to compare a fallback with its source.
    auto source = make_picture(queue_, overscan_pattern(w, h, 2), w);
    auto destination = make_empty(queue_, w, h);
    OverscanKernel stage(queue_, state, nullptr, nullptr);
    // set_mask stores the mask without calling listeners, so an earlier mask does not count as a
    // publication.
    if (earlier_mask) stage.set_mask(earlier_mask);
    Run r;
    // The listener checks that the mask is already in place when it is called: the stage has to
    // store the mask first and notify afterwards.
    stage.add_listener([&] {
      ++r.published;
      EXPECT_TRUE(stage.get_mask());
    });
    stage.process(source, destination);
    r.output = read_picture(destination);
    r.mask = stage.get_mask();
    return r;
  }
};

// Covers a State that does not ask for the gate and one whose gate id is not in the repository.
// With the vignette off the fallback must be an exact copy, and a mask set before the run has to
// survive it.
TEST_F(OverscanStageTest, FallsBackToACopyWithoutPublishing) {
  const auto picture = overscan_pattern(12, 8, 2);
  auto earlier = make_empty(queue_, 2, 2);
  State off;
  off.vignette_options.enabled = false;
  State unknown = off;
  unknown.overscan.enabled = true;
  unknown.overscan.id = "no_such_gate";
  for (const State& s : {off, unknown}) {
    const auto r = run(s, 12, 8, earlier);
    expect_identical(r.output, picture);
    EXPECT_EQ(r.published, 0);
    EXPECT_EQ(r.mask, earlier) << "the earlier mask stays";
  }
}

TEST_F(OverscanStageTest, GateWithoutFramesFallsBackWithoutPublishing) {
  // A gate the repository knows but whose shape has no frame: no gate layer can be built.
  auto gate = std::make_shared<OverscanBundleDefinition>(default_gate());
  // The copy gets an id of its own so that it does not take the place of the default gate in the
  // repository.
  gate->id = "gate_without_frames";
  // The sets are replaced, not emptied in place, because the copied gate still shares them with
  // the default one.
  for (auto& shape : gate->gates) shape.frames = std::make_shared<const ImageSet>();
  auto& gates = impl::gate_repo()->gates;
  // The repository is keyed by the hash of the id, so the key must be made from the same id that
  // the State carries.
  gates[fnv1a_64(gate->id)] = gate;
  State s;
  s.overscan.enabled = true;
  s.overscan.id = gate->id;
  s.vignette_options.enabled = false;
  const auto r = run(s, 12, 8);
  // The repository outlives the test, so the gate is taken out again as soon as the run is over.
  gates.erase(fnv1a_64(gate->id));
  expect_identical(r.output, overscan_pattern(12, 8, 2));
  EXPECT_EQ(r.published, 0);
  EXPECT_FALSE(r.mask);
}

// The expected picture is a single pass of the vignette kernel over the same source. At exposure
// -2 a second pass would darken the edges again, so applying it twice in the fallback would not
// match.
TEST_F(OverscanStageTest, FallbackAppliesTheVignetteOnce) {
  State s;
  s.overscan.enabled = true;
  s.overscan.id = "no_such_gate";
  s.vignette_options.enabled = true;
  s.vignette_options.exposure.value = -2.0f;
  const auto r = run(s, 12, 8);
  auto source = make_picture(queue_, overscan_pattern(12, 8, 2), 12);
  auto expected = make_empty(queue_, 12, 8);
  VignetteKernel(queue_, s, source, expected).process();
  expect_identical(r.output, read_picture(expected));
}

TEST_F(OverscanStageTest, FramesThePictureAndPublishesAMaskOfItsSize) {
  // Orientation 1 works in a turned frame inside the stage, yet the mask has to come out at 48 x
  // 27, the size of the picture that went in.
  for (int orientation : {0, 1}) {
    State s;
    s.overscan.enabled = true;
    s.overscan.film_orientation = orientation;
    s.vignette_options.enabled = false;
    const auto r = run(s, 48, 27);
    EXPECT_EQ(r.published, 1) << "orientation " << orientation;
    ASSERT_TRUE(r.mask);
    EXPECT_EQ(r.mask->get_width(), 48u);
    EXPECT_EQ(r.mask->get_height(), 27u);
    bool strip_seen = false;
    float lowest = 1.0f;
    for (const auto& m : read_picture(r.mask)) {
      lowest = std::min(lowest, m[0]);
      EXPECT_EQ(m[3], 1.0f);
      EXPECT_GE(m[0], 0.0f);
      EXPECT_LE(m[0], 1.0f);
      // A mask value below 0.9 counts as a strip; the distance from 1 keeps rounding from passing
      // for one. One such pixel is enough.
      strip_seen = strip_seen || m[0] < 0.9f;
    }
    EXPECT_TRUE(strip_seen) << "the default gate shows its perforations; lowest mask " << lowest << " orientation "
                            << orientation;
    // The framed picture has to be opaque and finite all over, including where the gate covers it.
    for (const auto& p : r.output) {
      for (float c : p) EXPECT_TRUE(std::isfinite(c));
      EXPECT_EQ(p[3], 1.0f);
    }
  }
}

TEST_F(OverscanStageTest, PerforationsOffLeaveTheMaskAtOne) {
  State s;
  s.overscan.enabled = true;
  // Mode 2 hides the perforations but the gate is still drawn, so one mask is published and it is
  // 1 throughout.
  s.overscan.perforation_mode = 2;
  s.vignette_options.enabled = false;
  const auto r = run(s, 32, 18);
  ASSERT_EQ(r.published, 1);
  for (const auto& m : read_picture(r.mask)) EXPECT_NEAR(m[0], 1.0f, 1e-6f);
}

// ---- The framed picture against a CPU version of the stage --------------------------------------

/// `kernel_rotate90` on the CPU: up and down are the two quarter turns.
Image rotated(const Image& source, Rotate90Mode mode) {
  // Width and height change places. Up puts the source's top right corner at the top left: for 48
  // x 27, the result's (0, 0) reads (47, 0). Down reads (0, 26) there instead. One undoes the
  // other, which the reference relies on to turn its result back.
  Image r{source.height, source.width, {}};
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      r.pixels.push_back(mode == Rotate90Mode::up ? source.at(r.height - 1 - y, x) : source.at(y, r.width - 1 - x));
    }
  }
  return r;
}

/// `TextureHolder::Crop` with the same fraction off both sides of each axis.
Image trimmed(const Image& source, float sides, float ends) {
  // The cut is rounded down and taken off both sides. A width of 60 with 0.1 loses 6 on each side
  // and gives 48; 61 cut for a picture of 48 loses 6.5, rounded to 6, and keeps 49.
  const int x0 = static_cast<int>(std::floor(source.width * sides));
  const int y0 = static_cast<int>(std::floor(source.height * ends));
  Image r{source.width - 2 * x0, source.height - 2 * y0, {}};
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) r.pixels.push_back(source.at(x + x0, y + y0));
  return r;
}

// A case is a name and an edit applied to the State. A plain function pointer is enough, since the
// lambdas in the list capture nothing.
struct FramedCase {
  std::string name;
  void (*edit)(State&);
};

// GoogleTest finds this by argument-dependent lookup and prints the name. Otherwise it would print
// the raw bytes of the struct, pointers included.
void PrintTo(const FramedCase& c, std::ostream* os) { *os << c.name; }

// Checks the whole stage against a CPU version built from smaller references: placement, resample,
// vignette, trimming and overlay. A gate of its own is registered for the length of each test.
class OverscanFramedTest : public OverscanStageTest, public ::testing::WithParamInterface<FramedCase> {
 protected:
  // The default gate with one perforation frame: a run draws the next perforation frame, so only
  // with one frame does the reference's gate layer show the strips the stage's run drew.
  static constexpr const char* kGate = "academy_super_35_with_one_perforation_frame";

  void SetUp() override {
    OverscanStageTest::SetUp();
    // The copy shares its frame sets with the default gate, so the loop below gives each
    // perforation a new set and leaves the shared one as it was.
    auto gate = std::make_shared<OverscanBundleDefinition>(default_gate());
    gate->id = kGate;
    for (auto& item : gate->perforations) {
      // front() on an empty set is undefined, so SetUp stops here if the default gate has no
      // perforation frames.
      ASSERT_FALSE(item.frames->empty());
      item.frames = std::make_shared<const ImageSet>(ImageSet{item.frames->front()});
    }
    impl::gate_repo()->gates[fnv1a_64(kGate)] = gate;
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the gate leaves the repository first, then the base class empties
    // the cache that may hold its layers.
    impl::gate_repo()->gates.erase(fnv1a_64(kGate));
    OverscanStageTest::TearDown();
  }

  /// The stage's output and mask worked out on the CPU from the gate layer the gates cache gives
  /// for the framed picture (the layer is tested on its own).
  std::pair<Image, Image> reference(const State& state, const Image& source) {
    const auto& ov = state.overscan;
    const bool turned = ov.film_orientation == 1;
    // A turned film is handled by turning the picture, doing all the work upright in that frame
    // and turning both results back at the end. From here on w and h are those of the turned
    // picture: 27 x 48 for a source of 48 x 27.
    const Image picture = turned ? rotated(source, Rotate90Mode::up) : source;
    const int w = picture.width, h = picture.height;
    const auto& gate = impl::repo_find(*impl::gate_repo(), fnv1a_64(ov.id));
    const OverscanPlacement p = overscan_placement(*gate, ov, desc_of(w, h));

    // The picture scaled and shifted into the gate's picture area.
    Image framed{w, h, {}};
    // The picture keeps its proportions, with the same scale on both axes, and is not rotated.
    // Quarter turns are done separately by rotated.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        framed.pixels.push_back(transform_reference(picture, {-p.shift_x, -p.shift_y, 0.0f, p.lens, p.lens}, x, y));

    // The vignette in the frame's geometry: sized with the picture, centred where the gate moved
    // the picture's centre (the user's offset aside), its ratio turned with the frame.
    if (state.vignette_options.include && state.vignette_options.enabled) {
      // A copy, because the settings are rewritten for this frame and the caller's State must stay
      // as it was.
      states::Vignette v = state.vignette_options;
      v.gradient.value *= p.lens;
      // Shifts are fractions of the frame, while the vignette's position spans two units across
      // it, hence the factor 2. With a shift of 0.35 of which 0.25 is the user's offset, the
      // centre moves by 2 * 0.1 = 0.2.
      v.position.coord = math::float2{v.position.coord[0] + 2.0f * (p.shift_x - p.offset_x),
                                      v.position.coord[1] + 2.0f * (p.shift_y - p.offset_y)};
      // Width and height have changed places, so a ratio that stretched one axis has to stretch
      // the other: 60 becomes -60.
      if (turned) v.ratio.value = -v.ratio.value;
      const auto a = vignette_arguments(v, w, h);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          Pixel& c = framed.pixels[static_cast<std::size_t>(y * w + x)];
          c = vignette_reference(c, a, x, y, w, h);
        }
      }
    }

    // The gate's scan frame, cut evenly to the picture where it reaches past it.
    const auto layer = OverscanAssembler(make_empty(queue_, w, h), gate, ov).assemble();
    // ASSERT cannot be used in a function that returns a value, so a missing layer is reported
    // here and empty images go back. The caller's size check then stops the test.
    EXPECT_TRUE(layer);
    if (!layer) return {};
    Image scan = image_of(layer->layer), mask = image_of(layer->mask);
    const float lw = scan.width, lh = scan.height;
    // The fraction to cut from each side. A scan frame 60 wide over a picture of 48 gives 12 / 60
    // * 0.5 = 0.1. A frame no wider than the picture gives 0 and is left to the overlay to centre.
    const float sides = lw > w ? (lw - w) / lw * 0.5f : 0.0f;
    const float ends = lh > h ? (lh - h) / lh * 0.5f : 0.0f;
    scan = trimmed(scan, sides, ends);
    // The mask gets the same cut as the scan frame; otherwise the strips in the mask would no
    // longer lie over those in the picture.
    mask = trimmed(mask, sides, ends);

    // The mask has no picture beneath it, so it is laid over transparent black with the same
    // overlay rule as the scan frame and lands in the same place.
    const Image cleared{w, h, std::vector<Pixel>(static_cast<std::size_t>(w * h), Pixel{0, 0, 0, 0})};
    Image output{w, h, {}}, published{w, h, {}};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        output.pixels.push_back(overlay_reference(framed, scan, {}, x, y, w, h));
        published.pixels.push_back(overlay_reference(cleared, mask, {}, x, y, w, h));
      }
    }
    // Both results are turned back, so that picture and mask have the orientation of the source.
    if (!turned) return {output, published};
    return {rotated(output, Rotate90Mode::down), rotated(published, Rotate90Mode::down)};
  }
};

TEST_P(OverscanFramedTest, FramesThePictureAsTheCpuDoes) {
  constexpr int w = 48, h = 27;
  State state;
  state.overscan.enabled = true;
  state.overscan.id = kGate;
  state.vignette_options.enabled = false;
  // Applied last, so a case can switch the vignette back on or override any other default set
  // above.
  GetParam().edit(state);
  const auto r = run(state, w, h);
  // An ASSERT, because without a publication there is no mask to read further down.
  ASSERT_EQ(r.published, 1);
  const auto [output, mask] = reference(state, Image{w, h, overscan_pattern(w, h, 2)});
  ASSERT_EQ(output.pixels.size(), r.output.size());
  expect_near(r.output, output.pixels, 2e-4f);
  expect_near(read_picture(r.mask), mask.pixels, 2e-4f);
}

// An off-centre position and a ratio other than 0 are chosen so that the shift with the gate and
// the sign change for a turned film both affect the picture.
void vignetted(State& s) {
  auto& v = s.vignette_options;
  v.enabled = true;
  v.exposure.value = -2.0f;
  v.gradient.value = 30.0f;
  v.position.coord = math::float2{0.2f, -0.1f};
  v.ratio.value = 60.0f;
}

// Turning and the vignette are tried apart and together, so a failure in TurnedVignetted alone
// points to the vignette's change of geometry. The zoomed case adds flip and offsets on both axes.
INSTANTIATE_TEST_SUITE_P(
    Framings, OverscanFramedTest,
    ::testing::Values(FramedCase{"Upright", [](State&) {}},
                      FramedCase{"UprightVignetted", vignetted},
                      // Zoomed in, the scan frame reaches past the picture and is trimmed on all sides.
                      FramedCase{"ZoomedShiftedFlippedVignetted",
                                 [](State& s) {
                                   vignetted(s);
                                   auto& o = s.overscan;
                                   // The middle of the setting's own range, so the case stays
                                   // valid if the limits change.
                                   o.scale.value = 0.5f * (o.scale.min + o.scale.max);
                                   o.lens_zoom.value = 0.5f * (o.lens_zoom.min + o.lens_zoom.max);
                                   s.overscan.offset_x.value = 30.0f;
                                   s.overscan.offset_y.value = -20.0f;
                                   s.overscan.flip = true;
                                 }},
                      FramedCase{"Turned", [](State& s) { s.overscan.film_orientation = 1; }},
                      FramedCase{"TurnedVignetted",
                                 [](State& s) {
                                   vignetted(s);
                                   s.overscan.film_orientation = 1;
                                 }}),
    [](const auto& info) { return info.param.name; });

// Which optional stages are in the base chain, and who then listens for the mask. Film damage is
// in each list because the test leaves it in the chain.
struct ListenerCase {
  std::string name;
  bool halation, bloom, grain;
  /// The consumers that take the mask, in the order their listeners run.
  std::vector<processor::Stage> consumers;
};

// Builds a real base chain, since the listeners are wired there and not by the overscan stage
// itself.
class OverscanListenerTest : public GpuTest, public ::testing::WithParamInterface<ListenerCase> {};

TEST_P(OverscanListenerTest, BaseChainHandsEachPublishedMaskToItsConsumers) {
  const auto& c = GetParam();
  State s;
  // The stage is disabled but still included, so the chain builds it and wires its listeners.
  s.overscan.enabled = false;
  s.halation_options.include = c.halation;
  s.bloom_options.include = c.bloom;
  s.grain_options.include = c.grain;
  // The colour head takes the mask too; its listener is tested with that stage.
  s.print_options.color_head.include = s.film_breath.include = false;
  processor::Base base(queue_, s, nullptr, nullptr);
  const auto overscan = std::dynamic_pointer_cast<OverscanKernel>(base.kernel(processor::Stage::overscan));
  ASSERT_TRUE(overscan);
  // The listeners are in place right after construction, before any update. The number is compared
  // with the expected consumers.
  EXPECT_EQ(overscan->listeners().size(), c.consumers.size());
  base.update(s);
  EXPECT_FALSE(base.find(processor::Stage::overscan)->enabled);
  s.overscan.enabled = true;
  // Switching the gate on through update enables the stage that already exists; the chain is not
  // built anew.
  base.update(s);
  EXPECT_TRUE(base.find(processor::Stage::overscan)->enabled);
}

// With halation and bloom both in the chain, their mixer takes the mask for the two of them, so
// that case has three listeners and not four. With one of them alone, that stage listens itself.
INSTANTIATE_TEST_SUITE_P(
    Consumers, OverscanListenerTest,
    ::testing::Values(ListenerCase{"None", false, false, false, {processor::Stage::film_damage}},
                      ListenerCase{"GrainOnly", false, false, true, {processor::Stage::film_damage, processor::Stage::film_grain}},
                      ListenerCase{"MixerAndGrain", true, true, true,
                                   {processor::Stage::film_damage, processor::Stage::halation_bloom_mixer, processor::Stage::film_grain}},
                      ListenerCase{"HalationAlone", true, false, false, {processor::Stage::film_damage, processor::Stage::halation}},
                      ListenerCase{"BloomAlone", false, true, false, {processor::Stage::film_damage, processor::Stage::bloom}}),
    [](const auto& info) { return info.param.name; });

// Without its include the stage is absent from the chain and the lookup gives null, unlike a
// disabled stage, which can still be found.
TEST_F(OverscanStageTest, NotBuiltWithoutItsInclude) {
  State s;
  s.overscan.include = false;
  EXPECT_FALSE(processor::Base(queue_, s, nullptr, nullptr).kernel(processor::Stage::overscan));
}

TEST_F(OverscanStageTest, ABaseChainRunPublishesTheFramesMask) {
  State s;
  s.overscan.enabled = true;
  s.vignette_options.enabled = false;
  s.halation_options.include = s.bloom_options.include = false;
  s.grain_options.include = true;
  // Grain is in the chain as a consumer of the mask but does not run.
  s.grain_options.enabled = false;
  processor::Base base(queue_, s, nullptr, nullptr);
  // The State is applied before process, as in the listener test where update switches the stage
  // on.
  base.update(s);
  auto source = make_picture(queue_, overscan_pattern(32, 18, 1), 32);
  auto destination = make_empty(queue_, 32, 18);
  base.process(source, destination, false);
  const auto overscan = std::dynamic_pointer_cast<OverscanKernel>(base.kernel(processor::Stage::overscan));
  ASSERT_TRUE(overscan->get_mask());
  // The published mask has the width of the picture that was processed, not that of the gate's
  // scan.
  EXPECT_EQ(overscan->get_mask()->get_width(), 32u);
}

}  // namespace
}  // namespace lumivane::test
