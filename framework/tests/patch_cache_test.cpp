/*
 * Exercises the cache that turns encoded patches into textures per command queue, and the cache
 * that remembers the first index and parameter record proposed for given settings and slot.
 * Patches come from a small bundle whose images have a solid grey level, so a texel read back
 * identifies the image. Key functions are checked against their sums written out in numbers.
 * Worker threads only count errors in their own element, and the main thread judges the counts
 * after joining them.
 */
#include "lumivane/framework/patch_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gpu_cache_support.hpp"
#include "lumivane/gpu/texture_input.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "support/queue_caches.hpp"

namespace {

using namespace lumivane;
using lumivane::test::png;
using lumivane::test::Rgba;
using lumivane::test::texel;

// Light dirt on black, one solid grey level per image so a texture tells which image it holds.
EncodedImage speck(int width, int height, int level) {
  // The one-pixel border is black, so the level is first met at (1, 1), where the tests read it;
  // texel (0, 0) must be 0.
  return png(
      width, height, [=](int x, int y) {
        const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
        return border ? Rgba{0, 0, 0, 255} : Rgba{level, level, level, 255};
      },
      false);
}

states::PatchState kind(const std::string& id = "test_dust") {
  states::PatchState state;
  state.id = id;
  state.name = id;
  return state;
}

/// Three 6 x 6 images and two 8 x 4 images; the bundle evens the groups out to three each.
const ImageSet& small_set() {
  // Areas are 36 and 32. The second group has only two images, so one of them appears twice among
  // its three patches.
  static const ImageSet set{speck(6, 6, 40), speck(8, 4, 200), speck(6, 6, 80), speck(6, 6, 120), speck(8, 4, 240)};
  return set;
}

/// The grey level inside an encoded patch image.
float level_of(const states::PatchImage& patch) {
  std::vector<std::uint8_t> pixels;
  std::size_t width = 0, height = 0, channels = 0;
  EXPECT_FALSE(TextureInput::decode_image(patch.data, TextureDesc::rgba8uint, pixels, width, height, channels));
  // Steps over one row and one pixel to (1, 1): with a width of 6 and four channels that is byte
  // 28.
  return pixels.at((1 * width + 1) * channels);
}

class PatchCache : public test::QueueTest {
 protected:
  // GoogleTest builds a new fixture per test, so each one starts with an empty cache.
  impl::patch_cache cache;
  PatchBundle bundle{kind(), small_set(), {0, 1}};
};

// Equal pointers mean that the stored texture was returned, different ones that it was made anew.
// A second queue must get its own texture for the same patch, bound to that queue, and keep it as
// well.
TEST_F(PatchCache, EachPatchIsDecodedOncePerQueue) {
  const auto& patch = bundle.get_patch(36, 0);
  ASSERT_TRUE(patch);
  auto texture = cache.get_texture(queue, patch, 0);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->get_width(), 6u);
  EXPECT_EQ(texture->get_height(), 6u);
  EXPECT_EQ(texture->get_pixel_format(), TextureDesc::rgba32float);
  EXPECT_EQ(cache.get_texture(queue, patch, 0), texture);

  BorrowedQueue other(test::device_pool());
  ASSERT_TRUE(other);
  ASSERT_NE(other.get(), queue);
  auto elsewhere = cache.get_texture(other.get(), patch, 0);
  ASSERT_TRUE(elsewhere);
  EXPECT_NE(elsewhere, texture);
  EXPECT_EQ(elsewhere->get_command_queue(), other.get());
  EXPECT_EQ(cache.get_texture(other.get(), patch, 0), elsewhere);
}

TEST_F(PatchCache, TheTexturesOfAQueueGoWithIt) {
  const auto& patch = bundle.get_patch(36, 0);
  ASSERT_TRUE(patch);
  // The lambda takes the queue as an argument, so the texture is made on the queue handed in and
  // not on the fixture's.
  EXPECT_TRUE(test::dropped_with_its_queue([&](const void* q) { return cache.get_texture(q, patch, 0); }));
}

