/*
 * Picks a random frame of the current gate or perforation, turns it into GPU textures fitted to
 * the target and keeps the result for reuse. A request first draws a frame and copies bundle and
 * state under the cache's mutex, then looks up or builds the patch with that lock released.
 * Changing the bundle or the state empties both stores and remakes the distributions, so these
 * must be set before a request can give a patch. Errors end in a log line and a null patch.
 */
#include "lumivane/framework/gate_cache.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "lumivane/gpu/fast_blur.hpp"
#include "lumivane/gpu/resample.hpp"
#include "lumivane/gpu/texture_input.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "lumivane/platform/log.hpp"

namespace lumivane::impl {

namespace {

/// The frame choice's own engine, seeded once at load. Every draw takes its lock, so caches
/// other than the process-wide one may draw at the same time.
struct FrameEngine {
  std::mutex mutex;
  std::mt19937_64 engine{std::random_device{}()};

  // Callers hold a cache's mutex when they come here, so the lock order is cache first, engine
  // second. Nothing here may take a cache's mutex in turn.
  int draw(std::uniform_int_distribution<int>& distribution) {
    std::lock_guard lock(mutex);
    return distribution(engine);
  }
};
FrameEngine frame_engine;

// A null set counts as zero frames, which lets callers test for null and empty at once.
std::size_t frame_count(const SharedImageSet& frames) { return frames ? frames->size() : 0; }

/// A distribution over the frames of a set, or none for a set without frames (an empty range
/// would be undefined).
std::shared_ptr<std::uniform_int_distribution<int>> frame_distribution(const SharedImageSet& frames) {
  const std::size_t count = frame_count(frames);
  if (count == 0) return {};
  // The range includes both ends, so five frames give 0 to 4.
  return std::make_shared<std::uniform_int_distribution<int>>(0, static_cast<int>(count) - 1);
}

/// What a patch is built from, taken under the cache's lock.
struct PatchSnapshot {
  std::size_t frame = 0;
  // Sharing ownership keeps the bundle alive while a patch is built, even if set_bundle swaps it
  // out meanwhile.
  std::shared_ptr<OverscanBundleDefinition> bundle;
  states::Overscan state;
};

/// Under `mutex`, `choose` picks the frame and takes the snapshot (nothing when there is no patch
/// to draw); `build` runs on the snapshot outside the lock. A failure is logged and gives no patch.
template <class Patch, class Choose, class Build>
std::shared_ptr<Patch> draw_patch(std::mutex& mutex, Choose&& choose, Build&& build) {
  try {
    std::optional<PatchSnapshot> snapshot;
    {
      // The inner scope ends the lock before build runs. The builders lock the same non-recursive
      // mutex themselves, so holding it across the call would deadlock.
      std::lock_guard lock(mutex);
      snapshot = choose();
    }
    if (!snapshot) return {};
    return build(*snapshot);
  } catch (const std::exception& e) {
    LUMIVANE_LOG("GateCache exception: %s", e.what());
  }
  return {};
}

/// FNV-1a over the eight bytes of the id hash, least significant first.
std::uint64_t bundle_key_hash(const std::string& id) {
  const std::uint64_t hash = fnv1a_64(id);
  char bytes[8];
  // Shifting, rather than copying the integer's memory, gives the same bytes on machines of either
  // byte order.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((hash >> (8 * i)) & 0xffu);
  return fnv1a_64(std::string_view(bytes, sizeof bytes));
}

// Turns the exception of get_gate into a null pointer. A found pointer leads into the bundle, so
// the caller must keep the bundle alive while using it.
const GateShape* find_shape(const OverscanBundleDefinition& bundle, const std::string& shape_id) {
  try {
    return &bundle.get_gate(shape_id);
  } catch (const std::exception& e) {
    LUMIVANE_LOG("GateCache exception: %s", e.what());
    return nullptr;
  }
}

/// The perforation item of a mode: the first serves mode 0, the second every other mode.
const GateShape& perforation_item(const OverscanBundleDefinition& bundle, std::int32_t mode) {
  return bundle.perforations[mode == 0 ? 0 : 1];
}

/// The frame as a texture on the queue; empty when it does not decode.
std::shared_ptr<TextureHolder> decode_frame(const void* command_queue, const EncodedImage& frame) {
  lumivane::TextureInput input(command_queue, TextureDesc::rgba32float);
  if (const Error error = input.load(frame)) {
    LUMIVANE_LOG(" **** Gate patch cache error: image buffer is not VALID. message = %s", error.message().c_str());
    return {};
  }
  return input.get_texture();
}

/// The decoded frame brought to the fitted size for the target; a frame of the target's height
/// is used as it is.
std::shared_ptr<TextureHolder> fit_frame(const std::shared_ptr<TextureHolder>& decoded,
                                         const OverscanBundleDefinition& bundle, const states::Overscan& state,
                                         const TextureDesc& target, bool fit_height) {
  // Only the height is compared. The texture returned here is the decoded one itself, not a copy,
  // so later in-place work changes it; each build decodes its own.
  if (decoded->get_height() == target.height) return decoded;
  const TextureDesc desc = bundle.fitted_desc(state, target, decoded->get_desc(), fit_height);
  auto fitted = TextureHolder::Make(decoded->get_command_queue(), desc);
  ResampleKernel(decoded->get_command_queue(), decoded, fitted, LMVN_Bilinear, false, {}).process();
  return fitted;
}

// The terms add up in unsigned arithmetic, which wraps without error. A 1920 x 1080 target adds
// 19,200,000,000 and 108,000,000, and frame 3 adds 30. The overscan state is not part of the key,
// so patches must be dropped when it changes, as set_state does.
std::uint64_t common_key(const void* command_queue, bool fit_height, std::size_t frame, const std::string& bundle_id,
                         const TextureDesc& target, std::size_t frame_bytes) {
  return reinterpret_cast<std::uintptr_t>(command_queue) + (fit_height ? 1'000ull : 0ull) + 10ull * frame +
         bundle_key_hash(bundle_id) + 10'000'000ull * target.width + 100'000ull * target.height +
         1'000'000'000ull * frame_bytes;
}

}  // namespace

std::uint64_t gate_patch_key(const void* command_queue, bool fit_height, std::size_t frame, const std::string& bundle_id,
                             const TextureDesc& target, std::size_t frame_bytes) {
  return common_key(command_queue, fit_height, frame, bundle_id, target, frame_bytes);
}

std::uint64_t perforation_patch_key(const void* command_queue, bool fit_height, std::size_t frame,
                                    const std::string& bundle_id, const TextureDesc& target, std::size_t frame_bytes,
                                    std::int32_t perforation_mode) {
  // The two perforation items can have frames of equal index and byte size, and the extra term for
  // mode 0 sets their keys apart.
  return common_key(command_queue, fit_height, frame, bundle_id, target, frame_bytes) +
         (perforation_mode == 0 ? 10'000'000'000ull : 0ull);
}

void gates_cache::set_bundle(const std::shared_ptr<OverscanBundleDefinition>& bundle) {
  std::lock_guard lock(mutex_);
  // A bundle with the same id is taken as the same one: the held pointer and the stored patches
  // stay, even if the new object differs in other fields.
  if (bundle_ && bundle && fnv1a_64(bundle_->id) == fnv1a_64(bundle->id)) return;
  bundle_ = bundle;
  rebuild();
}

void gates_cache::set_state(const states::Overscan& state) {
  std::lock_guard lock(mutex_);
  // An unchanged state must not reach rebuild, or setting it before each request would throw away
  // the stored patches every time.
  if (state_ == state) return;
  state_ = state;
  rebuild();
}

void gates_cache::reset() {
  std::lock_guard lock(mutex_);
  rebuild();
}

// The caller must hold mutex_, since this changes the indices, distributions and stores without
// locking.
void gates_cache::rebuild() {
  // -1 means that no gate frame has been drawn yet, which also frees a static gate to pick a new
  // one.
  last_gate_index_ = -1;
  last_perforation_index_ = 0;
  gate_patches_.clear();
  perforation_patches_.clear();
  if (!bundle_) return;
  const GateShape* shape = find_shape(*bundle_, state_.gate_shape_id);
  if (!shape) return;
  gate_index_ = frame_distribution(shape->frames);
  if (state_.perforation_mode == 0 || state_.perforation_mode == 1)
    perforation_index_ = frame_distribution(perforation_item(*bundle_, state_.perforation_mode).frames);
}

std::shared_ptr<OverscanSplit> gates_cache::get_gate_patch(const void* command_queue, const TextureDesc& target,
                                                           bool fit_height) {
  const auto choose = [this]() -> std::optional<PatchSnapshot> {
    if (!gate_index_) return std::nullopt;
    int i = frame_engine.draw(*gate_index_);
    if (i == last_gate_index_ && bundle_) {
      // A repeated draw moves on to the next frame, so the gate is seen to change: with five
      // frames, 4 after 4 becomes (4 + 1) % 5 = 0. A set of one frame stays at 0.
      if (const GateShape* shape = find_shape(*bundle_, state_.gate_shape_id); shape && frame_count(shape->frames))
        i = static_cast<int>((static_cast<std::size_t>(last_gate_index_) + 1) % frame_count(shape->frames));
    }
    // A static gate keeps the first frame drawn after a rebuild. The fresh draw above is then
    // discarded.
    if (state_.static_gate && last_gate_index_ >= 0) {
      i = last_gate_index_;
    } else {
      // Stored after the step above, so the next call compares with the frame really used.
      last_gate_index_ = i;
    }
    return PatchSnapshot{static_cast<std::size_t>(i), bundle_, state_};
  };
  return draw_patch<OverscanSplit>(mutex_, choose, [&](const PatchSnapshot& s) {
    return build_gate_patch(command_queue, target, fit_height, s.frame, s.bundle, s.state);
  });
}

std::shared_ptr<PerfSplit> gates_cache::get_perforation_patch(const void* command_queue, const TextureDesc& target,
                                                              bool fit_height) {
  const auto choose = [this]() -> std::optional<PatchSnapshot> {
    // Perforations also need a gate distribution, so without one there is no perforation patch
    // either.
    if (!gate_index_ || !perforation_index_) return std::nullopt;
    int i = frame_engine.draw(*perforation_index_);
    if (i == last_perforation_index_ && bundle_ && (state_.perforation_mode == 0 || state_.perforation_mode == 1)) {
      const std::size_t count = frame_count(perforation_item(*bundle_, state_.perforation_mode).frames);
      if (count) i = static_cast<int>((static_cast<std::size_t>(last_perforation_index_) + 1) % count);
    }
    // static_gate has no part here: the perforation frame is drawn anew on every call.
    last_perforation_index_ = i;
    return PatchSnapshot{static_cast<std::size_t>(i), bundle_, state_};
  };
  return draw_patch<PerfSplit>(mutex_, choose, [&](const PatchSnapshot& s) {
    return build_perforation_patch(command_queue, target, fit_height, s.frame, s.bundle, s.state);
  });
}

std::shared_ptr<OverscanSplit> gates_cache::build_gate_patch(const void* command_queue, const TextureDesc& target,
                                                             bool fit_height, std::size_t frame,
                                                             const std::shared_ptr<OverscanBundleDefinition>& bundle,
                                                             const states::Overscan& state) {
  if (!bundle) return {};
  const GateShape* shape = find_shape(*bundle, state.gate_shape_id);
  // The index is tested against this snapshot's set because the unchecked access below would read
  // past the end.
  if (!shape || frame >= frame_count(shape->frames)) return {};
  const EncodedImage& bytes = (*shape->frames)[frame];
  const std::uint64_t key = gate_patch_key(command_queue, fit_height, frame, bundle->id, target, bytes.size());
  if (bytes.empty()) return {};
  const QueueSerial queue = queue_serial(command_queue);
  {
    // The lock covers the lookup alone, so decoding and GPU work do not hold up other callers. Two
    // threads that miss together may both build the patch.
    std::lock_guard lock(mutex_);
    auto& patches = gate_patches_[queue];
    if (auto found = patches.find(key); found != patches.end()) return found->second;
  }

  auto decoded = decode_frame(command_queue, bytes);
  if (!decoded) return {};
  auto fitted = fit_frame(decoded, *bundle, state, target, fit_height);
  // The flip comes before the cropping, so the left and right strips come from the mirrored frame.
  if (state.flip) fitted = TextureHolder::Flip(fitted, FlipMode::horizontal, fitted->get_pixel_format());
  if (state.gate_defocus.value > 0.0f) {
    const float reference = static_cast<float>(shape->state.reference_width);
    const float w = static_cast<float>(fitted->get_width()), h = static_cast<float>(fitted->get_height());
    // Scales the blur with the shorter side of the fitted frame. With a reference of 2000, a 1000
    // x 800 frame and a mapped value of 5, the ratios are 2 and 2.5 and the radius is 5 / 2.5 = 2.
    const float radius = state.gate_defocus.mapped() / std::max(reference / w, reference / h);
    FastBlur(fitted->get_command_queue(), fitted, fitted, radius, 1, false, {}).process();
  }

  const std::size_t width = fitted->get_width();
  // Rounds the cut at three quarters down to a whole pixel: a width of 1001 gives 750 / 1001, not
  // 0.75.
  const float c = std::floor(0.75f * static_cast<float>(width)) / static_cast<float>(width);
  const auto format = fitted->get_pixel_format();
  auto patch = std::make_shared<OverscanSplit>();
  patch->desc = fitted->get_desc();
  // The four numbers are the shares trimmed from left, right, top and bottom. At a width of 1000,
  // left and right keep 250 pixels each at full height, while top and bottom keep the 500 between
  // them and a quarter of the height.
  patch->left = TextureHolder::Crop(fitted, 0.0f, c, 0.0f, 0.0f, format);
  patch->right = TextureHolder::Crop(fitted, c, 0.0f, 0.0f, 0.0f, format);
  patch->top = TextureHolder::Crop(fitted, 1.0f - c, 1.0f - c, 0.0f, 0.75f, format);
  patch->bottom = TextureHolder::Crop(fitted, 1.0f - c, 1.0f - c, 0.75f, 0.0f, format);

  std::lock_guard lock(mutex_);
  // The entry is looked up afresh because a rebuild may have cleared the store since the first
  // lookup. If another thread stored the same key first, its patch is replaced here, and its
  // caller still owns the one it received.
  auto& stored = gate_patches_[queue][key];
  stored = patch;
  return stored;
}

std::shared_ptr<PerfSplit> gates_cache::build_perforation_patch(const void* command_queue, const TextureDesc& target,
                                                                bool fit_height, std::size_t frame,
                                                                const std::shared_ptr<OverscanBundleDefinition>& bundle,
                                                                const states::Overscan& state) {
  if (!bundle) return {};
  const GateShape& item = perforation_item(*bundle, state.perforation_mode);
  if (frame >= frame_count(item.frames)) return {};
  const EncodedImage& bytes = (*item.frames)[frame];
  if (bytes.empty()) return {};
  const std::uint64_t key = perforation_patch_key(command_queue, fit_height, frame, bundle->id, target, bytes.size(),
                                                  state.perforation_mode);
  const QueueSerial queue = queue_serial(command_queue);
  {
    std::lock_guard lock(mutex_);
    auto& patches = perforation_patches_[queue];
    if (auto found = patches.find(key); found != patches.end()) return found->second;
  }

  auto decoded = decode_frame(command_queue, bytes);
  if (!decoded) return {};
  auto patch = std::make_shared<PerfSplit>();
  // Unlike a gate, a perforation is neither flipped nor given the state's defocus. It gets a blur
  // of fixed radius instead.
  patch->texture = fit_frame(decoded, *bundle, state, target, fit_height);
  if (patch->texture)
    FastBlur(patch->texture->get_command_queue(), patch->texture, patch->texture, 1.3f, 0, false, {}).process();

  std::lock_guard lock(mutex_);
  auto& stored = perforation_patches_[queue][key];
  stored = patch;
  return stored;
}

// The reference is to the pointer itself, so assigning through it replaces the cache for later
// callers.
std::shared_ptr<gates_cache>& gates_cache_instance() {
  static std::shared_ptr<gates_cache> instance = std::make_shared<gates_cache>();
  return instance;
}

}  // namespace lumivane::impl
