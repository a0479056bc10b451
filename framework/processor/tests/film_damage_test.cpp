// The film damage stage and its per-kind patch kernel: how many patches a frame gets, in which
// launches, which are dark, which sizes supply them, what the records hold, and the drawn picture
// against the CPU formula, over a synthetic damage kind of small patches.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>
#include <vector>

#include "film_test_support.hpp"
#include "lumivane/framework/patch_bundle.hpp"
#include "lumivane/framework/patch_params.h"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/processor/film_damage.hpp"
#include "patch_reference.hpp"

namespace lumivane::test {
namespace {

// Draws small synthetic specks over a gradient frame and checks the result from the choice of
// patch count down to the single pixel. The kernel tests run one damage kind through a patch
// kernel, then inspect the launches, patch textures and parameter records it leaves behind; the
// drawing test replays those records on the CPU. The stage tests swap the global patch repository
// for one that holds a single kind and compare whole frames. Because patches are placed at random,
// tests check bounds, replay the actual records, or freeze the damage so that two renders can be
// compared.
constexpr int kSides[] = {4, 8, 12, 16};

/// Three specks of each of four sizes, smallest first by area: light on black, black border.
ImageSet synthetic_patches() {
  ImageSet set;
  for (int side : kSides) {
    for (int k = 0; k < 3; ++k) {
      cv::Mat image(side, side, CV_8UC3, cv::Scalar(0, 0, 0));
      // The loops skip the outermost pixels, which stay black. The largest values, at side 16, are
      // 170, 248 and 246, so the casts to a byte never wrap.
      for (int y = 1; y < side - 1; ++y)
        for (int x = 1; x < side - 1; ++x)
          image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(90 + 40 * k), static_cast<uchar>(150 + 7 * x),
                                                static_cast<uchar>(120 + 9 * y));
      // PNG is lossless, so the decoded patches keep these exact values. The encoded bytes are
      // then copied into the set's own element type.
      std::vector<uchar> png;
      cv::imencode(".png", image, png);
      set.emplace_back(png.begin(), png.end());
    }
  }
  return set;
}

// The id also serves as the name, and fields not set here keep their defaults, which the tests
// then override one at a time.
states::PatchState kind(const std::string& id, float amount) {
  states::PatchState s;
  s.id = id;
  s.name = id;
  s.amount.value = amount;
  return s;
}

std::shared_ptr<PatchBundle> bundle_for(const states::PatchState& state) {
  return std::make_shared<PatchBundle>(state, synthetic_patches(), std::vector<std::int32_t>{0, 1});
}

// Red rises along x and blue falls along y, so pixels at different positions differ and a shifted
// copy would be noticed. The values stay within 0 to 1.
std::vector<Pixel> frame(int w, int h) {
  std::vector<Pixel> pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels.push_back({0.2f + 0.5f * x / w, 0.3f, 0.6f - 0.4f * y / h, 1.0f});
  return pixels;
}

std::vector<patch_params_t> records_of(const impl::PatchKernelImpl& impl) {
  std::vector<patch_params_t> records;
  for (const auto& buffer : impl.parameters) {
    patch_params_t p;
    // The bytes are copied straight into the host struct, so the buffer must have exactly its
    // length.
    EXPECT_EQ(buffer->get_length(), sizeof p);
    EXPECT_FALSE(buffer->get_contents(&p, sizeof p));
    records.push_back(p);
  }
  return records;
}

class PatchKernelTest : public GpuTest {
 protected:
  /// Runs one kind over a w x h frame and returns the kernel for inspection.
  std::unique_ptr<PatchKernel> run(const states::PatchState& state, PatchKernel::Options options, int w = 32,
                                   int h = 24) {
    input_ = frame(w, h);
    source_ = make_picture(queue_, input_, w);
    destination_ = make_empty(queue_, w, h);
    // Without a mask from the caller, a single white texel leaves the whole frame open. The
    // options were passed by value, so the caller's copy stays unchanged.
    if (!options.mask) options.mask = make_picture(queue_, {{1.0f, 1.0f, 1.0f, 1.0f}}, 1);
    // One bundle per kind, as the repository keeps it: a bundle shuffles its groups when made.
    auto& bundle = bundles_[state.id];
    // A new id first yields a null entry, and the reference writes the new bundle back into the
    // map. The key is the id alone, so a later state with the same id reuses the first bundle even
    // if its settings differ.
    if (!bundle) bundle = bundle_for(state);
    auto kernel = std::make_unique<PatchKernel>(queue_, state, bundle, options, source_, destination_);
    kernel->process();
    // Reading the result also waits for the launches: none is left running when the test ends.
    output_ = read_picture(destination_);
    return kernel;
  }

