/*
 * Exercises the gate cache on a tiny synthetic gate whose pixel values encode the frame, item,
 * column and row they came from. Tests fetch patches from a cache, read single texels back and
 * decode them, so they can tell which frame was served and which part of it was cut. Comparing the
 * shared pointers shows whether a patch came from the cache or was built again. Several tests
 * depend on a frame choice that varies, so they check ranges and repetition and not one fixed
 * frame.
 */
#include "lumivane/framework/gate_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gpu_cache_support.hpp"
#include "support/queue_caches.hpp"

namespace {

using namespace lumivane;
using lumivane::test::png;
using lumivane::test::Rgba;
using lumivane::test::texel;

// The frame is 2:1, which agrees with the aspect of 2 given to the test bundle.
constexpr int kWidth = 16, kHeight = 8;
constexpr int kPerforationWidth = 4;

// A gate frame tells where it came from: red is 20 x (frame + 1), green 10 x column, alpha
// 255 - 10 x row; blue is a checkerboard that a blur turns grey.
EncodedImage gate_frame(int frame) {
  // The largest values stay within a byte: frame 9 gives red 200, column 15 gives green 150, and
  // row 7 gives alpha 185. More than twelve frames would push red past 255.
  return png(kWidth, kHeight, [frame](int x, int y) {
    return Rgba{20 * (frame + 1), 10 * x, ((x + y) & 1) * 200, 255 - 10 * y};
  });
}

// A perforation frame: red names the frame, green the item (50 the first, 100 the second), blue
// steps from 0 to 200 after column 1.
EncodedImage perforation_frame(int item, int frame) {
  // Red and green are constant over the strip, so blurring or resampling leaves the frame and item
  // readable; only blue shows the softening.
  return png(kPerforationWidth, kHeight, [item, frame](int x, int) {
    return Rgba{20 * (frame + 1), 50 * (item + 1), x < 2 ? 0 : 200, 255};
  });
}

GateShape shape_of(const std::string& id, ImageSet frames) {
  GateShape shape;
  shape.state.id = id;
  shape.state.name = id;
  // Measured against the tiny frames, so a defocus gives a radius of several texels.
  shape.state.reference_width = kWidth;
  shape.frames = std::make_shared<const ImageSet>(std::move(frames));
  return shape;
}

// Builds a new object on each call, so two bundles with the same id are equal only by content. The
// shapes cover the separate cases: ten frames, a single frame, undecodable frames and no frames at
// all.
std::shared_ptr<OverscanBundleDefinition> make_bundle(const std::string& id = "test_gate") {
  auto bundle = std::make_shared<OverscanBundleDefinition>();
  bundle->id = id;
  bundle->caption = "Test gate";
  bundle->tags = {0, 1};
  bundle->aspect = 2.0f;
  // The corners enclose an area 12 wide and 6 high, from (2, 1) to (14, 7), centred in the 16 x 8
  // frame.
  bundle->frame = GateFrame{{kWidth, kHeight}, {2, 1}, {2, 7}, {14, 7}, {14, 1}};
  ImageSet normal;
  for (int i = 0; i < 10; ++i) normal.push_back(gate_frame(i));
  bundle->gates.push_back(shape_of("film_gate_neat_normal", normal));
  bundle->gates.push_back(shape_of("film_gate_empty", {gate_frame(0)}));
  // One image has bytes that are not a PNG, the other has no bytes, so both kinds of bad input are
  // present.
  const std::string not_png = "not a png file";
  bundle->gates.push_back(shape_of("broken", {EncodedImage(not_png.begin(), not_png.end()), EncodedImage{}}));
  bundle->gates.push_back(shape_of("no_frames", {}));
  // The first item gets three frames and the second two. The perforation test relies on this
  // difference, as frame 2 exists only in the first item.
  for (int item = 0; item < 2; ++item) {
    ImageSet strips;
    for (int i = 0; i < 3 - item; ++i) strips.push_back(perforation_frame(item, i));
    bundle->perforations[item] = shape_of("perforations", strips);
  }
  return bundle;
}

TextureDesc target_of(std::size_t width, std::size_t height) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  return desc;
}

