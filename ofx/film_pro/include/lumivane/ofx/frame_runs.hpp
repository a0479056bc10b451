#pragma once
// Renders of one frame that a host splits into windows, rendered one after another or at the same
// time on several threads, share one run of the film chain. The chain needs the whole frame (it
// blurs, and the gate, weave and damage stages place things over all of it), and the frame takes
// one State and one step of the random curves: the first render of the frame computes it, the
// others take their window of the result. A window joins only a run computed from its own source,
// bit for bit: a host may render one window, take a changed picture from upstream and render the
// next window of the same frame without telling the effect.

#include <lumivane/ofx/support/effect.hpp>
#include <lumivane/state/state.hpp>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumivane::ofx {

// A whole frame in host memory: tight rows of float RGBA pixels, bottom row first, over `bounds`.
struct FramePixels {
  explicit FramePixels(const OfxRectI& bounds);
  OfxRectI bounds;
  std::vector<float> rgba;
  int width() const noexcept { return bounds.x2 - bounds.x1; }
  int height() const noexcept { return bounds.y2 - bounds.y1; }
  // The pixel at (x, y) in the image's pixel coordinates.
  const float* at(int x, int y) const;
  float* at(int x, int y);
};

bool overlaps(const OfxRectI& a, const OfxRectI& b);
OfxRectI intersection(const OfxRectI& a, const OfxRectI& b);
long long area(const OfxRectI& r);
bool same_rect(const OfxRectI& a, const OfxRectI& b);

// A render's source image, as the runs compare it with a run's source and keep a copy of it.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The image's pixel bounds.
  virtual OfxRectI bounds() const = 0;
  // Whether the image holds exactly these pixels over exactly their bounds, bit for bit.
  virtual bool holds(const FramePixels& pixels) const = 0;
  // The image's pixels in host memory.
  virtual std::shared_ptr<const FramePixels> copy() const = 0;
};

// One frame's run: its State, then the computed frame or the failure of the render computing it.
class FrameRun {
 public:
  explicit FrameRun(State state) : state_(std::move(state)) {}
  const State& state() const noexcept { return state_; }

  // The computing render hands over the frame, or null when its window was the whole frame.
  void publish(std::shared_ptr<const FramePixels> frame);
  void fail(std::exception_ptr failure);
  bool settled() const;
  // Waits for the computing render; throws its failure.
  std::shared_ptr<const FramePixels> wait() const;
  // A window is written; once the windows cover the frame, it is let go.
  void written(const OfxRectI& window);

 private:
  State state_;
  mutable std::mutex mutex_;
  mutable std::condition_variable settled_;
  bool done_ = false;
  std::shared_ptr<const FramePixels> frame_;
  std::exception_ptr failure_;
  long long written_ = 0;
};

// The run in progress of one instance. Used under the instance lock.
class FrameRuns {
 public:
  struct Joined {
    std::shared_ptr<FrameRun> run;
    // This render computes the run: it makes the State, advances the random curves and publishes.
    bool computes = false;
  };
  // A render of the same time, render scale and field as the run in progress, whose window overlaps
  // none of the run's windows and whose source holds the run's source, joins it; any other starts a
  // new run from `make_state`, called then.
  template <class MakeState>
  Joined join(const support::RenderArguments& args, const FrameSource& source, MakeState&& make_state) {
    if (!joins(args, source)) start(args, source, make_state());
    add_window(args.render_window);
    return {current_, windows_.size() == 1};
  }
  // Parameters changed, the sequence ended or the host purged its caches: the next render starts afresh.
  void reset();
  // The copy of the run's source that the windows still to come are compared with; null once the
  // windows cover the frame, and for a run whose first window was the whole frame.
  const FramePixels* kept_source() const noexcept { return source_.get(); }

 private:
  bool joins(const support::RenderArguments& args, const FrameSource& source) const;
  void start(const support::RenderArguments& args, const FrameSource& source, State state);
  void add_window(const OfxRectI& window);

  std::shared_ptr<FrameRun> current_;
  double time_ = 0;
  OfxPointD scale_{1, 1};
  std::string field_;
  OfxRectI bounds_{0, 0, 0, 0};
  std::shared_ptr<const FramePixels> source_;
  std::vector<OfxRectI> windows_;
  // The part of the frame the windows cover; they never overlap.
  long long covered_ = 0;
};

}  // namespace lumivane::ofx