  // The test framework builds a new fixture for each test, so bundles are shared between runs of
  // one test but not between tests.
  std::map<std::string, std::shared_ptr<PatchBundle>> bundles_;
  std::vector<Pixel> input_;
  std::vector<Pixel> output_;
  std::shared_ptr<TextureHolder> source_;
  std::shared_ptr<TextureHolder> destination_;
};

struct CountCase {
  std::string name;
  float amount;
  float amount_factor;
  bool freeze;
  // The expected launches in order, each with its kernel name, the index of its first patch and
  // its patch count.
  std::vector<impl::PatchBatch> batches;
};

class PatchCountTest : public PatchKernelTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(PatchCountTest, LaunchesBatchesOfUpToSix) {
  const auto& p = GetParam();
  auto state = kind("count-" + p.name, p.amount);
  state.amount_factor = p.amount_factor;
  PatchKernel::Options options;
  options.freeze = p.freeze;
  const auto kernel = run(state, options);
  const auto& impl = *kernel->get_impl();
  // This has to stop the test on a mismatch, because the loop below indexes both lists.
  ASSERT_EQ(impl.batches.size(), p.batches.size());
  std::size_t patches = 0;
  for (std::size_t i = 0; i < p.batches.size(); ++i) {
    EXPECT_EQ(impl.batches[i].kernel_name, p.batches[i].kernel_name);
    EXPECT_EQ(impl.batches[i].start, p.batches[i].start);
    EXPECT_EQ(impl.batches[i].count, p.batches[i].count);
    patches += static_cast<std::size_t>(p.batches[i].count);
  }
  // One parameter record must exist per patch, so 13 patches in launches of 6, 6 and 1 need 13
  // records.
  EXPECT_EQ(impl.parameters.size(), patches);
  // With no launches the kernel still has to fill the destination, bit for bit from the source.
  if (p.batches.empty()) expect_identical(output_, input_);
}

// Worked counts: 11 * 0.5 = 5.5 is floored to 5, and 3 * 0.2 = 0.6 to none. The frozen case would
// draw just one patch if its factor of 0.25 were applied.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchCountTest,
    ::testing::Values(CountCase{"Four", 4.0f, 1.0f, false, {{"kernel_lumivane_patch04_overlay", 0, 4}}},
                      CountCase{"Six", 6.0f, 1.0f, false, {{"kernel_lumivane_patch06_overlay", 0, 6}}},
                      CountCase{"Thirteen",
                                13.0f,
                                1.0f,
                                false,
                                {{"kernel_lumivane_patch06_overlay", 0, 6},
                                 {"kernel_lumivane_patch06_overlay", 6, 6},
                                 {"kernel_lumivane_patch01_overlay", 12, 1}}},
                      // The per-frame factor scales the amount and the product is floored.
                      CountCase{"FactorHalvesTheAmount", 11.0f, 0.5f, false, {{"kernel_lumivane_patch05_overlay", 0, 5}}},
                      // Frozen damage keeps the amount whatever the curves say.
                      CountCase{"FreezeIgnoresTheFactor", 4.0f, 0.25f, true, {{"kernel_lumivane_patch04_overlay", 0, 4}}},
                      CountCase{"NoneCopiesTheSource", 0.0f, 1.0f, false, {}},
                      CountCase{"FactorBelowOneLeavesNone", 3.0f, 0.2f, false, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(PatchKernelTest, AmountsPastTheSliderDrawAtMostTheCap) {
  // Finite amounts above 256 are held at 256, while infinity, NaN and negative amounts give no
  // patches at all.
  const struct {
    float amount;
    std::size_t patches;
  } cases[] = {{255.0f, 255}, {256.0f, 256}, {257.0f, 256}, {1e9f, 256}, {std::numeric_limits<float>::infinity(), 0},
               {std::nanf(""), 0}, {-1e30f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    // The count is held before a single record is made: checked first, so that without the cap
    // the test stops here instead of drawing a billion patches.
    impl::PatchKernelImpl counted;
    counted.state = kind("cap", c.amount);
    ASSERT_EQ(counted.patch_count(), c.patches);
    const auto kernel = run(kind("cap", c.amount), {});
    const auto& impl = *kernel->get_impl();
    EXPECT_EQ(impl.patch_count(), c.patches);
    EXPECT_EQ(impl.parameters.size(), c.patches);
    // This is the count divided by six and rounded up: 256 patches need 43 launches, 42 full ones
    // and one of four.
    EXPECT_EQ(impl.batches.size(), (c.patches + 5) / 6);
  }
}

// The count is random, so the test checks the upper limit on each frame and then that the counts
// varied, not particular values.
TEST_F(PatchKernelTest, JitteredCountStaysWithinTheAmount) {
  std::set<std::size_t> seen;
  for (int i = 0; i < 12; ++i) {
    PatchKernel::Options options;
    options.amount_jitter = true;
    const auto kernel = run(kind("jitter", 4.0f), options);
    const std::size_t k = kernel->get_impl()->parameters.size();
    EXPECT_LE(k, 4u);
    seen.insert(k);
    // A jittered count may fall to zero, and then the frame must be an exact copy.
    if (k == 0) expect_identical(output_, input_);
  }
  EXPECT_GT(seen.size(), 1u) << "twelve frames drew the same count every time";
}

TEST_F(PatchKernelTest, FirstPatchesAreDarkByTheNegativeBalance) {
  auto state = kind("dark", 10.0f);
  state.negative_balance.value = 50.0f;  // 0.5 of 10 patches: the counter starts at 5
  const auto kernel = run(state, {});
  const auto records = records_of(*kernel->get_impl());
  ASSERT_EQ(records.size(), 10u);
  // Although the counter starts at 5, exactly four records are dark, indices 0 to 3. A change to
  // where the counter is lowered or tested would shift this boundary.
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].inverse != 0, i < 4) << "patch " << i;
}

TEST_F(PatchKernelTest, RecordsFollowTheKindsSwitchesAndThePictureSize) {
  auto state = kind("records", 12.0f);
  state.random_warp = false;
  state.random_angle = false;
  state.random_scale_x = false;
  state.scale.value = 25.0f;  // mapped 0.5
  state.opacity.value = 80.0f;
  state.chromaticity.value = 30.0f;
  // The two frames differ in width alone, so a scale that followed the height would fail one of
  // them.
  const auto narrow = run(state, {}, 32, 24);
  const auto wide = run(state, {}, 64, 24);
  for (const auto* kernel : {narrow.get(), wide.get()}) {
    // Scales are relative to a width of 3840: a frame of 32 gives about 0.0083 and one of 64 about
    // 0.0167.
    const float f = static_cast<float>(kernel == narrow.get() ? 32 : 64) / 3840.0f;
    for (const auto& p : records_of(*kernel->get_impl())) {
      EXPECT_FLOAT_EQ(p.viewport_scale, f);
      EXPECT_FLOAT_EQ(p.scale[0], f);
      // The vertical scale stays random between 0.4 and 1 times the mapped slider value of 0.5.
      // The factors 0.9999 and 1.0001 allow for float rounding at the ends.
      EXPECT_GE(p.scale[1], 0.4f * 0.5f * f * 0.9999f);
      EXPECT_LE(p.scale[1], 0.5f * f * 1.0001f);
      EXPECT_EQ(p.angle, 0.0f);
      const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      // The comparison is by bytes, so even a negative zero in the matrix would fail.
      EXPECT_EQ(std::memcmp(p.warp, identity, sizeof identity), 0);
      // Opacity varies from 0.7 to 1 times the slider, here 0.56 to 0.8.
      EXPECT_GE(p.opacity, 0.7f * 0.8f * 0.9999f);
      EXPECT_LE(p.opacity, 0.8f);
      EXPECT_FLOAT_EQ(p.chromaticity, 0.3f);
      EXPECT_GE(p.position[0], 0.0f);
      EXPECT_LT(p.position[0], 1.0f);
      EXPECT_EQ(p.overlay, 0u);
      EXPECT_EQ(p.mask_mode, 0u);
    }
  }
}

// One host library serves both plug-in builds: the record is laid out for the back end's kernels.
TEST(PatchRecordBytes, LaysTheFlagsOutForEachBackEnd) {
  patch_params_t p{};
  p.position[0] = 0.25f;
  p.warp[8] = 1.0f;
  p.chromaticity = 0.5f;
  p.flip_horizontal = 1;
  p.inverse = 1;
  const struct {
    bool one_byte;
    std::size_t size;
    std::size_t flags[5];  // flip_vertical, flip_horizontal, inverse, overlay, mask_mode
    std::size_t width;
  } forms[] = {{true, 76, {68, 69, 70, 71, 72}, 1}, {false, 88, {68, 72, 76, 80, 84}, 4}};
  // The 17 floats take 68 bytes. Five one-byte flags end at 73 and are padded to 76; five
  // four-byte flags end at 88 with no padding.
  for (const auto& f : forms) {
    const auto bytes = impl::patch_record_bytes(p, f.one_byte);
    ASSERT_EQ(bytes.size(), f.size);
    // The float fields come first and are the same in both forms.
    EXPECT_EQ(std::memcmp(bytes.data(), &p, 68), 0);
    const int expected[5] = {0, 1, 1, 0, 0};
    for (int i = 0; i < 5; ++i) {
      // The value must start at zero, because in the one-byte form just one of its four bytes is
      // overwritten.
      std::uint32_t value = 0;
      std::memcpy(&value, bytes.data() + f.flags[i], f.width);
      EXPECT_EQ(value, static_cast<std::uint32_t>(expected[i])) << "flag " << i << (f.one_byte ? " (CUDA)" : " (OpenCL)");
    }
  }
}

// The weight is 1 - i * (1 - balance), held at zero. At balance 0.5 the groups get 1, 0.5, 0 and
// then 0 instead of -0.5.
TEST(SizeWeight, FallsByOneMinusTheBalancePerGroup) {
  const struct {
    float balance;
    float weights[4];
  } cases[] = {{0.5f, {1.0f, 0.5f, 0.0f, 0.0f}}, {1.0f, {1.0f, 1.0f, 1.0f, 1.0f}}, {0.0f, {1.0f, 0.0f, 0.0f, 0.0f}}};
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(impl::size_weight(i, c.balance), c.weights[i]);
  }
}

TEST_F(PatchKernelTest, SizeBalanceChoosesTheSizeGroups) {
  const struct {
    float balance;  // slider value, 0 to 100
    std::set<std::size_t> widths;
  } cases[] = {{0.0f, {4}}, {50.0f, {4, 8}}};
  for (const auto& c : cases) {
    // Putting the balance in the id gives each case a bundle of its own.
    auto state = kind("sizes-" + std::to_string(static_cast<int>(c.balance)), 12.0f);
    state.size_balance.value = c.balance;
    const auto kernel = run(state, {});
    const auto& patches = kernel->get_impl()->patches;
    ASSERT_FALSE(patches.empty());
    // This checks that no patch comes from a group of weight zero; it does not require each
    // allowed size to appear, since the choice is random.
    for (const auto& t : patches) EXPECT_TRUE(c.widths.count(t->get_width())) << "width " << t->get_width();
  }
  // All sizes weigh the same at full balance: over a frame of 24 patches more than two sizes show.
  auto state = kind("sizes-all", 24.0f);
  state.size_balance.value = 100.0f;
  const auto kernel = run(state, {});
  std::set<std::size_t> widths;
  for (const auto& t : kernel->get_impl()->patches) widths.insert(t->get_width());
  EXPECT_GT(widths.size(), 2u);
}

TEST_F(PatchKernelTest, DrawsThePatchesOfItsRecords) {
  const int w = 64, h = 48;
  auto state = kind("drawn", 9.0f);
  state.scale.value = 100.0f;
  state.negative_balance.value = 30.0f;
  const auto kernel = run(state, {}, w, h);
  const auto& impl = *kernel->get_impl();
  const auto records = records_of(impl);
  ASSERT_EQ(records.size(), 9u);
  std::vector<HostImage> patches;
  for (const auto& t : impl.patches) {
    // The patches are read back from the device, so the reference samples the same texels as the
    // kernel.
    patches.push_back(HostImage{static_cast<int>(t->get_width()), static_cast<int>(t->get_height()),
                                read_picture(t)});
  }
  ASSERT_FALSE(patches.empty());
  const auto& actual = output_;
  int drawn = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Pixel c = input_[y * w + x];
      // Each patch is laid over the result of the one before it, so the records must be applied in
      // their original order.
      for (std::size_t i = 0; i < records.size(); ++i) {
        // There may be fewer patches than records, and they are then reused in turn: with 4
        // patches, record 5 takes slot 1.
        const std::size_t slot = i == 0 ? 0 : i % patches.size();
        c = reference_patch(c, x, y, w, h, patches[slot], nullptr, records[i]).colour;
      }
      const auto& a = actual[y * w + x];
      for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(a[ch], c[ch], 1e-4f) << x << "," << y << " channel " << ch;
      drawn += a == input_[y * w + x] ? 0 : 1;
    }
  }
  // If no patch touched the frame, the comparison above would pass without testing anything.
  EXPECT_GT(drawn, 0);
}

