/*
 * Draws film damage by overlaying randomly placed patch textures, one damage type after another.
 * FilmDamageKernel::process() gathers the types that are enabled and have a bundle and runs a
 * PatchKernel for each, which splits its patch count into launches of PatchNxKernel. The launches
 * of one PatchKernel share a PatchKernelImpl, so the texture list and the countdown of negatives
 * carry on from one launch to the next. PingPong supplies the texture each step reads and the one
 * it writes. When there is nothing to draw, the picture is passed through.
 */
#include "lumivane/processor/film_damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <random>

#include "lumivane/framework/patch_bundle.hpp"
#include "lumivane/framework/patch_cache.hpp"
#include "lumivane/framework/patch_params.h"
#include "lumivane/gpu/filter.hpp"
#include "lumivane/gpu/impl/platform.hpp"
#include "lumivane/platform/log.hpp"

namespace lumivane {

namespace impl {
namespace {

/// The draws of every damage patch in the process. Renders on several threads share them, so
/// every draw is taken under the one lock.
struct PatchRandom {
  // Guards the distributions as well as the engines, because a normal_distribution may keep a
  // second value between calls and so is itself changed by a draw.
  std::mutex mutex;
  std::mt19937_64 patch_random_engine{std::random_device{}()};
  /// Only the per-kind count jitter draws from this one.
  std::mt19937_64 patch_count_engine{std::random_device{}()};
  std::normal_distribution<float> corner{-0.2f, 0.2f};
  std::normal_distribution<float> rotation{0.0f, 1.0f};
};

PatchRandom& patch_random() {
  static PatchRandom random;
  return random;
}
// Makes the first call during static initialisation, so the engines are normally seeded before a
// render asks for them.
[[maybe_unused]] const bool patch_random_made = (patch_random(), true);

/// The top 24 bits of one engine output, as a float in [a, b).
float uniform(std::mt19937_64& engine, float a, float b) {
  // A 24-bit integer converts to float exactly. More bits could round up to 2^24, and the factor
  // would then reach 1.
  return a + (b - a) * static_cast<float>(engine() >> 40) * 0x1p-24f;
}

// Both ends are included: low 0 and high 3 can give 0, 1, 2 or 3.
int uniform_int(std::mt19937_64& engine, int low, int high) {
  // Such a range takes no engine output. The test also keeps low > high away from
  // uniform_int_distribution, where it is undefined.
  if (high <= low) return low;
  return std::uniform_int_distribution<int>(low, high)(engine);
}

/// A 1 x 1 texture of the description's kind: the kernels' "no mask" and "no patch".
std::shared_ptr<TextureHolder> one_pixel(const void* queue, const std::shared_ptr<TextureHolder>& like) {
  // Without a texture to imitate, the format comes from a default description.
  TextureDesc desc = like ? like->get_desc() : TextureDesc{};
  desc.width = 1;
  desc.height = 1;
  desc.depth = 1;
  desc.type = TextureDesc::i2d;
  return TextureHolder::Make(queue, desc);
}

/// The picture width patch sizes refer to: that of the first kind the process draws.
float reference_width(const states::PatchState& state) {
  static const float width = static_cast<float>(state.reference_width);
  return width;
}

// Draws the record of one patch: placement from the shared engine, look from the settings. Each
// call also steps impl.negatives down, so it has an effect beyond the record it returns.
patch_params_t make_params(PatchKernelImpl& impl) {
  const auto& s = impl.state;
  patch_params_t p;
  std::memset(&p, 0, sizeof p);
  impl.negatives -= 1;
  p.inverse = impl.negatives > 0 ? 1 : 0;

  std::array<float, 8> corners{};
  auto& random = patch_random();
  {
    // One lock spans the whole block, so a patch takes a consecutive run of draws even while other
    // threads render.
    std::lock_guard lock(random.mutex);
    auto& engine = random.patch_random_engine;
    p.position[0] = uniform(engine, 0.0f, 1.0f);
    p.position[1] = uniform(engine, 0.0f, 1.0f);
    // The factors are drawn even if their switches are off, so turning random_scale_x on or off
    // does not shift the draws that follow. The rotation below is different: it is drawn only when
    // random_angle is set.
    const float fo = uniform(engine, 0.7f, 1.0f);
    const float fx = uniform(engine, 0.4f, 1.0f);
    const float fy = uniform(engine, 0.4f, 1.0f);
    for (auto& c : corners) c = random.corner(engine);
    // A factor of 0.5 with a mapped scale of 0.8 gives 0.4. With the switch off the result is 1,
    // whatever the scale setting.
    p.scale[0] = s.random_scale_x ? fx * s.scale.mapped() : 1.0f;
    p.scale[1] = s.random_scale_y ? fy * s.scale.mapped() : 1.0f;
    // fit_params() fills this in once the picture size is known.
    p.viewport_scale = 0.0f;
    p.angle = s.random_angle ? random.rotation(engine) : 0.0f;
    p.opacity = fo * s.opacity.mapped();
    // The two low bits are the two flips: 0 is none, 1 horizontal, 2 vertical and 3 both, each
    // equally likely.
    const int mirror = uniform_int(engine, 0, 3);
    p.flip_horizontal = (mirror & 1) ? 1 : 0;
    p.flip_vertical = (mirror & 2) ? 1 : 0;
  }
  p.chromaticity = s.chromaticity.mapped();
  p.overlay = 0;
  p.mask_mode = 0;
  // The warp depends on its arguments alone, so it is solved after the lock is released.
  const auto warp = perspective_warp(corners, s.random_warp);
  std::copy(warp.begin(), warp.end(), p.warp);
  return p;
}

/// Sizes follow the picture: at the reference width a patch of scale 1 keeps its own pixel size.
void fit_params(patch_params_t& p, const states::PatchState& state, const std::shared_ptr<TextureHolder>& source) {
  const float r = reference_width(state);
  if (!source || r <= 0.0f) return;
  // The longer side counts, so portrait and landscape pictures get the same factor. At a reference
  // width of 2000, a 4000 x 3000 source gives 2, and a scale of 0.4 becomes 0.8.
  const float f = static_cast<float>(std::max(source->get_width(), source->get_height())) / r;
  p.viewport_scale = f;
  // Multiplies in place, so a record must be fitted just once.
  p.scale[0] *= f;
  p.scale[1] *= f;
}

// Copies field by field because Device is a separate struct whose layout need not match
// patch_params_t.
template <typename Device>
std::vector<std::uint8_t> device_form(const patch_params_t& p) {
  Device d;
  // The struct is handed on as raw bytes, so its padding is zeroed too.
  std::memset(&d, 0, sizeof d);
  std::memcpy(d.position, p.position, sizeof d.position);
  std::memcpy(d.scale, p.scale, sizeof d.scale);
  d.viewport_scale = p.viewport_scale;
  d.angle = p.angle;
  std::memcpy(d.warp, p.warp, sizeof d.warp);
  d.opacity = p.opacity;
  d.chromaticity = p.chromaticity;
  // Flags are reduced to exactly 0 or 1 here, whatever nonzero value the record holds.
  d.flip_vertical = p.flip_vertical ? 1 : 0;
  d.flip_horizontal = p.flip_horizontal ? 1 : 0;
  d.inverse = p.inverse ? 1 : 0;
  d.overlay = p.overlay ? 1 : 0;
  d.mask_mode = p.mask_mode ? 1 : 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&d);
  return std::vector<std::uint8_t>(bytes, bytes + sizeof d);
}

bool one_byte_flags() {
  // The platform name is compared once and the answer kept for the rest of the process.
  static const bool cuda = std::strcmp(platform().name(), "CUDA") == 0;
  return cuda;
}

}  // namespace

std::vector<std::uint8_t> patch_record_bytes(const patch_params_t& record, bool one_byte_flags) {
  return one_byte_flags ? device_form<patch_params_cuda_t>(record) : device_form<patch_params_opencl_t>(record);
}

// The share of the size at this position in the bundle's list. A balance of 0.5 gives 1, 0.5, 0
// and then 0 for the rest; a balance of 1 weighs all sizes alike; a balance of 0 leaves just the
// first.
float size_weight(std::size_t position, float balance) {
  return std::max(0.0f, 1.0f - (1.0f - balance) * static_cast<float>(position));
}

std::size_t PatchKernelImpl::patch_count() const {
  // Freezing ignores amount_factor. Otherwise an amount of 12.7 with a factor of 0.5 gives 6.35,
  // hence 6 patches.
  const float f = options.freeze ? 1.0f : state.amount_factor;
  const float n = std::floor(state.amount.value * f);
  // A negative or non-finite product is no patch, not an undefined conversion.
  if (!(n > 0.0f) || !std::isfinite(n)) return 0;
  // The cap is applied while the value is still a float, so the conversion never sees a number too
  // large for the integer type.
  return static_cast<std::size_t>(std::min(n, static_cast<float>(kMaxPatchesPerType)));
}

// The signature table is indexed from zero: entry count - 1 is the kernel for count patches, so
// count must be at least 1.
PatchNxKernel::PatchNxKernel(const void* command_queue, int start, int count,
                             const std::shared_ptr<PatchKernelImpl>& impl,
                             const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                             const std::string& library_path)
    : lumivane::Kernel(command_queue, kPatchOverlaySignatures.at(count - 1).name, source, destination,
                       wait_until_completed, library_path),
      impl_(impl),
      start_(start),
      count_(count) {
  fill_patches();
}

// Tops up the shared texture list towards patch_count(). It can stop short, as shares are rounded
// down and capped by what the bundle holds. The next launch then adds more, and setup() repeats
// textures where the list is still too short.
void PatchNxKernel::fill_patches() {
  auto& impl = *impl_;
  try {
    const std::size_t n = impl.patch_count();
    if (impl.patches.size() >= n || !impl.bundle) return;
    const float balance = impl.state.size_balance.mapped();
    const auto sizes = impl.bundle->get_sizes();
    float total = 0.0f;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      // The sum of the weighted counts, used to normalise the shares. With n = 10 and weights 1,
      // 0.5 and 0 it is 10 + 5 + 0 = 15.
      total += std::trunc(std::floor(size_weight(i, balance) * static_cast<float>(n)));
    }
    // Leaves before the division by total below.
    if (total <= 0.0f) return;
    const bool jitter = impl.options.amount_jitter && !impl.options.freeze;
    auto& random = patch_random();
    for (std::size_t j = 0; j < sizes.size(); ++j) {
      const std::size_t area = sizes[j];
      const std::size_t available = impl.bundle->count(area);
      if (available == 0) continue;
      int m = static_cast<int>(n);
      if (jitter) {
        std::lock_guard lock(random.mutex);
        // Jitter redraws m for each size, from half of n up to n, so the mix of sizes varies as
        // well as the number.
        m = uniform_int(random.patch_random_engine, static_cast<int>(n / 2), static_cast<int>(n));
      }
      // Continuing with n = 10, total 15 and no jitter: 100 / 15 gives 6 of the first size and 50
      // / 15 gives 3 of the second, 9 in all.
      const float share = std::floor(size_weight(j, balance) * (static_cast<float>(m) * static_cast<float>(n)) / total);
      const std::size_t c = std::min(static_cast<std::size_t>(std::max(share, 0.0f)), available);
      for (std::size_t k = 0; k < c && impl.patches.size() < n; ++k) {
        std::uint64_t index = 0;
        {
          std::lock_guard lock(random.mutex);
          // Images are drawn with replacement, so one image can appear several times in the list.
          index = static_cast<std::uint64_t>(
              uniform_int(random.patch_random_engine, 0, static_cast<int>(available) - 1));
        }
        if (impl.options.freeze) {
          // The cache gets the fresh index together with the slot about to be filled, and the
          // index it returns is used instead.
          index = patch_params_cache_instance()->value_for(index, impl.state, impl.patches.size());
        }
        const auto& image = impl.bundle->get_patch(area, static_cast<std::size_t>(index));
        // A missing image is skipped without another draw, which also leaves the list shorter.
        if (!image) continue;
        if (auto texture = patch_cache_instance()->get_texture(get_command_queue(), image, index)) {
          impl.patches.push_back(std::move(texture));
        }
      }
    }
  } catch (const std::exception& e) {
    // The constructor still completes after a failure. Textures listed so far stay, and setup()
    // falls back to the placeholder if there are none.
    LUMIVANE_LOG("PatchNxKernel::fill_patches: %s", e.what());
  }
}