TEST_F(PatchCache, TexturesShowTheBundlesPatchAtEachIndex) {
  // The bundle shuffled each group once: an index names the same patch on every call, and the
  // cache gives that patch's own image back.
  for (std::size_t area : bundle.get_sizes()) {
    ASSERT_EQ(bundle.count(area), 3u);
    // Six indices pass twice through a group of three, which also covers the wrap-around.
    for (std::size_t index = 0; index < 6; ++index) {
      const auto& patch = bundle.get_patch(area, index);
      ASSERT_TRUE(patch);
      EXPECT_EQ(bundle.get_patch(area, index), patch);
      // The slot is part of the texture key, so it is derived with the same wrap as the patch.
      // Index 4 uses slot 1, and index 7 names the same patch and slot, which is why the last
      // check expects the same texture.
      auto texture = cache.get_texture(queue, patch, index % 3);
      ASSERT_TRUE(texture);
      EXPECT_EQ(texture->get_width() * texture->get_height(), area);
      // texel() scales back to 8-bit units, so an image of level 40 must read as 40 here.
      EXPECT_NEAR(texel(texture, 1, 1)[0], level_of(*patch), 1e-3) << "area " << area << " index " << index;
      EXPECT_NEAR(texel(texture, 0, 0)[0], 0.0f, 1e-6);
      EXPECT_EQ(cache.get_texture(queue, bundle.get_patch(area, index + 3), index % 3), texture);
    }
  }
}

TEST_F(PatchCache, EmptyOrUndecodablePatchesGiveNothingAndStoreNothing) {
  EXPECT_FALSE(cache.get_texture(queue, nullptr, 0));
  // The patch has a plausible size but no bytes, so it differs from the null patch above.
  auto empty = std::make_shared<states::PatchImage>();
  empty->width = empty->height = 6;
  EXPECT_FALSE(cache.get_texture(queue, empty, 0));

  // Garbage of the same length, size and kind as a good patch has the good patch's key.
  const auto& good = bundle.get_patch(36, 0);
  // Copying keeps hash, width, height and data length; only the bytes are overwritten. If a failed
  // decode were stored under this shared key, the good patch below would get the failure back.
  auto garbage = std::make_shared<states::PatchImage>(*good);
  std::fill(garbage->data.begin(), garbage->data.end(), std::uint8_t{0x5a});
  ASSERT_EQ(impl::patch_texture_key(queue, *garbage, 0), impl::patch_texture_key(queue, *good, 0));
  for (int call = 0; call < 3; ++call) EXPECT_FALSE(cache.get_texture(queue, garbage, 0));
  auto texture = cache.get_texture(queue, good, 0);
  ASSERT_TRUE(texture);
  EXPECT_NEAR(texel(texture, 1, 1)[0], level_of(*good), 1e-3);
}

TEST_F(PatchCache, ClearGivesTexturesBackAndTheNextCallDecodesAgain) {
  const auto& patch = bundle.get_patch(32, 1);
  auto before = cache.get_texture(queue, patch, 1);
  ASSERT_TRUE(before);
  cache.clear();
  auto after = cache.get_texture(queue, patch, 1);
  ASSERT_TRUE(after);
  // The old texture is still held here, so the new one cannot reuse its address and pass for the
  // same object.
  EXPECT_NE(after, before);
  // A texture a caller holds is not affected by the clear.
  EXPECT_NEAR(texel(before, 1, 1)[0], level_of(*patch), 1e-3);
}

TEST_F(PatchCache, ConcurrentLookupsFromSeveralThreads) {
  constexpr int kThreads = 4;
  // One element per thread, so the workers can count without a lock.
  std::vector<int> missing(kThreads, 0), unstable(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Half the threads share the fixture's queue, half use their own.
      BorrowedQueue own(test::device_pool());
      // Odd threads use their own queue; threads 0 and 2 meet on the fixture's queue.
      const void* q = t % 2 ? own.get() : queue;
      for (std::size_t area : bundle.get_sizes())
        for (std::size_t index = 0; index < 3; ++index) {
          auto first = cache.get_texture(q, bundle.get_patch(area, index), index);
          if (!first) {
            ++missing[t];
            continue;
          }
          // Another thread on the same queue may replace the entry once, never empty it.
          auto again = cache.get_texture(q, bundle.get_patch(area, index), index);
          // Pointers may differ while another thread replaces the entry, but the width may not: 6
          // for area 36, 8 for area 32.
          if (!again || again->get_width() != first->get_width()) ++unstable[t];
        }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(missing[t], 0) << "thread " << t;
    EXPECT_EQ(unstable[t], 0) << "thread " << t;
  }
  // With the workers gone nothing replaces the entry any more, so two calls must now agree on the
  // pointer.
  auto settled = cache.get_texture(queue, bundle.get_patch(36, 0), 0);
  ASSERT_TRUE(settled);
  EXPECT_EQ(cache.get_texture(queue, bundle.get_patch(36, 0), 0), settled);
}

