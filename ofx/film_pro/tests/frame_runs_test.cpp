// The runs that the windows of one frame share: which window joins the run in progress, which
// starts a new one, and how long the run keeps the copy of its source that later windows are
// compared with.
#include <lumivane/ofx/frame_runs.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using lumivane::State;
using lumivane::ofx::FramePixels;
using lumivane::ofx::FrameRuns;
using lumivane::ofx::FrameSource;
namespace support = lumivane::ofx::support;

constexpr OfxRectI kFrame{0, 0, 8, 6};

// A source of kFrame's bounds whose pixels all hold `value`, counting the runs' uses of it.
class CountedSource : public FrameSource {
 public:
  explicit CountedSource(float value) : value_(value) {}
  OfxRectI bounds() const override { return kFrame; }
  bool holds(const FramePixels& pixels) const override {
    ++compared;
    const FramePixels mine = pixels_();
    return std::memcmp(mine.rgba.data(), pixels.rgba.data(), mine.rgba.size() * sizeof(float)) == 0;
  }
  std::shared_ptr<const FramePixels> copy() const override {
    ++copied;
    return std::make_shared<FramePixels>(pixels_());
  }
  mutable int compared = 0;
  mutable int copied = 0;

 private:
  FramePixels pixels_() const {
    FramePixels p(kFrame);
    std::fill(p.rgba.begin(), p.rgba.end(), value_);
    return p;
  }
  float value_;
};

support::RenderArguments window(OfxRectI rect, double time = 0) {
  support::RenderArguments args;
  args.time = time;
  args.render_window = rect;
  return args;
}

struct Runs {
  // Whether the render computes a new run.
  bool render(const support::RenderArguments& args, const FrameSource& source) {
    return runs.join(args, source, [] { return State{}; }).computes;
  }
  FrameRuns runs;
};

TEST(FrameRuns, AWindowJoinsOnlyTheRunOfItsOwnSourceTimeAndPlace) {
  const OfxRectI bottom{0, 0, 8, 3}, top{0, 3, 8, 6};
  const CountedSource first(0.25f), same(0.25f), changed(0.5f);
  struct Case {
    const char* what;
    support::RenderArguments next;
    const CountedSource& source;
    bool joins;
  };
  for (const Case& c : {Case{"the other half of the same source", window(top), same, true},
                        Case{"the other half after the source changed", window(top), changed, false},
                        Case{"a window over the first", window({0, 2, 8, 6}), same, false},
                        Case{"the other half at another time", window(top, 1), same, false}}) {
    Runs runs;
    ASSERT_TRUE(runs.render(window(bottom), first)) << c.what;
    EXPECT_EQ(!runs.render(c.next, c.source), c.joins) << c.what;
  }
}

TEST(FrameRuns, TheRunKeepsItsSourceOnlyWhileAnotherWindowMayJoin) {
  const CountedSource source(0.25f);
  Runs runs;
  // A whole frame leaves no window to compare: nothing is copied.
  runs.render(window(kFrame), source);
  EXPECT_EQ(source.copied, 0);
  EXPECT_EQ(runs.runs.kept_source(), nullptr);

  // Three bands: the first keeps a copy, the others are compared with it, the last lets it go.
  const OfxRectI bands[] = {{0, 0, 8, 2}, {0, 2, 8, 4}, {0, 4, 8, 6}};
  EXPECT_TRUE(runs.render(window(bands[0]), source));
  EXPECT_EQ(source.copied, 1);
  EXPECT_NE(runs.runs.kept_source(), nullptr);
  EXPECT_FALSE(runs.render(window(bands[1]), source));
  EXPECT_NE(runs.runs.kept_source(), nullptr);
  EXPECT_FALSE(runs.render(window(bands[2]), source));
  EXPECT_EQ(source.compared, 2);
  EXPECT_EQ(runs.runs.kept_source(), nullptr);

  // A window of a frame that is still open, then a reset: the copy goes with the run.
  runs.render(window(bands[0], 5), source);
  EXPECT_NE(runs.runs.kept_source(), nullptr);
  runs.runs.reset();
  EXPECT_EQ(runs.runs.kept_source(), nullptr);
}

}  // namespace