// Undoes the red encoding: 60 / 20 = 3, less 1, is frame 2. Rounding absorbs an error of less than
// 10 in the channel.
int frame_code(const std::shared_ptr<TextureHolder>& texture) {
  return static_cast<int>(std::lround(texel(texture, 0, 0)[0] / 20.0f)) - 1;
}
int frame_of(const std::shared_ptr<OverscanSplit>& patch) { return frame_code(patch->left); }
// Green 50 gives item 0 and green 100 gives item 1.
int item_of(const std::shared_ptr<PerfSplit>& patch) {
  return static_cast<int>(std::lround(texel(patch->texture, 0, 0)[1] / 50.0f)) - 1;
}

// The fixture makes a new bundle for each test, so one test's caches can't affect another's. The
// queue comes from the base class.
class GateCache : public test::QueueTest {
 protected:
  /// A cache holding the test gate with `state`.
  std::shared_ptr<impl::gates_cache> cache_with(const states::Overscan& state) {
    auto cache = std::make_shared<impl::gates_cache>();
    cache->set_state(state);
    cache->set_bundle(bundle);
    return cache;
  }
  static states::Overscan moving_gate() {
    states::Overscan state;
    state.static_gate = false;
    return state;
  }

  std::shared_ptr<OverscanBundleDefinition> bundle = make_bundle();
  TextureDesc picture = target_of(kWidth, kHeight);
};

// Covers three reasons for an empty result: no bundle set, a shape id the bundle lacks, and a
// shape whose images can't be used.
TEST_F(GateCache, GivesNothingWithoutAGateAShapeOrAFrameThatDecodes) {
  impl::gates_cache empty;
  EXPECT_FALSE(empty.get_gate_patch(queue, picture, false));
  EXPECT_FALSE(empty.get_perforation_patch(queue, picture, true));

  states::Overscan unknown;
  // The test bundle has no shape with this id. Its perforations exist all the same, yet they are
  // withheld together with the gate.
  unknown.gate_shape_id = "film_gate_neat_sharp";
  auto without_shape = cache_with(unknown);
  EXPECT_FALSE(without_shape->get_gate_patch(queue, picture, false));
  EXPECT_FALSE(without_shape->get_perforation_patch(queue, picture, true));

  for (const char* id : {"broken", "no_frames"}) {
    states::Overscan state = moving_gate();
    state.gate_shape_id = id;
    auto cache = cache_with(state);
    // Repeated calls give the moving gate a chance to pick either undecodable image, and show that
    // a failure doesn't turn into a patch later.
    for (int call = 0; call < 6; ++call) EXPECT_FALSE(cache->get_gate_patch(queue, picture, false)) << id;
  }
}

TEST_F(GateCache, SplitsAFrameOfThePicturesHeightIntoFourBorders) {
  auto patch = cache_with(states::Overscan{})->get_gate_patch(queue, picture, false);
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->desc.width, 16u);
  EXPECT_EQ(patch->desc.height, 8u);
  struct Expected {
    const char* name;
    std::shared_ptr<TextureHolder> texture;
    std::size_t width, height;
    float first_column_green, first_row_alpha;
  };
  // The first texel of each part gives away where it was cut. The right part starts at column 12,
  // hence green 120; top and bottom start at column 4, hence 40; the bottom starts at row 6, hence
  // alpha 255 - 60 = 195.
  const Expected parts[] = {
      {"left", patch->left, 4, 8, 0, 255},
      {"right", patch->right, 4, 8, 120, 255},
      {"top", patch->top, 8, 2, 40, 255},
      {"bottom", patch->bottom, 8, 2, 40, 195},
  };
  // The static gate may settle on one of ten frames, so the frame is read from the patch and the
  // parts are then checked against it.
  const int frame = frame_of(patch);
  EXPECT_GE(frame, 0);
  EXPECT_LT(frame, 10);
  for (const auto& part : parts) {
    ASSERT_TRUE(part.texture) << part.name;
    EXPECT_EQ(part.texture->get_width(), part.width) << part.name;
    EXPECT_EQ(part.texture->get_height(), part.height) << part.name;
    EXPECT_EQ(part.texture->get_pixel_format(), TextureDesc::rgba32float) << part.name;
    const auto first = texel(part.texture, 0, 0);
    EXPECT_NEAR(first[0], 20.0f * (frame + 1), 1e-3) << part.name;
    EXPECT_NEAR(first[1], part.first_column_green, 1e-3) << part.name;
    EXPECT_NEAR(first[3], part.first_row_alpha, 1e-3) << part.name;
  }

  // Mirroring swaps the columns before the cut: the left part now starts with source column 15,
  // green 150, and the right part, at column 12, with source column 3, green 30.
  states::Overscan flipped;
  flipped.flip = true;
  auto mirrored = cache_with(flipped)->get_gate_patch(queue, picture, false);
  ASSERT_TRUE(mirrored);
  EXPECT_NEAR(texel(mirrored->left, 0, 0)[1], 150.0f, 1e-3);
  EXPECT_NEAR(texel(mirrored->right, 0, 0)[1], 30.0f, 1e-3);
}