TEST_F(PatchKernelTest, FreezeKeepsEachSlotsPatchAndGeometry) {
  auto state = kind("frozen", 4.0f);
  PatchKernel::Options options;
  options.freeze = true;
  // Jitter is on as well, yet both runs must draw the full four patches: freezing overrides it.
  options.amount_jitter = true;
  const auto first = run(state, options);
  // The new value must come out as exactly 0.4 in each record, without the random spread that
  // unfrozen opacity has.
  state.opacity.value = 40.0f;
  const auto second = run(state, options);
  const auto a = records_of(*first->get_impl());
  const auto b = records_of(*second->get_impl());
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), 4u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].position[0], b[i].position[0]);
    EXPECT_EQ(a[i].position[1], b[i].position[1]);
    EXPECT_EQ(a[i].angle, b[i].angle);
    EXPECT_EQ(std::memcmp(a[i].warp, b[i].warp, sizeof a[i].warp), 0);
    // Only the look follows the current settings.
    EXPECT_FLOAT_EQ(b[i].opacity, 0.4f);
  }
  // Both runs share one bundle through the fixture's map, so the same patches can be expected in
  // the same order.
  EXPECT_EQ(first->get_impl()->patches, second->get_impl()->patches);
}

// ---- The stage ------------------------------------------------------------------------------------

class FilmDamageTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // The repository is global. It is kept here and put back in TearDown, or later tests in the
    // same process would see the synthetic one.
    saved_ = impl::patch_repo();
    auto repo = std::make_shared<impl::patch_repo_impl>();
    const auto dust = kind("stage-dust", 6.0f);
    // The id list and the bundle map must use the same hash, so that the stage can find the bundle
    // for a kind.
    repo->ids.push_back(impl::patch_id_hash(dust));
    repo->bundles[impl::patch_id_hash(dust)] = bundle_for(dust);
    impl::patch_repo() = repo;
  }
  void TearDown() override {
    impl::patch_repo() = saved_;
    GpuTest::TearDown();
  }

  static State damaged(bool enabled, std::vector<states::PatchState> types) {
    State state;
    state.film_damage.enabled = enabled;
    // Jitter is switched off so that a kind draws its full amount in each render.
    state.film_damage.amount_jitter = false;
    state.film_damage.set_damage_types(std::move(types));
    return state;
  }

  std::vector<Pixel> render(const State& state, const std::shared_ptr<TextureHolder>& mask = nullptr) {
    // A new kernel is made per render, so whatever keeps frozen damage the same from one call to
    // the next cannot live in the kernel object.
    FilmDamageKernel kernel(queue_, state, nullptr, nullptr);
    if (mask) kernel.set_overscan_mask(mask);
    auto destination = make_empty(queue_, 32, 24);
    kernel.process(make_picture(queue_, frame(32, 24), 32), destination);
    return read_picture(destination);
  }

  std::shared_ptr<impl::patch_repo_impl> saved_;
};

