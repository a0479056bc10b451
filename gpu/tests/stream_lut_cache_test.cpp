/*
 * Exercises the cache that turns a stream space request and a direction into a lookup texture for
 * one command queue. The fixture builds a request with an enabled forward table and a disabled
 * inverse one, and the tests compare the returned pointers: equal pointers mean the cached entry
 * was reused, different ones that a separate entry was made. They cover separation by queue, by
 * direction and by request field, the identity given for disabled directions, and release once the
 * queue is gone.
 */
#include "lumivane/gpu/stream_lut_cache.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/gpu_fixture.hpp"
#include "support/queue_caches.hpp"

namespace lumivane::test {
namespace {

namespace cache = impl::stream_lut_cache;

class StreamLutCacheTest : public GpuTest {
 protected:
  // A 2-node forward table whose entries are a tenth of the identity; no inverse table.
  StreamLutCacheTest() {
    // Red varies fastest and blue slowest. The 8 nodes of 4 floats give 32 values, from (0, 0, 0,
    // 1) to (0.1, 0.1, 0.1, 1).
    for (int b = 0; b < 2; ++b)
      for (int g = 0; g < 2; ++g)
        for (int r = 0; r < 2; ++r) table_.insert(table_.end(), {0.1f * r, 0.1f * g, 0.1f * b, 1.0f});
    request_.id = "cache_test_space";
    // The request holds a bare pointer into table_, so it is set after the table is filled and
    // table_ must not grow afterwards. Copies of the request point at the same floats.
    request_.forward = {true, 2, table_.data()};
    // The size 33 with a null pointer shows that a disabled table's size is not used: the lookup
    // for it has size 1.
    request_.inverse = {false, 33, nullptr};
  }
  std::vector<float> table_;
  cache::Request request_;
};

TEST_F(StreamLutCacheTest, EnabledTablesAreUploadedOncePerQueue) {
  const auto forward = cache::get(queue_, request_, LMVN_Forward);
  ASSERT_TRUE(forward);
  EXPECT_EQ(forward->get_lut_size(), 2u);
  EXPECT_EQ(forward->get_texture()->get_depth(), 2u);
  EXPECT_EQ(cache::get(queue_, request_, LMVN_Forward), forward);

  // queue_ is still borrowed here, so the pool has to hand out a different queue.
  const void* other = device_pool().get_default_command_queue();
  ASSERT_NE(other, queue_);
  const auto elsewhere = cache::get(other, request_, LMVN_Forward);
  device_pool().return_command_queue(other);
  EXPECT_NE(elsewhere, forward);
}

TEST_F(StreamLutCacheTest, DisabledDirectionsGetTheOneEntryIdentity) {
  for (int direction : {LMVN_Inverse, LMVN_None}) {
    const auto lut = cache::get(queue_, request_, direction);
    ASSERT_TRUE(lut) << direction;
    EXPECT_EQ(lut->get_lut_size(), 1u);
    EXPECT_EQ(lut->get_texture()->get_type(), TextureDesc::i3d);
  }
  // The keys differ although both directions yield a one-entry table.
  EXPECT_NE(cache::key(queue_, request_, LMVN_Inverse), cache::key(queue_, request_, LMVN_None));
}

// Every field of the key changes it and makes an entry of its own; the direction also chooses the
// table.
TEST_F(StreamLutCacheTest, KeyFollowsTheSpaceParameters) {
  const struct {
    const char* field;
    std::function<void(cache::Request&)> change;
  } fields[] = {
      {"id", [](cache::Request& r) { r.id = "another_space"; }},
      {"type", [](cache::Request& r) { r.type = LMVN_Camera; }},
      {"expandable", [](cache::Request& r) { r.expandable = true; }},
      {"log base", [](cache::Request& r) { r.log_base = 10.0f; }},
      {"log enabled", [](cache::Request& r) { r.log_enabled = true; }},
      {"gamma base", [](cache::Request& r) { r.gamma_base = 2.4f; }},
      {"gamma enabled", [](cache::Request& r) { r.gamma_enabled = true; }},
  };
  const std::uint64_t key = cache::key(queue_, request_, LMVN_Forward);
  const auto base = cache::get(queue_, request_, LMVN_Forward);
  ASSERT_TRUE(base);
  for (const auto& f : fields) {
    // Starting from a fresh copy each time means exactly one field differs from the base request.
    // The table is the same in each, so only the key can separate the entries.
    cache::Request changed = request_;
    f.change(changed);
    EXPECT_NE(cache::key(queue_, changed, LMVN_Forward), key) << f.field;
    const auto lut = cache::get(queue_, changed, LMVN_Forward);
    ASSERT_TRUE(lut) << f.field;
    EXPECT_NE(lut, base) << f.field;
    EXPECT_EQ(cache::get(queue_, changed, LMVN_Forward), lut) << f.field;
  }
  const auto none = cache::get(queue_, request_, LMVN_None);
  ASSERT_TRUE(none);
  EXPECT_NE(none, base) << "direction";
  EXPECT_EQ(none->get_lut_size(), 1u);
  // The base entry must survive the entries added after it.
  EXPECT_EQ(cache::get(queue_, request_, LMVN_Forward), base);
}

TEST_F(StreamLutCacheTest, TheLutsOfAQueueGoWithIt) {
  // The helper runs the lambda on a queue from its own pool and keeps only a weak pointer, so a
  // strong reference left in the cache makes this false. It also returns false when no queue or no
  // table could be obtained.
  EXPECT_TRUE(dropped_with_its_queue([&](const void* queue) { return cache::get(queue, request_, LMVN_Forward); }));
}

}  // namespace
}  // namespace lumivane::test
