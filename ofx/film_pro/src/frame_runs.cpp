/*
 * Lets several render windows of one frame share a single rendering. FrameRuns remembers the run
 * under way with its time, scale, field, source and windows, and joins tells whether a further
 * window belongs to it. The first call of publish or fail settles a FrameRun and wakes the threads
 * blocked in wait, which get the pixels or an exception. FrameRun guards itself with a mutex; the
 * FrameRuns methods here take no lock, so their caller must.
 */
#include <lumivane/ofx/frame_runs.hpp>

#include <algorithm>
#include <stdexcept>

namespace lumivane::ofx {

FramePixels::FramePixels(const OfxRectI& b)
    : bounds(b), rgba(static_cast<std::size_t>(std::max(0, b.x2 - b.x1)) * std::max(0, b.y2 - b.y1) * 4) {}

// The point is in image coordinates and must lie inside the bounds. With bounds {10, 20, 14, 22},
// at(11, 21) is float (1 * 4 + 1) * 4 = 20.
const float* FramePixels::at(int x, int y) const {
  return rgba.data() + (static_cast<std::size_t>(y - bounds.y1) * width() + (x - bounds.x1)) * 4;
}
float* FramePixels::at(int x, int y) {
  return rgba.data() + (static_cast<std::size_t>(y - bounds.y1) * width() + (x - bounds.x1)) * 4;
}

bool overlaps(const OfxRectI& a, const OfxRectI& b) { return area(intersection(a, b)) > 0; }

// Rectangles that do not meet give an inverted one, such as {20, 0, 10, 10}, which area counts as
// 0.
OfxRectI intersection(const OfxRectI& a, const OfxRectI& b) {
  return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

bool same_rect(const OfxRectI& a, const OfxRectI& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

long long area(const OfxRectI& r) {
  if (r.x2 <= r.x1 || r.y2 <= r.y1) return 0;
  return static_cast<long long>(r.x2 - r.x1) * (r.y2 - r.y1);
}

void FrameRun::publish(std::shared_ptr<const FramePixels> frame) {
  std::lock_guard lock(mutex_);
  if (done_) return;
  frame_ = std::move(frame);
  done_ = true;
  settled_.notify_all();
}

void FrameRun::fail(std::exception_ptr failure) {
  std::lock_guard lock(mutex_);
  if (done_) return;
  // A null failure is replaced, because wait recognises a failed run by failure_ being set.
  failure_ = failure ? failure : std::make_exception_ptr(std::runtime_error("The frame was not rendered"));
  done_ = true;
  settled_.notify_all();
}

bool FrameRun::settled() const {
  std::lock_guard lock(mutex_);
  return done_;
}

std::shared_ptr<const FramePixels> FrameRun::wait() const {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [this] { return done_; });
  if (failure_) std::rethrow_exception(failure_);
  // A null frame may be published for a run whose pixels are not kept; it settles the run, but
  // nobody can read from it.
  if (!frame_) throw std::runtime_error("The frame this window belongs to was rendered without keeping it");
  return frame_;
}

void FrameRun::written(const OfxRectI& window) {
  std::lock_guard lock(mutex_);
  if (!frame_) return;
  // Areas are simply added, so each window must be reported once and windows must not overlap: two
  // 50 x 50 halves of a 100 x 50 frame make 5000 and release it. Readers that already hold the
  // pointer keep the pixels.
  written_ += area(intersection(window, frame_->bounds));
  // Every window of the frame is written: nothing will read it any more.
  if (written_ >= area(frame_->bounds)) frame_.reset();
}

bool FrameRuns::joins(const support::RenderArguments& args, const FrameSource& source) const {
  // A null source_ closes the run to further windows, even while current_ is still set.
  if (!current_ || !source_ || args.time != time_ || args.render_scale.x != scale_.x ||
      args.render_scale.y != scale_.y || args.field_to_render != field_)
    return false;
  // A window overlapping an earlier one is taken as a new render of the frame, not as another part
  // of it.
  if (std::any_of(windows_.begin(), windows_.end(), [&](const OfxRectI& w) { return overlaps(w, args.render_window); }))
    return false;
  // The chain reads the whole source (it blurs), so all of it must be the run's.
  return source.holds(*source_);
}

void FrameRuns::start(const support::RenderArguments& args, const FrameSource& source, State state) {
  current_ = std::make_shared<FrameRun>(std::move(state));
  time_ = args.time;
  scale_ = args.render_scale;
  field_ = args.field_to_render;
  bounds_ = source.bounds();
  windows_.clear();
  covered_ = 0;
  // A window that is the whole frame leaves no other to join the run.
  const bool whole = area(intersection(args.render_window, bounds_)) == area(bounds_);
  // Skipping the copy also closes the run, as joins needs source_.
  source_ = whole ? nullptr : source.copy();
}

void FrameRuns::add_window(const OfxRectI& window) {
  windows_.push_back(window);
  // Counts against the bounds set by start, so start must come first.
  covered_ += area(intersection(window, bounds_));
  // Any further window would overlap one of these.
  if (covered_ >= area(bounds_)) source_.reset();
}

void FrameRuns::reset() {
  current_.reset();
  source_.reset();
  windows_.clear();
  covered_ = 0;
}

}  // namespace lumivane::ofx
