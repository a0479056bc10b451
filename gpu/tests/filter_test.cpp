/*
 * Checks how a filter passes a picture through its stages: which textures each one reads and
 * writes, and what ends up in the destination. The stages are mirrors that note their textures
 * before running, so a test can follow the chain by pointer, from the source through the textures
 * in between to the destination, and compare it with the picture. The copying kernel and the class
 * that hands out the texture pairs are also tested alone, the first against a CPU resample.
 */
#include "lumivane/gpu/filter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <vector>

#include "support/gpu_fixture.hpp"

namespace lumivane {
namespace {

using test::download;
using test::max_difference;
using test::pattern;
using test::upload;

// ---- Pass kernel -----------------------------------------------------------------------------------

cv::Vec4f texel(const cv::Mat& image, int x, int y) {
  return image.at<cv::Vec4f>(std::clamp(y, 0, image.rows - 1), std::clamp(x, 0, image.cols - 1));
}

// The device's bilinear resample: -0.1 texel offset, edge clamping.
cv::Mat resample_reference(const cv::Mat& source, int cols, int rows) {
  cv::Mat result(rows, cols, CV_32FC4);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      // Apart from the offset, the first and last columns of both images meet, so cols must be
      // above 1 or the division has no meaning. From 9 columns to 4, x = 1 gives 8 / 3 - 0.1,
      // about 2.57: texel 2 with a weight of 0.43 and texel 3 with 0.57.
      const float u = static_cast<float>(x) / (cols - 1) * (source.cols - 1) - 0.1f;
      const float v = static_cast<float>(y) / (rows - 1) * (source.rows - 1) - 0.1f;
      // floor and not a plain cast: at x = 0, u is -0.1, which must give texel -1 with a fraction
      // of 0.9. A cast would give texel 0 and a negative fraction.
      const int iu = static_cast<int>(std::floor(u));
      const int iv = static_cast<int>(std::floor(v));
      const float px = u - iu;
      const float py = v - iv;
      const cv::Vec4f top = texel(source, iu, iv) * (1 - px) + texel(source, iu + 1, iv) * px;
      const cv::Vec4f bottom = texel(source, iu, iv + 1) * (1 - px) + texel(source, iu + 1, iv + 1) * px;
      result.at<cv::Vec4f>(y, x) = top * (1 - py) + bottom * py;
    }
  }
  return result;
}

class PassKernelTest : public test::GpuTest {};

TEST_F(PassKernelTest, CopiesEqualSizesExactly) {
  const cv::Mat image = pattern(1080, 1920);
  auto destination = TextureHolder::Make(queue_, upload(queue_, image)->get_desc());
  PassKernel(queue_, upload(queue_, image), destination).process();
  EXPECT_EQ(max_difference(download(destination), image), 0.0);
}

TEST_F(PassKernelTest, ResizesBilinearlyWithTheTenthTexelOffset) {
  const cv::Mat image = pattern(540 * 2, 960 * 2);
  TextureDesc half_size = upload(queue_, image)->get_desc();
  half_size.width = 960;
  half_size.height = 540;
  auto destination = TextureHolder::Make(queue_, half_size);
  PassKernel(queue_, upload(queue_, image), destination).process();
  const cv::Mat result = download(destination);
  // At the corner the position is -0.1 on both axes, and the texels on both sides clamp to the
  // corner itself, so its value comes through unchanged.
  EXPECT_EQ(result.at<cv::Vec4f>(0, 0), image.at<cv::Vec4f>(0, 0));

  const cv::Mat small = pattern(7, 9);
  TextureDesc desc = upload(queue_, small)->get_desc();
  desc.width = 4;
  desc.height = 3;
  auto resized = TextureHolder::Make(queue_, desc);
  PassKernel(queue_, upload(queue_, small), resized).process();
  EXPECT_LT(max_difference(download(resized), resample_reference(small, 4, 3)), 1e-4);
}

// ---- Filter ----------------------------------------------------------------------------------------

struct StageRun {
  const TextureHolder* source;
  const TextureHolder* target;
  std::size_t width;
};

// Mirrors along x, so the number of stages that ran shows in the picture; records every run.
class MirrorStage : public Kernel {
 public:
  MirrorStage(const void* queue, std::vector<StageRun>& runs) : Kernel(queue, "kernel_flip"), runs_(runs) {}
  void setup(CommandEncoder& encoder) override {
    encoder.set(true, 2);
    encoder.set(false, 3);
  }
  void process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination) override {
    runs_.push_back({source.get(), destination.get(), destination->get_width()});
    Kernel::process(source, destination);
  }

 private:
  std::vector<StageRun>& runs_;
};

class FilterTest : public test::GpuTest {
 protected:
  void SetUp() override {
    test::GpuTest::SetUp();
    image_ = pattern(6, 8);
    // Flip code 1 reverses the columns, as one stage does. Two cancel out, so an even number of
    // runs leaves image_ and an odd number mirrored_.
    cv::flip(image_, mirrored_, 1);
    source_ = upload(queue_, image_);
    destination_ = TextureHolder::Make(queue_, source_->get_desc());
  }