// The frames are 8 high and the target 20, so they have to be resampled. The expected size comes
// from fitted_desc, which the cache has to agree with.
TEST_F(GateCache, ResamplesFramesOfAnotherHeightToTheFittedSize) {
  states::Overscan zoomed;
  zoomed.scale.value = 100.0f;
  for (const auto& state : {states::Overscan{}, zoomed}) {
    auto cache = cache_with(state);
    const TextureDesc target = target_of(40, 20);
    const TextureDesc fitted = bundle->fitted_desc(state, target, target_of(kWidth, kHeight), false);
    auto patch = cache->get_gate_patch(queue, target, false);
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->desc.width, fitted.width);
    EXPECT_EQ(patch->desc.height, fitted.height);
    EXPECT_EQ(patch->left->get_height(), fitted.height);
    // Bilinear resampling of a constant channel keeps it.
    EXPECT_NEAR(texel(patch->bottom, 1, 1)[0], 20.0f * (frame_of(patch) + 1), 1e-2);
  }
  // Makes sure the zoomed state really enlarges the frame beyond the target's 40 columns;
  // otherwise both passes of the loop would check the same size.
  EXPECT_GT(bundle->fitted_desc(zoomed, target_of(40, 20), target_of(kWidth, kHeight), false).width, 40u);

  auto cache = cache_with(states::Overscan{});
  // A strip follows the target's height alone: 4 x 8 doubles to 8 x 16, and the target's width of
  // 40 plays no part.
  auto tall = cache->get_perforation_patch(queue, target_of(40, 16), true);
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->texture->get_width(), 8u);
  EXPECT_EQ(tall->texture->get_height(), 16u);
  auto same_height = cache->get_perforation_patch(queue, picture, true);
  ASSERT_TRUE(same_height);
  EXPECT_EQ(same_height->texture->get_width(), 4u);
  EXPECT_EQ(same_height->texture->get_height(), 8u);
}

TEST_F(GateCache, AMovingGateNeverRepeatsAFrameAndServesEachFrameFromTheCache) {
  auto cache = cache_with(moving_gate());
  // Holding the first patch of each frame keeps it alive, so an equal pointer later can't be a new
  // patch at a reused address.
  std::vector<std::shared_ptr<OverscanSplit>> by_frame(10);
  int previous = -1;
  // Eighty calls for ten frames leave ample room for each frame to turn up, which the last loop
  // requires.
  for (int call = 0; call < 80; ++call) {
    auto patch = cache->get_gate_patch(queue, picture, false);
    ASSERT_TRUE(patch);
    const int frame = frame_of(patch);
    ASSERT_GE(frame, 0);
    ASSERT_LT(frame, 10);
    EXPECT_NE(frame, previous) << "call " << call;
    previous = frame;
    if (!by_frame[frame]) by_frame[frame] = patch;
    EXPECT_EQ(by_frame[frame], patch) << "frame " << frame << " decoded twice";
  }
  for (int frame = 0; frame < 10; ++frame) EXPECT_TRUE(by_frame[frame]) << "frame " << frame << " never chosen";
}

