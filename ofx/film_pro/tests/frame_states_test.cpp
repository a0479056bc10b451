// The States a frame renders with: taken together when the frame begins, so that what the host
// changes while the frame renders, on the render's thread or beside it, reaches the next frame
// only; and the still picture of a thumbnail, which keeps this frame's damage amounts.
#include <lumivane/ofx/interaction.hpp>
#include "instance_factory.hpp"
#include "plugin_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace host = lumivane::ofx_host;
namespace support = lumivane::ofx::support;
using lumivane::ofx::FrameRun;
using lumivane::ofx::FrameRuns;
using lumivane::ofx::FrameSource;
using lumivane::ofx::FrameStates;

// The plug-in's own instance, steered at the moment a frame has begun: the test may edit the
// host's parameters then, or give every kind of damage the amount it chooses in place of this
// frame's step of the curves.
class SteeredInstance : public lumivane::ofx::Plugin {
 public:
  using Plugin::Plugin;
  FrameRuns::Joined begin_frame(const support::RenderArguments& args, const FrameSource& source) override {
    FrameRuns::Joined joined = Plugin::begin_frame(args, source);
    if (after_begin) std::exchange(after_begin, nullptr)();
    if (damage_factor) {
      FrameStates states = joined.run->states();
      for (auto type : states.render.film_damage.get_damage_types()) {
        type.amount_factor = *damage_factor;
        states.render.film_damage.set_damage_type(type);
      }
      joined.run = std::make_shared<FrameRun>(std::move(states));
    }
    return joined;
  }
  std::function<void()> after_begin;
  std::optional<float> damage_factor;
};

// Thumbnails are a host extension: the lenient host has them.
class FrameStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ofx_host.use_factory(factory));
    ASSERT_TRUE(ofx_host.create(instance));
    ASSERT_NE(factory.last, nullptr);
    // Grain differs from render to render by design.
    ASSERT_FALSE(instance->set_param("grainEnabled", "false"));
    source = host::make_test_chart(64, 48);
  }
  std::vector<unsigned char> render(bool thumbnail, int slices = 1, double time = 0) {
    host::RenderOptions options;
    options.thumbnail = thumbnail;
    options.slices = slices;
    options.time = time;
    return lumivane::ofx::testing::render(*instance, source, options).bytes;
  }
  SteeredInstance& steered() { return *factory.last; }

  lumivane::ofx::testing::PluginHost ofx_host;
  lumivane::ofx::testing::InstanceFactory<SteeredInstance> factory;
  std::unique_ptr<host::Instance> instance;
  host::FrameBuffer source;
};

// Switching every tool off as the frame has begun: the frame, full or a thumbnail, is the picture
// the tools gave when it began, and the next frame is the changed picture.
TEST_F(FrameStatesTest, AChangeAfterAFrameBeganReachesOnlyTheNextFrame) {
  for (bool thumbnail : {false, true}) {
    ASSERT_TRUE(ofx_host.create(instance));
    ASSERT_FALSE(instance->set_param("grainEnabled", "false"));
    const auto begun = render(thumbnail);
    steered().after_begin = [&] { EXPECT_FALSE(instance->press("allDisableButton")); };
    EXPECT_EQ(render(thumbnail), begun) << (thumbnail ? "thumbnail" : "full frame");
    EXPECT_NE(render(thumbnail), begun) << "switching every tool off changes the picture";
  }
}

// A host's edits on one thread while it renders frames of the same instance in slices on others:
// each slice is rendered from one whole State, the one before or the one after an edit, and every
// row of a frame is a row of one of the two pictures.
TEST_F(FrameStatesTest, EditsBesideSlicedRendersOfTheSameInstanceLeaveEveryRowOneStatesPicture) {
  const char* const impacts[] = {"100", "40"};
  std::vector<std::vector<unsigned char>> pictures;
  for (const char* impact : impacts) {
    ASSERT_FALSE(instance->set_param("outputImpact", impact));
    pictures.push_back(render(false));
    // With grain off, a thumbnail leaves out nothing these tools draw.
    ASSERT_EQ(render(true), pictures.back());
  }
  ASSERT_NE(pictures[0], pictures[1]);

  std::atomic<bool> rendering{true};
  std::thread editor([&] {
    for (int i = 0; rendering.load(); ++i) {
      EXPECT_FALSE(instance->set_param("outputImpact", impacts[i % 2]));
      std::this_thread::yield();
    }
  });
  const std::size_t row = static_cast<std::size_t>(source.width) * 4 * sizeof(float);
  for (int frame = 0; frame < 16; ++frame) {
    const auto out = render(frame % 2 == 1, 4, frame);
    for (int y = 0; y < source.height; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * row;
      const bool whole = std::memcmp(out.data() + at, pictures[0].data() + at, row) == 0 ||
                         std::memcmp(out.data() + at, pictures[1].data() + at, row) == 0;
      ASSERT_TRUE(whole) << "frame " << frame << ", row " << y;
    }
  }
  rendering.store(false);
  editor.join();
}

// A thumbnail draws film damage with the amount this frame's curves gave each kind of damage: at
// the least amount (a hundredth of 99 patches is none) no patch is drawn, at the full amount they
// are. Without the jitter each kind draws exactly as many patches as its amount says.
TEST_F(FrameStatesTest, AThumbnailKeepsThisFramesDamageAmounts) {
  if (!instance->param("filmDamageEnabled")) GTEST_SKIP() << "no film damage in this build";
  const auto undamaged = render(true);
  ASSERT_FALSE(instance->set_param("filmDamageEnabled", "true"));
  ASSERT_FALSE(instance->set_param("filmDamageAmountJitter", "false"));
  int kinds = 0;
  for (const auto& p : instance->effect().params.params)
    if (p->name.starts_with("filmDamageGroup") && p->name.ends_with("_amount")) {
      ASSERT_FALSE(instance->set_param(p->name, "99")) << p->name;
      ++kinds;
    }
  ASSERT_GT(kinds, 0) << "no kinds of damage";

  steered().damage_factor = 0.01f;
  EXPECT_EQ(render(true), undamaged);
  steered().damage_factor = 1.0f;
  EXPECT_NE(render(true), undamaged) << "full amounts draw patches in a thumbnail";
}

}  // namespace