  // Adds one mirror for each flag, switched on or off by it. The stages share runs_, so the
  // records stand in the order of the runs, across nested filters too.
  std::shared_ptr<Filter> filter_with(std::initializer_list<bool> enabled) {
    auto filter = std::make_shared<Filter>(queue_, source_, destination_, true);
    for (bool on : enabled) filter->add_kernel(std::make_shared<MirrorStage>(queue_, runs_), on);
    return filter;
  }

  cv::Mat image_, mirrored_;
  std::shared_ptr<TextureHolder> source_, destination_;
  std::vector<StageRun> runs_;
};

TEST_F(FilterTest, WithoutSourceNothingRuns) {
  auto filter = filter_with({true, true});
  filter->set_source(nullptr);
  filter->process();
  EXPECT_TRUE(runs_.empty());
}

TEST_F(FilterTest, WithoutItemsOnePassCopies) {
  auto filter = filter_with({});
  filter->process();
  EXPECT_EQ(max_difference(download(destination_), image_), 0.0);
  EXPECT_NO_THROW(filter->process(source_, source_, false));
}

TEST_F(FilterTest, AllDisabledCopiesTheSource) {
  filter_with({false, false, false})->process();
  EXPECT_TRUE(runs_.empty());
  EXPECT_EQ(max_difference(download(destination_), image_), 0.0);
}

// The last item that runs writes the destination itself, whichever items around it are off:
// nothing is copied after it.
TEST_F(FilterTest, TheLastItemThatRunsWritesTheDestination) {
  for (const auto& enabled : {std::vector<bool>{true, false, true}, std::vector<bool>{true, true, false},
                              std::vector<bool>{false, true, false}}) {
    runs_.clear();
    auto filter = std::make_shared<Filter>(queue_, source_, destination_, true);
    for (bool on : enabled) filter->add_kernel(std::make_shared<MirrorStage>(queue_, runs_), on);
    filter->process();
    const auto ran = static_cast<std::size_t>(std::count(enabled.begin(), enabled.end(), true));
    ASSERT_EQ(runs_.size(), ran);
    EXPECT_EQ(runs_.front().source, source_.get());
    EXPECT_EQ(runs_.back().target, destination_.get());
    if (ran == 2) EXPECT_EQ(runs_[1].source, runs_[0].target);
    EXPECT_EQ(max_difference(download(destination_), ran % 2 ? mirrored_ : image_), 0.0);
  }
}

TEST_F(FilterTest, LastOfAllEnabledItemsWritesTheDestination) {
  filter_with({true, true, true})->process();
  ASSERT_EQ(runs_.size(), 3u);
  EXPECT_NE(runs_[0].target, runs_[1].target);
  EXPECT_EQ(runs_[2].source, runs_[1].target);
  EXPECT_EQ(runs_[2].target, destination_.get());
  EXPECT_EQ(max_difference(download(destination_), mirrored_), 0.0);
}

// In place the stages take turns between the destination and a scratch texture, so that the last
// writes the destination and no stage reads the texture it writes, also when the filter's source
// is its destination; nothing is copied on the way.
TEST_F(FilterTest, InPlaceStagesAlternateAndTheLastWritesTheDestination) {
  for (const bool onto_source : {false, true}) {
    for (std::size_t stages = 1; stages <= 4; ++stages) {
      runs_.clear();
      // A run onto its own source overwrites it, so each round starts from a fresh upload.
      if (onto_source) destination_ = upload(queue_, image_);
      const auto source = onto_source ? destination_ : source_;
      auto filter = filter_with({});
      for (std::size_t i = 0; i < stages; ++i) filter->add_kernel(std::make_shared<MirrorStage>(queue_, runs_));
      // A stage switched off at the end must not count as the last, or no stage that runs would
      // write the destination.
      filter->add_kernel(std::make_shared<MirrorStage>(queue_, runs_), false);
      // The textures given here take the place of the filter's own for this run. With three stages
      // onto the source, the first two must both write elsewhere: the first reads the destination,
      // and the third reads the second's result while writing the destination.
      filter->process(source, destination_, true);
      const std::string which = std::to_string(stages) + (onto_source ? " stages onto the source" : " stages");
      ASSERT_EQ(runs_.size(), stages) << which;
      EXPECT_EQ(runs_[0].source, source.get()) << which;
      for (std::size_t i = 0; i < stages; ++i) {
        EXPECT_NE(runs_[i].source, runs_[i].target) << which << ", stage " << i;
        if (i > 0) EXPECT_EQ(runs_[i].source, runs_[i - 1].target) << which << ", stage " << i;
      }
      // One stage onto its own source cannot write the destination; its result is copied there.
      if (!(onto_source && stages == 1)) EXPECT_EQ(runs_.back().target, destination_.get()) << which;
      EXPECT_EQ(max_difference(download(destination_), stages % 2 ? mirrored_ : image_), 0.0) << which;
    }
  }
}