// With a single frame the rule against repeats has to give way, or a moving gate would have
// nothing to serve.
TEST_F(GateCache, TheOffShapeYieldsItsOneFrameOnEveryCall) {
  states::Overscan state = moving_gate();
  state.gate_shape_id = "film_gate_empty";
  auto cache = cache_with(state);
  auto first = cache->get_gate_patch(queue, picture, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(frame_of(first), 0);
  for (int call = 0; call < 5; ++call) EXPECT_EQ(cache->get_gate_patch(queue, picture, false), first);
}

TEST_F(GateCache, AStaticGateKeepsItsFirstFrameUntilTheGateOrStateChanges) {
  states::Overscan state;
  // The test rests on the default state being static, so a changed default stops it here.
  ASSERT_TRUE(state.static_gate);
  auto cache = cache_with(state);
  auto first = cache->get_gate_patch(queue, picture, false);
  ASSERT_TRUE(first);
  for (int call = 0; call < 10; ++call) EXPECT_EQ(cache->get_gate_patch(queue, picture, false), first);

  // Equal within the state's tolerances, or the same gate again: nothing is rebuilt.
  states::Overscan nearly = state;
  // These changes are tiny but not zero, so an exact comparison of states would rebuild. The
  // bundle set below is a different object with the same id, which must not cause a rebuild
  // either.
  nearly.exposure += 0.0005f;
  nearly.gate_defocus.value += 1e-6f;
  cache->set_state(nearly);
  cache->set_bundle(make_bundle());
  EXPECT_EQ(cache->get_gate_patch(queue, picture, false), first);

  // A patch handed out stays usable after a rebuild; the cache builds a new one.
  cache->reset();
  EXPECT_GE(frame_of(first), 0);
  auto after_reset = cache->get_gate_patch(queue, picture, false);
  ASSERT_TRUE(after_reset);
  // The old patch is still held, so the new one can't share its address and the comparison is
  // reliable.
  EXPECT_NE(after_reset, first);
  EXPECT_EQ(cache->get_gate_patch(queue, picture, false), after_reset);

  states::Overscan flipped = state;
  flipped.flip = true;
  cache->set_state(flipped);
  auto after_state = cache->get_gate_patch(queue, picture, false);
  EXPECT_NE(after_state, after_reset);
  // Only the id differs from the bundle before; the images are built the same way.
  cache->set_bundle(make_bundle("another_gate"));
  EXPECT_NE(cache->get_gate_patch(queue, picture, false), after_state);
}

TEST_F(GateCache, DefocusBlursOnlyWhenItsValueIsAboveZero) {
  // Blue alternates 0 and 200 between neighbours (0 at texel 1, 1); a sharp frame keeps that.
  const auto blue_at = [&](const states::Overscan& state) {
    auto patch = cache_with(state)->get_gate_patch(queue, picture, false);
    EXPECT_TRUE(patch);
    return patch ? texel(patch->left, 1, 1)[2] : -1.0f;
  };
  states::Overscan zero_value;
  // With the value at 0 this slider still maps to a positive result, as the assertion below
  // confirms. The blur must therefore be switched by the raw value, not the mapped one.
  zero_value.gate_defocus = {0.0f, 0.0f, 100.0f, 5.0f, 25.0f};
  ASSERT_GT(zero_value.gate_defocus.mapped(), 0.0f);
  EXPECT_NEAR(blue_at(zero_value), 0.0f, 1e-3);

  states::Overscan defocused;
  defocused.gate_defocus.value = 100.0f;
  // Blurring a checkerboard of 0 and 200 pulls texels towards the mean of 100. The wide margin
  // accepts 40 to 160 but rejects the sharp 0 and the -1 of a missing patch.
  EXPECT_NEAR(blue_at(defocused), 100.0f, 60.0f);
}

TEST_F(GateCache, PerforationsFollowTheModeAndNeverStartAtFrameZero) {
  auto cache = cache_with(states::Overscan{});
  // The starting frame may change with each rebuild, so one pass would prove little about frame 0.
  for (int rebuild = 0; rebuild < 12; ++rebuild) {
    cache->reset();
    auto patch = cache->get_perforation_patch(queue, picture, true);
    ASSERT_TRUE(patch);
    EXPECT_EQ(item_of(patch), 0);
    EXPECT_NE(frame_code(patch->texture), 0);
    // Softened: the step of blue from 0 to 200 between columns 1 and 2 is no longer sharp.
    const float softened = texel(patch->texture, 1, 3)[2];
    // Column 1 is 0 and column 2 is 200 in the source, so a value strictly between shows that both
    // were mixed.
    EXPECT_GT(softened, 5.0f);
    EXPECT_LT(softened, 195.0f);
  }

  // The second item holds two frames: after a rebuild they alternate, starting at frame 1.
  states::Overscan positive;
  positive.perforation_mode = 1;
  cache->set_state(positive);
  for (int call = 0; call < 6; ++call) {
    auto patch = cache->get_perforation_patch(queue, picture, true);
    ASSERT_TRUE(patch);
    EXPECT_EQ(item_of(patch), 1);
    EXPECT_EQ(frame_code(patch->texture), call % 2 == 0 ? 1 : 0) << "call " << call;
  }

  // Mode 2 keeps the frame choice of the last rebuild in mode 0 or 1 and takes the second item;
  // a frame the second item lacks gives nothing.
  states::Overscan hidden;
  hidden.perforation_mode = 2;
  // The default state is set first so that the frames are chosen for the three-frame item. Some of
  // those choices can then be missing from the second item, which is why only the patches that are
  // served get counted.
  cache->set_state(states::Overscan{});
  cache->set_state(hidden);
  int served = 0;
  for (int call = 0; call < 30; ++call) {
    if (auto patch = cache->get_perforation_patch(queue, picture, true)) {
      ++served;
      EXPECT_EQ(item_of(patch), 1);
    }
  }
  EXPECT_GT(served, 0);
}

// Textures belong to a queue, so patches are kept apart, but the static frame choice belongs to
// the cache and both queues show the same one.
TEST_F(GateCache, EachQueueGetsItsOwnPatches) {
  BorrowedQueue other(test::device_pool());
  ASSERT_TRUE(other);
  ASSERT_NE(other.get(), queue);
  auto cache = cache_with(states::Overscan{});
  auto here = cache->get_gate_patch(queue, picture, false);
  auto there = cache->get_gate_patch(other.get(), picture, false);
  ASSERT_TRUE(here);
  ASSERT_TRUE(there);
  EXPECT_NE(here, there);
  EXPECT_EQ(here->left->get_command_queue(), queue);
  EXPECT_EQ(there->left->get_command_queue(), other.get());
  EXPECT_EQ(frame_of(here), frame_of(there));
  EXPECT_EQ(cache->get_gate_patch(other.get(), picture, false), there);
  // Two empty results would compare equal, so this also fails if neither queue gets a perforation.
  EXPECT_NE(cache->get_perforation_patch(queue, picture, true), cache->get_perforation_patch(other.get(), picture, true));
}

// Gate and perforation patches are checked one after the other, each fetched on the queue the
// helper passes in.
TEST_F(GateCache, ThePatchesOfAQueueGoWithIt) {
  auto cache = cache_with(states::Overscan{});
  EXPECT_TRUE(test::dropped_with_its_queue([&](const void* q) { return cache->get_gate_patch(q, picture, false); }));
  EXPECT_TRUE(
      test::dropped_with_its_queue([&](const void* q) { return cache->get_perforation_patch(q, picture, true); }));
}

TEST_F(GateCache, ConcurrentRendersShareTheStaticFrame) {
  auto cache = cache_with(states::Overscan{});
  constexpr int kThreads = 6;
  std::vector<std::vector<int>> frames(kThreads);
  // Each thread writes only its own element, so no lock is needed. The element type is int because
  // std::vector<bool> packs several flags into one word, which threads could not write
  // independently.
  std::vector<int> missing(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // A queue per thread makes each one build its own patches, while the frame choice is shared
      // between them.
      BorrowedQueue own(test::device_pool());
      for (int call = 0; call < 4; ++call) {
        auto gate = cache->get_gate_patch(own.get(), picture, false);
        auto perforation = cache->get_perforation_patch(own.get(), picture, true);
        if (!gate || !perforation) {
          ++missing[t];
          continue;
        }
        frames[t].push_back(frame_of(gate));
      }
    });
  for (auto& thread : threads) thread.join();
  std::set<int> seen;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(missing[t], 0) << "thread " << t;
    seen.insert(frames[t].begin(), frames[t].end());
  }
  // One distinct frame means that all threads agreed; an empty set, with nothing served, fails as
  // well.
  EXPECT_EQ(seen.size(), 1u);
}

TEST(GateCacheInstance, IsMadeOnceForTheProcess) {
  // The address of the returned shared_ptr is compared, not the cache it points to, so a copy of
  // the pointer would be noticed.
  auto* first = &impl::gates_cache_instance();
  ASSERT_TRUE(*first);
  std::vector<std::shared_ptr<impl::gates_cache>*> seen(4);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &impl::gates_cache_instance(); });
  for (auto& thread : threads) thread.join();
  for (auto* slot : seen) EXPECT_EQ(slot, first);
}

}  // namespace