void PatchNxKernel::setup(CommandEncoder& encoder) {
  auto& impl = *impl_;
  const auto source = get_source();
  const std::size_t listed = impl.patches.size();
  std::vector<gpu::Argument> arguments;
  for (int i = 0; i < count_; ++i) {
    // Numbering runs on across launches through start_, and the modulo below wraps it round the
    // list: with 9 textures, sequence 10 uses slot 1.
    const std::size_t sequence = static_cast<std::size_t>(start_ + i);
    const std::size_t slot = (sequence == 0 || listed == 0) ? 0 : sequence % listed;
    std::shared_ptr<TextureHolder> texture;
    if (listed > 0) {
      texture = impl.patches[slot];
    } else {
      // Stored in the shared impl, so later patches and launches reuse the one placeholder.
      if (!impl.placeholder) impl.placeholder = one_pixel(get_command_queue(), nullptr);
      texture = impl.placeholder;
    }
    arguments.push_back({kPatchTextureNames[i], texture});

    // A frozen patch draws a record too, because the cache call below takes it as input.
    patch_params_t p = make_params(impl);
    if (impl.options.freeze) {
      // A frozen slot keeps the geometry it was first drawn with; only the look follows the settings.
      p = patch_params_cache_instance()->params_for(p, impl.state, slot);
      p.opacity = impl.state.opacity.mapped();
      p.chromaticity = impl.state.chromaticity.mapped();
    }
    // Comes after the cache lookup, so the record given to the cache is independent of the picture
    // size.
    fit_params(p, impl.state, source);
    const auto bytes = patch_record_bytes(p, one_byte_flags());
    auto buffer = MemoryHolder::Make(get_command_queue(), bytes.data(), bytes.size());
    // The shared list keeps a reference, so the buffer outlives this call.
    impl.parameters.push_back(buffer);
    arguments.push_back({kPatchRecordNames[i], buffer});
  }
  // Written back to the shared options, so the launches after this one find a mask already set.
  if (!impl.options.mask) impl.options.mask = one_pixel(get_command_queue(), source);
  arguments.push_back({"damage_mask", impl.options.mask});
  gpu::bind_parameters(encoder, kPatchOverlaySignatures.at(count_ - 1), arguments);
}

}  // namespace impl