// A last stage whose source is the destination writes a pong texture, which is then copied.
TEST_F(FilterTest, AStageNeverWritesTheTextureItReads) {
  destination_ = upload(queue_, image_);
  filter_with({true})->process(destination_, destination_, false);
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_NE(runs_[0].target, destination_.get());
  EXPECT_EQ(max_difference(download(destination_), mirrored_), 0.0);
}

// Passes from a source into a destination, one failing and taken back: each reads what the last
// good one wrote and writes another texture, and the result reaches the destination.
TEST_F(FilterTest, PingPongPassesNeverWriteWhatTheyRead) {
  struct Case {
    std::size_t passes;
    bool onto_source;
    int failing;  // -1: none
  };
  // In {3, false, 1} passes 0 and 2 succeed, so two mirrors give image_ again; in {2, true, 0}
  // only pass 1 does, which gives mirrored_.
  for (const auto& c : {Case{1, false, -1}, Case{2, false, -1}, Case{3, true, -1}, Case{4, true, -1},
                        Case{1, true, -1}, Case{3, false, 1}, Case{2, true, 0}}) {
    const auto destination =
        c.onto_source ? upload(queue_, image_) : TextureHolder::Make(queue_, source_->get_desc());
    const auto source = c.onto_source ? destination : source_;
    PingPong turns(queue_, source, destination, c.passes);
    std::size_t mirrors = 0;
    for (std::size_t i = 0; i < c.passes; ++i) {
      const auto from = turns.read();
      const auto to = turns.write();
      ASSERT_NE(from, to) << "pass " << i << " of " << c.passes;
      if (static_cast<int>(i) == c.failing) {
        // Takes the pass back, so the next read() must give the picture this one read and not the
        // texture handed out for writing. The mirror count is skipped too, as it counts only
        // passes that ran.
        turns.retract(from);
        continue;
      }
      MirrorStage(queue_, runs_).process(from, to);
      ++mirrors;
    }
    // The last good pass may have written another texture than the destination, so the result is
    // brought over here, once all passes are done.
    turns.finish(true);
    EXPECT_EQ(max_difference(download(destination), mirrors % 2 ? mirrored_ : image_), 0.0)
        << c.passes << " passes, failing " << c.failing << (c.onto_source ? ", onto the source" : "");
  }
}

TEST_F(FilterTest, WorksAtTheSmallerSizeAndResizesAtTheEnd) {
  TextureDesc larger = source_->get_desc();
  larger.width *= 2;
  larger.height *= 2;
  destination_ = TextureHolder::Make(queue_, larger);
  filter_with({true, true})->process();
  ASSERT_EQ(runs_.size(), 2u);
  // Both stages work at the source's width of 8 although the destination is 16 wide, so the
  // enlargement comes after them.
  EXPECT_EQ(runs_[0].width, 8u);
  EXPECT_EQ(runs_[1].width, 8u);
  EXPECT_EQ(download(destination_).at<cv::Vec4f>(0, 0), image_.at<cv::Vec4f>(0, 0));
}

TEST_F(FilterTest, SubFiltersRunAsStages) {
  auto inner = filter_with({true});
  auto outer = std::make_shared<Filter>(queue_, source_, destination_, true);
  outer->add_filter(inner);
  outer->add_kernel(std::make_shared<MirrorStage>(queue_, runs_));
  outer->process();
  // One run comes from the inner filter and one from the outer's own kernel. Had only one of them
  // run, the picture would be mirrored.
  EXPECT_EQ(runs_.size(), 2u);
  EXPECT_EQ(max_difference(download(destination_), image_), 0.0);
}

// A sub-filter switched off neither runs nor copies: the stage after it reads the source.
TEST_F(FilterTest, ASubFilterSwitchedOffIsPassedOver) {
  auto inner = filter_with({true});
  auto outer = std::make_shared<Filter>(queue_, source_, destination_, true);
  outer->add_filter(inner);
  outer->add_kernel(std::make_shared<MirrorStage>(queue_, runs_));
  // The answer tells whether the filter holds the item, so one that does not hold inner says
  // false, and outer says true.
  EXPECT_FALSE(filter_with({})->set_enabled(inner, false));
  EXPECT_TRUE(outer->set_enabled(inner, false));
  outer->process();
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_EQ(runs_[0].source, source_.get());
  EXPECT_EQ(runs_[0].target, destination_.get());
  EXPECT_EQ(max_difference(download(destination_), mirrored_), 0.0);
}

TEST_F(FilterTest, SetEnabledMatchesOnlyItsOwnKernels) {
  auto filter = filter_with({true});
  auto stranger = std::make_shared<MirrorStage>(queue_, runs_);
  EXPECT_FALSE(filter->set_enabled(stranger, false));
  // Added without a flag, a kernel is on, so the call below is what keeps it from running and
  // leaves a single run.
  filter->add_kernel(stranger);
  EXPECT_TRUE(filter->set_enabled(stranger, false));
  filter->process();
  EXPECT_EQ(runs_.size(), 1u);
}

}  // namespace
}  // namespace lumivane