// Two groups of settings with their slots, and whether their keys are expected to be equal.
struct KeyCase {
  const char* name;
  float scale_a, size_a, negative_a;
  std::size_t slot_a;
  float scale_b, size_b, negative_b;
  std::size_t slot_b;
  bool same;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class PatchParamsKey : public ::testing::TestWithParam<KeyCase> {};

// Compares only whether the two keys are equal; the id is the same on both sides, so the sliders
// and the slot decide.
TEST_P(PatchParamsKey, CountsWholeSliderUnits) {
  const KeyCase& c = GetParam();
  states::PatchState a = kind(), b = kind();
  a.scale.value = c.scale_a;
  a.size_balance.value = c.size_a;
  a.negative_balance.value = c.negative_a;
  b.scale.value = c.scale_b;
  b.size_balance.value = c.size_b;
  b.negative_balance.value = c.negative_b;
  EXPECT_EQ(impl::patch_params_key(a, c.slot_a) == impl::patch_params_key(b, c.slot_b), c.same);
}

// Sliders are cut to whole units before weighting, so 50.9 counts as 50 and -0.5 as 0. The weights
// can coincide: a size balance of 10 adds 10 * 1000, just what a negative balance of 1 adds with
// its weight of 10000.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchParamsKey,
    ::testing::Values(KeyCase{"fraction_of_scale", 50.0f, 50, 0, 0, 50.9f, 50, 0, 0, true},
                      KeyCase{"next_scale", 50.0f, 50, 0, 0, 51.0f, 50, 0, 0, false},
                      KeyCase{"weighted_sums_coincide", 50.0f, 10, 0, 3, 50.0f, 0, 1, 3, true},
                      KeyCase{"other_slot", 50.0f, 50, 0, 0, 50.0f, 50, 0, 1, false},
                      KeyCase{"negative_balance", 50.0f, 50, 0, 0, 50.0f, 50, 1, 0, false},
                      KeyCase{"not_a_number_counts_as_zero", 50.0f, 0, 0, 0, 50.0f, std::nanf(""), -0.5f, 0, true}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(PatchKeys, FollowTheirDefiningSums) {
  states::PatchState state = kind("dust");
  state.scale.value = 50.0f;
  state.size_balance.value = 25.0f;
  state.negative_balance.value = 3.0f;
  // The terms are the id hash, slot 2 * 1000000, scale 50 * 10, size balance 25 * 1000 and
  // negative balance 3 * 10000.
  EXPECT_EQ(impl::patch_params_key(state, 2), fnv1a_64("dust") + 2'000'000u + 500u + 25'000u + 30'000u);
  EXPECT_NE(impl::patch_params_key(state, 0), impl::patch_params_key(kind("hairs"), 0));

  states::PatchImage patch;
  patch.hash = 0x0102030405060708ull;
  patch.data.resize(300);
  patch.width = 16;
  patch.height = 32;
  // The patch hash byte by byte, lowest first; the key contains the hash of these eight bytes, not
  // the patch hash itself.
  const std::uint8_t bytes[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  const std::uint64_t h = fnv1a_64(std::string_view(reinterpret_cast<const char*>(bytes), 8));
  // A made-up address: the key uses the queue pointer as a number, and 0x1000 reappears as the
  // first term of the sum.
  const void* queue = reinterpret_cast<const void*>(std::uintptr_t{0x1000});
  // After the queue and the hash come slot 5 * 100, data length 300 * 100000000, width 16 *
  // 1000000 and height 32 * 10000. The length counts but the bytes do not, and unsigned arithmetic
  // wraps on overflow.
  EXPECT_EQ(impl::patch_texture_key(queue, patch, 5),
            0x1000u + h + 500u + 300u * 100'000'000ull + 16'000'000u + 320'000u);
}

// Bytes count up from start and wrap after 255, so records with different starts differ in every
// byte.
patch_params_t record_filled_with(std::uint8_t start) {
  patch_params_t record;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  for (std::size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<std::uint8_t>(start + i);
  return record;
}

bool same_bytes(const patch_params_t& a, const patch_params_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(PatchParamsCache, TheFirstProposalForTheSettingsAndSlotIsKept) {
  impl::patch_params_cache cache;
  states::PatchState state = kind();
  EXPECT_EQ(cache.value_for(7, state, 0), 7u);
  // A later proposal is ignored, and the caller gets the stored 7 back.
  EXPECT_EQ(cache.value_for(3, state, 0), 7u);
  EXPECT_EQ(cache.value_for(4, state, 1), 4u);
  state.scale.value = 51.0f;
  EXPECT_EQ(cache.value_for(3, state, 0), 3u);
  state.scale.value = 50.0f;
  // Going back to a scale of 50 finds the first entry again; the entry for 51 did not displace it.
  EXPECT_EQ(cache.value_for(9, state, 0), 7u);

  // The record is kept whole, every byte of it, flags included.
  const patch_params_t first = record_filled_with(1), second = record_filled_with(101);
  EXPECT_TRUE(same_bytes(cache.params_for(first, state, 0), first));
  EXPECT_TRUE(same_bytes(cache.params_for(second, state, 0), first));
  EXPECT_TRUE(same_bytes(cache.params_for(second, state, 1), second));
  // Indices and records are remembered apart.
  EXPECT_EQ(cache.value_for(11, state, 5), 11u);
  EXPECT_TRUE(same_bytes(cache.params_for(second, state, 5), second));
}

// Private slots show that no entry is lost or mixed up under load, while slot 0 shows that a race
// has one lasting winner.
TEST(PatchParamsCache, ConcurrentLookupsFromSeveralThreads) {
  impl::patch_params_cache cache;
  constexpr int kThreads = 8;
  constexpr std::size_t kSlots = 300;
  const states::PatchState state = kind();
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < kSlots; ++k) {
        // Each thread owns its slots, and all of them race for slot 0.
        const std::size_t slot = 1 + t * kSlots + k;
        if (cache.value_for(slot * 3, state, slot) != slot * 3) ++wrong[t];
        const patch_params_t mine = record_filled_with(static_cast<std::uint8_t>(slot));
        if (!same_bytes(cache.params_for(mine, state, slot), mine)) ++wrong[t];
        // The result is ignored because any of the eight threads may have been first.
        cache.value_for(static_cast<std::uint64_t>(t), state, 0);
        cache.params_for(record_filled_with(static_cast<std::uint8_t>(t)), state, 0);
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;

  const std::uint64_t settled = cache.value_for(99, state, 0);
  // The workers proposed 0 to 7 for slot 0, so a value below 8 shows that one of them won and the
  // late 99 was refused.
  EXPECT_LT(settled, static_cast<std::uint64_t>(kThreads));
  const patch_params_t record = cache.params_for(record_filled_with(99), state, 0);
  // The first byte of a record is its start value, so it names the thread whose record was kept.
  EXPECT_LT(reinterpret_cast<const std::uint8_t*>(&record)[0], kThreads);
  for (std::size_t k = 0; k < kSlots; ++k) {
    // Slots 901 to 1200 belonged to thread 3. Proposing 0 must return the old slot * 3, which
    // proves that the entries outlived the race.
    const std::size_t slot = 1 + 3 * kSlots + k;
    EXPECT_EQ(cache.value_for(0, state, slot), slot * 3);
  }
}

// Compares the addresses of the shared pointers themselves, so the four threads and the main
// thread must have been given the same object, not copies that point to one cache.
TEST(PatchCacheInstances, AreMadeOnceForTheProcess) {
  std::vector<std::shared_ptr<impl::patch_cache>*> textures(4);
  std::vector<std::shared_ptr<impl::patch_params_cache>*> params(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      textures[t] = &impl::patch_cache_instance();
      params[t] = &impl::patch_params_cache_instance();
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(textures[t], &impl::patch_cache_instance());
    EXPECT_EQ(params[t], &impl::patch_params_cache_instance());
  }
  EXPECT_TRUE(impl::patch_cache_instance());
  EXPECT_TRUE(impl::patch_params_cache_instance());
}

}  // namespace