TEST_F(FilmDamageTest, CopiesTheSourceWhenNothingIsDrawn) {
  auto off = kind("stage-dust", 6.0f);
  off.enabled = false;
  // Four ways to draw nothing: the stage is off, it has no kinds, its kind is not in the
  // repository, or its kind is disabled.
  const State cases[] = {damaged(false, {kind("stage-dust", 6.0f)}), damaged(true, {}),
                         damaged(true, {kind("no-such-kind", 6.0f)}), damaged(true, {off})};
  for (const auto& state : cases) expect_identical(render(state), frame(32, 24));
}

TEST_F(FilmDamageTest, DrawsEnabledKindsAndHonoursTheOverscanMask) {
  const State state = damaged(true, {kind("stage-dust", 6.0f)});
  const auto drawn = render(state);
  EXPECT_NE(drawn, frame(32, 24));
  for (const auto& p : drawn)
    for (float v : p) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
  // Where the gate covers the picture no dust lands.
  const auto closed = make_picture(queue_, std::vector<Pixel>(32 * 24, Pixel{0.0f, 0.0f, 0.0f, 0.0f}), 32);
  // The same kind visibly changed the frame above, so an exact copy here shows that the mask held
  // the patches back.
  expect_identical(render(state, closed), frame(32, 24));
}

