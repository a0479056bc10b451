// The overscan mask mixin: publication order, replacement, and what listeners see.

#include <memory>
#include <vector>

#include "film_test_support.hpp"
#include "lumivane/processor/overscan_mask.hpp"

namespace lumivane::test {
namespace {

// A carrier that publishes the way the overscan stage does.
class Publisher : public OverscanMask {
 public:
  using OverscanMask::publish;
};

class OverscanMaskTest : public GpuTest {};

TEST_F(OverscanMaskTest, ListenersRunInOrderAndSeeTheNewMask) {
  Publisher overscan;
  EXPECT_FALSE(overscan.get_mask());
  auto first = make_empty(queue_, 4, 4);
  auto second = make_empty(queue_, 4, 4);

  // Two consumers copying the mask into members of their own, as the base chain wires them.
  std::shared_ptr<TextureHolder> damage_mask;
  std::shared_ptr<TextureHolder> grain_mask;
  std::vector<int> calls;
  overscan.add_listener([&] {
    calls.push_back(0);
    damage_mask = overscan.get_mask();
  });
  overscan.add_listener([&] {
    calls.push_back(1);
    grain_mask = overscan.get_mask();
  });
  ASSERT_EQ(overscan.listeners().size(), 2u);

  overscan.publish(first);
  EXPECT_EQ(calls, (std::vector<int>{0, 1}));
  EXPECT_EQ(damage_mask, first);
  EXPECT_EQ(grain_mask, first);

  // A copy taken earlier stays with its holder when the next mask replaces the stored one.
  const auto kept = damage_mask;
  overscan.publish(second);
  EXPECT_EQ(overscan.get_mask(), second);
  EXPECT_EQ(damage_mask, second);
  EXPECT_EQ(kept, first);
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 0, 1}));
}

TEST_F(OverscanMaskTest, SettingTheMaskAloneCallsNoListener) {
  Publisher overscan;
  int calls = 0;
  overscan.add_listener([&] { ++calls; });
  overscan.set_mask(make_empty(queue_, 1, 1));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(overscan.get_mask());
}

}  // namespace
}  // namespace lumivane::test
