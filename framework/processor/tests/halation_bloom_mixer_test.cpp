// The halation and bloom mixer: each combination of the two tools and their mask views against
// the two stages run on their own and combined on the CPU.

#include "lumivane/processor/halation_bloom_mixer.hpp"

#include <algorithm>
#include <string>

#include "film_test_support.hpp"
#include "lumivane/processor/film_bloom.hpp"
#include "lumivane/processor/halation.hpp"

namespace lumivane::test {
namespace {

// Runs the mixer on a small picture with a bright square and rebuilds its output from two separate
// stage runs. One run gives the picture with halation added, the other the bloom glow alone, so
// the halation glow is the first run minus the source. The flags of a case set the mixer's state
// and also pick the branch of the CPU formula, so both sides must read them in the same way.
struct MixCase {
  std::string name;
  bool halation;
  bool bloom;
  bool halation_mask;
  bool bloom_mask;
};

class MixerTest : public GpuTest, public ::testing::WithParamInterface<MixCase> {
 protected:
  static std::vector<Pixel> picture() {
    std::vector<Pixel> pixels(24 * 24, Pixel{0.08f, 0.1f, 0.12f, 1.0f});
    for (int y = 9; y < 15; ++y) {
      for (int x = 9; x < 15; ++x) pixels[y * 24 + x] = {1.0f, 0.97f, 0.9f, 1.0f};
    }
    return pixels;
  }

  // Runs one stage by itself into a fresh 24x24 texture. Stage must have the constructor and the
  // process(source, destination) call that HalationKernel and FilmBloomKernel share.
  template <typename Stage>
  std::vector<Pixel> alone(const State& state, const std::shared_ptr<TextureHolder>& source) {
    auto destination = make_empty(queue_, 24, 24);
    Stage(queue_, state, nullptr, nullptr).process(source, destination);
    return read_picture(destination);
  }
};

TEST_P(MixerTest, CombinesTheTwoGlowsComputedFromOnePicture) {
  const auto& p = GetParam();
  State state;
  state.halation_options.enabled = p.halation;
  state.bloom_options.enabled = p.bloom;
  state.halation_options.mask_view.mode = p.halation_mask;
  state.bloom_options.mask_view.mode = p.bloom_mask;
  // The size equals the picture's height, so the glows are worked out without reducing the
  // picture.
  state.halation_options.basic_size = state.bloom_options.basic_size = 24.0f;
  state.halation_options.opacity.value = 100.0f;
  state.bloom_options.impact.value = 100.0f;
  const auto in = picture();
  auto source = make_picture(queue_, in, 24);
  auto destination = make_empty(queue_, 24, 24);
  HalationBloomMixer(queue_, state, source, destination).process();

  // The mask view settings are fixed here whatever the case asks for: h must hold source plus
  // halation and b the bloom alone, or the sums below would count the source twice or not at all.
  auto stages = state;
  stages.halation_options.mask_view.mode = false;
  stages.bloom_options.mask_view.mode = true;
  const auto h = alone<HalationKernel>(stages, source);
  const auto b = alone<FilmBloomKernel>(stages, source);
  std::vector<Pixel> expected;
  for (std::size_t i = 0; i < in.size(); ++i) {
    Pixel r = in[i];
    for (int c = 0; c < 3; ++c) {
      // With source 0.08, h 0.12 and b 0.03, the halation glow is 0.04. Both mask views give
      // max(0.04, 0.03) = 0.04, no mask view gives 0.12 + 0.03 = 0.15, and a single mask view
      // gives that tool's glow without the source.
      if (p.halation && p.bloom) {
        if (p.bloom_mask) {
          r[c] = p.halation_mask ? std::max(h[i][c] - in[i][c], b[i][c]) : b[i][c];
        } else {
          r[c] = p.halation_mask ? h[i][c] - in[i][c] : h[i][c] + b[i][c];
        }
      } else if (p.halation) {
        r[c] = p.halation_mask ? h[i][c] - in[i][c] : h[i][c];
      } else if (p.bloom) {
        // b lacks the source, so it is added here, while h already contains it.
        r[c] = p.bloom_mask ? b[i][c] : b[i][c] + in[i][c];
      }
    }
    expected.push_back(r);
  }
  // The two glows pass through half-float textures inside the mixer.
  expect_near(read_picture(destination), expected, 2e-3f);
}

INSTANTIATE_TEST_SUITE_P(Cases, MixerTest,
                         ::testing::Values(MixCase{"HalationOnly", true, false, false, false},
                                           MixCase{"HalationOnlyMaskView", true, false, true, false},
                                           MixCase{"BloomOnly", false, true, false, false},
                                           MixCase{"BloomOnlyMaskView", false, true, false, true},
                                           MixCase{"BothAdd", true, true, false, false},
                                           MixCase{"BothMaskViewsTakeTheBrighterGlow", true, true, true, true},
                                           MixCase{"BloomMaskViewShowsTheBloomAlone", true, true, false, true},
                                           MixCase{"HalationMaskViewShowsTheHalationAlone", true, true, true, false},
                                           MixCase{"NeitherPassesTheSource", false, false, false, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace lumivane::test