// The stage's own opacity, chromaticity and total amount scale those of every kind: a frame drawn
// with a stage factor is the frame drawn with the kind's value scaled by it. Frozen damage keeps
// each slot's patch and geometry from one draw to the next, so the two frames can be compared.
TEST_F(FilmDamageTest, StageFactorsScaleEachKind) {
  struct Case {
    const char* name;
    void (*stage)(states::FilmDamage&);
    void (*scaled_kind)(states::PatchState&);
  };
  // With the base kind below, each stage factor of 0.5 has a matching kind value: opacity 80
  // becomes 40, chromaticity 60 becomes 30, and 8 patches become 4.
  const Case cases[] = {
      {"opacity", [](states::FilmDamage& d) { d.opacity.value = 50.0f; },
       [](states::PatchState& k) { k.opacity.value = 40.0f; }},
      {"chromaticity", [](states::FilmDamage& d) { d.chromaticity.value = 50.0f; },
       [](states::PatchState& k) { k.chromaticity.value = 30.0f; }},
      {"total amount", [](states::FilmDamage& d) { d.total_amount.value = -50.0f; },  // mapped 0.5
       [](states::PatchState& k) { k.amount.value = 4.0f; }},
  };
  auto dust = kind("stage-dust", 8.0f);
  dust.opacity.value = 80.0f;
  dust.chromaticity.value = 60.0f;
  const auto frozen = [](const states::PatchState& k) {
    State state = damaged(true, {k});
    // Freezing ignores a kind's own amount factor, but the stage's total amount must still reduce
    // the count, as the last case requires.
    state.film_damage.freeze = true;
    return state;
  };
  const auto unscaled = render(frozen(dust));
  for (const auto& c : cases) {
    State staged = frozen(dust);
    c.stage(staged.film_damage);
    auto scaled = dust;
    c.scaled_kind(scaled);
    SCOPED_TRACE(c.name);
    const auto drawn = render(staged);
    expect_identical(drawn, render(frozen(scaled)));
    // Without this, a stage that ignored its factor and a kind that ignored its value would agree
    // and pass.
    EXPECT_NE(drawn, unscaled) << "the stage factor changes nothing";
  }
}

}  // namespace
}  // namespace lumivane::test