// Solves for the projective map that takes the corners of the unit square to four shifted corners,
// and returns it as a column-major 3 x 3 matrix. Disabled or unsolvable input gives the identity.
std::array<float, 9> perspective_warp(const std::array<float, 8>& c, bool enabled) {
  std::array<float, 9> identity{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  if (!enabled) return identity;
  const double from[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  // Positive offsets pull a corner inwards and negative ones push it out: c[0] = 0.2 moves the
  // corner at x = 0 to x = 0.2. Eight zeros leave the square as it is.
  const double to[4][2] = {{c[0], 1.0 - c[1]}, {1.0 - c[2], 1.0 - c[3]}, {1.0 - c[4], c[5]}, {c[6], c[7]}};
  // The eight unknowns h00 h01 h02 h10 h11 h12 h20 h21 of H with h22 = 1.
  double a[8][9] = {};
  for (int i = 0; i < 4; ++i) {
    const double x = from[i][0], y = from[i][1], u = to[i][0], v = to[i][1];
    double* ru = a[2 * i];
    double* rv = a[2 * i + 1];
    // Each corner gives two linear equations. u = (h00 x + h01 y + h02) / (h20 x + h21 y + 1),
    // multiplied out, becomes this row with u on the right-hand side in column 8; the next row
    // does the same for v.
    ru[0] = x, ru[1] = y, ru[2] = 1, ru[6] = -x * u, ru[7] = -y * u, ru[8] = u;
    rv[3] = x, rv[4] = y, rv[5] = 1, rv[6] = -x * v, rv[7] = -y * v, rv[8] = v;
  }
  for (int col = 0; col < 8; ++col) {
    // Taking the largest remaining entry as pivot limits rounding error and avoids dividing by a
    // zero that a row swap can remove.
    int pivot = col;
    for (int r = col + 1; r < 8; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    // No usable pivot means the four corners do not fix a unique map, so the patch stays unwarped.
    if (std::fabs(a[pivot][col]) < 1e-12) return identity;
    if (pivot != col) std::swap(a[pivot], a[col]);
    // Clears the column above the pivot as well as below it, so no back substitution is needed:
    // each unknown is its right-hand side over its diagonal entry.
    for (int r = 0; r < 8; ++r) {
      if (r == col) continue;
      const double f = a[r][col] / a[col][col];
      for (int k = col; k < 9; ++k) a[r][k] -= f * a[col][k];
    }
  }
  double h[9];
  for (int i = 0; i < 8; ++i) h[i] = a[i][8] / a[i][i];
  h[8] = 1.0;
  std::array<float, 9> warp{};
  for (int r = 0; r < 3; ++r) {
    // Transposes from rows to columns: the x translation h02, at h[2], lands in warp[6].
    for (int col = 0; col < 3; ++col) warp[3 * col + r] = static_cast<float>(h[3 * r + col]);
  }
  return warp;
}

// ---- PatchKernel ---------------------------------------------------------------------------------

PatchKernel::PatchKernel(const void* command_queue, const states::PatchState& patch,
                         const std::shared_ptr<PatchBundle>& bundle, const Options& options,
                         const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                         bool wait_until_completed, const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      impl_(std::make_shared<impl::PatchKernelImpl>()) {
  impl_->state = patch;
  impl_->bundle = bundle;
  impl_->options = options;
  // Has to follow the options, because set_state() calls patch_count(), which reads
  // options.freeze.
  set_state(patch);
}

void PatchKernel::set_state(const states::PatchState& patch) {
  impl_->state = patch;
  // The list was chosen for the old settings, so the next launch has to fill it again.
  impl_->patches.clear();
  const float dark = patch.negative_balance.mapped() * static_cast<float>(impl_->patch_count());
  // Converting a float outside the range of int is undefined, hence the clamp. The fraction is
  // dropped: a quarter of 10 patches is 2.5, stored as 2.
  impl_->negatives = std::isfinite(dark) ? static_cast<int>(std::clamp(dark, -1e9f, 1e9f)) : 0;
}

void PatchKernel::process() {
  auto& impl = *impl_;
  const std::size_t n = impl.patch_count();
  std::size_t k = n;
  if (impl.options.amount_jitter && !impl.options.freeze && n > 0) {
    auto& random = impl::patch_random();
    std::lock_guard lock(random.mutex);
    const int high = static_cast<int>(std::min<std::size_t>(n, 1u << 30));
    // Takes off at most 10 patches: n = 50 gives 40 to 50, while n = 4 gives 0 to 4. A result of 0
    // ends in the plain copy below.
    k = static_cast<std::size_t>(impl::uniform_int(random.patch_count_engine, std::max(0, high - 10), high));
  }
  const auto copy = [&] { PassKernel(get_command_queue(), get_source(), get_destination()).process(); };
  if (k == 0 || n == 0 || !impl.bundle || impl.bundle->get_sizes().empty()) {
    copy();
    return;
  }

  // If a launch held 4 patches, k = 10 would make two full launches and a rest of 2.
  const std::size_t full = k / impl::kMaxPatchesPerLaunch;
  const int rest = static_cast<int>(k % impl::kMaxPatchesPerLaunch);
  // Each batch draws over what the one before wrote, never into the texture it reads.
  PingPong turns(get_command_queue(), get_source(), get_destination(), full + (rest > 0 ? 1 : 0));
  int start = 0;
  bool drawn = false;
  const auto run = [&](int count) {
    const std::string name = kPatchOverlaySignatures.at(count - 1).name;
    const auto source = turns.read();
    const auto target = turns.write();
    try {
      impl::PatchNxKernel batch(get_command_queue(), start, count, impl_, source, target, get_wait_completed(),
                                get_library_path());
      batch.process();
      impl.batches.push_back({name, start, count});
      // Advances only after success, so the launch following a failed one takes over its sequence
      // numbers.
      start += count;
      drawn = true;
    } catch (const std::exception& e) {
      // Hands back the texture this batch was to read, since its target holds no finished result
      // to build on.
      turns.retract(source);
      LUMIVANE_LOG("PatchKernel::process: batch %s skipped: %s", name.c_str(), e.what());
    }
  };
  for (std::size_t i = 0; i < full; ++i) run(static_cast<int>(impl::kMaxPatchesPerLaunch));
  if (rest > 0) run(rest);
  // Every batch failed: the picture still passes through rather than leaving the frame unwritten.
  if (!drawn) {
    copy();
  } else {
    turns.finish(get_wait_completed(), get_library_path());
  }
}

// ---- FilmDamageKernel ----------------------------------------------------------------------------

FilmDamageKernel::FilmDamageKernel(const void* command_queue, const State& state,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                   const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path), state_(state) {}

void FilmDamageKernel::process() {
  const auto& damage = state_.film_damage;
  const auto types = damage.get_damage_types();
  if (!damage.enabled || types.empty()) {
    PassKernel::process();
    return;
  }
  auto source = get_source();
  const auto destination = get_destination();
  PatchKernel::Options options;
  options.amount_jitter = damage.amount_jitter;
  options.freeze = damage.freeze;
  // Made once here and shared through the options, so the kernels of the separate types need not
  // create their own.
  options.mask = overscan_mask_ ? overscan_mask_ : impl::one_pixel(get_command_queue(), source);

  const auto repo = impl::patch_repo();
  std::vector<std::pair<states::PatchState, std::shared_ptr<PatchBundle>>> drawn;
  // Iterates by value, because the master settings are multiplied into the copy below while state_
  // keeps the original figures.
  for (auto type : types) {
    if (!type.enabled || !repo) continue;
    const auto bundle = impl::repo_find(*repo, impl::patch_id_hash(type));
    if (!bundle) continue;
    type.opacity.value *= damage.opacity.mapped();
    type.chromaticity.value *= damage.chromaticity.mapped();
    type.amount.value *= damage.total_amount.mapped();
    // Collected before drawing starts, because PingPong is given the number of turns up front.
    drawn.emplace_back(type, bundle);
  }
  if (drawn.empty()) {
    PassKernel::process();
    return;
  }
  // Later types draw over earlier ones, each over what the one before wrote.
  PingPong turns(get_command_queue(), source, destination, drawn.size());
  for (const auto& [type, bundle] : drawn) {
    // read() gets its own statement because C++ leaves the evaluation order of arguments open, and
    // write() is called in the list below.
    const auto from = turns.read();
    PatchKernel(get_command_queue(), type, bundle, options, from, turns.write(), get_wait_completed(),
                get_library_path())
        .process();
  }
  turns.finish(get_wait_completed(), get_library_path());
}

}  // namespace lumivane
