/*
 * Lays film grain over a picture that may first be softened to suit the grain settings.
 * FilmGrainKernel::process() derives a softening radius and decides whether softening is skipped,
 * run as a separate step or folded into the resampler. FilmGrainGenerator then fills a grain
 * canvas, and FilmGrainKernelImpl combines it with the picture into the destination. The canvas, a
 * texture or a buffer of planes, is borrowed from grain_canvas_pool and given back once both steps
 * are queued. OpticalResolution supplies the B-spline softening, either as a kernel or as a table
 * of taps.
 */
#include "lumivane/processor/film_grain.hpp"

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/fast_blur.hpp"
#include "lumivane/gpu/memory.hpp"
#include "lumivane/processor/texel_runs.hpp"
#include "shared/film_grain_run.h"

namespace lumivane {

namespace {

// Weight callback that UnaryKernel receives for both directions. Without user data it leaves the
// weights empty; user data of another type than DeresolutionOptions makes any_cast throw.
float bspline_weights(int channel, std::vector<float>& weights, const std::optional<std::any>& user_data) {
  weights.clear();
  if (!user_data.has_value()) return 1.0f;
  const auto& options = std::any_cast<const DeresolutionOptions&>(*user_data);
  make_bspline_weights(options.radius.at(static_cast<std::size_t>(channel)), weights);
  return 1.0f;
}

// A texture of the destination's size in full float precision for the softened picture, so the
// resampler never reads the texture it writes.
std::shared_ptr<TextureHolder> softened_texture(const void* queue, const std::shared_ptr<TextureHolder>& like) {
  auto desc = like->get_desc();
  desc.pixel_format = TextureDesc::rgba32float;
  desc.mem_flags = TextureDesc::temporary;
  return TextureHolder::Make(queue, desc);
}

}  // namespace

OpticalResolution::OpticalResolution(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     const std::array<float, 4>& radius, const ChannelTransform& transform,
                                     int edge_mode, bool wait_until_completed, const std::string& library_path)
    : UnaryKernel(command_queue, source, destination,
                  Options{bspline_weights, bspline_weights, DeresolutionOptions{radius}, 1.0f,
                          static_cast<LMVN_EdgeMode>(edge_mode)},
                  transform, wait_until_completed, library_path),
      radius_(radius) {}

// Applies one radius to the three colour channels and gives the fourth a radius of 0.
OpticalResolution::OpticalResolution(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, float radius,
                                     const ChannelTransform& transform, int edge_mode, bool wait_until_completed,
                                     const std::string& library_path)
    : OpticalResolution(command_queue, source, destination, std::array<float, 4>{radius, radius, radius, 0.0f},
                        transform, edge_mode, wait_until_completed, library_path) {}

// Merges the four channels' weights into one table with an entry per offset, so a single loop over
// the taps can serve all channels. The length is odd and the middle entry is the centre texel.
std::vector<gpu::Float4> OpticalResolution::taps(const std::array<float, 4>& radius) {
  std::array<std::vector<float>, 4> weights;
  std::size_t reach = 0;  // the farthest tap from the centre that carries weight in any channel
  for (std::size_t c = 0; c < 4; ++c) {
    make_bspline_weights(radius[c], weights[c]);
    const std::size_t centre = weights[c].size() / 2;
    for (std::size_t i = 0; i < weights[c].size(); ++i) {
      // Zero weights at the ends do not count: five weights with zeros at both ends have a reach
      // of 1 and give a table of three.
      if (weights[c][i] != 0.0f) reach = std::max(reach, i > centre ? i - centre : centre - i);
    }
  }
  std::vector<gpu::Float4> table(2 * reach + 1, gpu::Float4{{0.0f, 0.0f, 0.0f, 0.0f}});
  for (std::size_t c = 0; c < 4; ++c) {
    const auto centre = static_cast<std::ptrdiff_t>(weights[c].size() / 2);
    for (std::size_t k = 0; k < table.size(); ++k) {
      // Lines up the centres of channels with different lengths. With three weights (centre 1) and
      // a reach of 2, k = 0 maps to -1 and stays zero, while k = 2 maps to the centre weight.
      const std::ptrdiff_t i = centre + static_cast<std::ptrdiff_t>(k) - static_cast<std::ptrdiff_t>(reach);
      if (i >= 0 && i < static_cast<std::ptrdiff_t>(weights[c].size())) {
        table[k].v[c] = weights[c][static_cast<std::size_t>(i)];
      }
    }
  }
  return table;
}

void OpticalResolution::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) return;
  // The two-pass route below handles neither a channel transform nor an edge mode other than
  // clamp, so those go to the general kernel.
  if (get_transform().direction != LMVN_None || get_options().edge_mode != LMVN_ADDRESS_CLAMP) {
    UnaryKernel::process();
    return;
  }
  const void* queue = get_command_queue();
  const auto table = taps(radius_);
  if (table.size() == 1) {  // normalised weights: the one tap is 1
    // With a single tap the work is a plain copy, and a texture that is its own destination needs
    // not even that.
    if (source != destination) {
      PassKernel(queue, source, destination, get_wait_completed(), get_library_path()).process();
    }
    return;
  }
  const auto weights = MemoryHolder::Make(queue, table.data(), table.size() * sizeof(gpu::Float4));
  auto rows_desc = destination->get_desc();
  // Full float precision keeps the result of the first pass from being rounded before the second
  // one reads it.
  rows_desc.pixel_format = TextureDesc::rgba32float;
  rows_desc.mem_flags = TextureDesc::temporary;
  // A texture of its own also lets source and destination be the same, as neither pass then reads
  // what it writes.
  const auto rows = TextureHolder::Make(queue, rows_desc);
  const auto pass = [&](const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to,
                        bool vertical) {
    Function(queue, kOpticalResolutionSignature.name, get_wait_completed(), get_library_path())
        .execute([&](CommandEncoder& encoder) {
          gpu::bind(encoder, kOpticalResolutionSignature,
                    {{"inTexture", from},
                     {"outTexture", to},
                     {"weights", weights},
                     {"count", static_cast<std::int32_t>(table.size())},
                     {"vertical", static_cast<std::int32_t>(vertical ? 1 : 0)}});
          const std::size_t w = to->get_width();
          const std::size_t h = to->get_height();
          // One work item covers a run of LMVN_GRAIN_RUN texels along the direction of the pass,
          // rounded up so that a partial run at the edge is still covered. If the run were 8, a
          // width of 1001 would need 126 items.
          return vertical ? CommandEncoder::Size{w, (h + LMVN_GRAIN_RUN - 1) / LMVN_GRAIN_RUN, 1}
                          : CommandEncoder::Size{(w + LMVN_GRAIN_RUN - 1) / LMVN_GRAIN_RUN, h, 1};
        });
  };
  // The blur is separable, so a row pass followed by a column pass costs two short sums per texel
  // instead of a full square of taps.
  pass(source, rows, false);
  pass(rows, destination, true);
}

namespace grain {

// Scales the value to a span of 1 but starts at min, not at 0: 25 in 0 to 100 gives 0.25, while 3
// in 1 to 5 gives 1.5. An empty range gives min.
float norm(const states::BoundedValue& v) {
  const float span = v.max - v.min;
  return (span == 0.0f ? 0.0f : (v.value - v.min) / span) + v.min;
}

// For a normalised value from 0 to 1 this rises from 0.2 to 1, slightly faster towards the top;
// 0.5 gives 0.2 + 0.34 + 0.03 = 0.57. The low end therefore never reaches zero.
float curve(const states::BoundedValue& v) {
  const float n = norm(v);
  return 0.2f + 0.68f * n + 0.12f * n * n;
}

// Takes the larger ratio, so the scaled picture size covers the canvas in both directions. A 4000
// x 3000 canvas over a 2000 x 1000 picture gives max(2, 3) = 3.
float canvas_scale(const states::CanvasSize& canvas, std::size_t width, std::size_t height) {
  // An empty picture would otherwise divide by zero.
  if (width == 0 || height == 0) return 1.0f;
  return std::max(canvas.width / static_cast<float>(width), canvas.height / static_cast<float>(height));
}

}  // namespace grain

namespace impl {

/// "kernel_film_grain_resampler": the grain canvas laid over the softened picture. With three
/// softening taps it is "kernel_film_grain_softened_resampler", which softens the picture itself;
/// over a canvas of planes each is its planar form.
class FilmGrainKernelImpl : public ::lumivane::Kernel {
 public:
  FilmGrainKernelImpl(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& grain,
                      const std::shared_ptr<TextureHolder>& overscan_mask, bool wait_until_completed,
                      const std::string& library_path, const std::shared_ptr<MemoryHolder>& softening = nullptr,
                      const GrainPlanes& planes = {})
      : ::lumivane::Kernel(command_queue, signature_for(softening, planes).name, source, destination,
                           wait_until_completed, library_path),
        state_(state),
        grain_(grain),
        overscan_mask_(overscan_mask),
        softening_(softening),
        planes_(planes) {}

  void process() override { launch_runs(*this, LMVN_GRAIN_RUN, LMVN_GRAIN_ROWS); }
  using ::lumivane::Kernel::process;

  // The arguments have to match the signature chosen at construction, so the branches here follow
  // the same two tests as signature_for().
  void setup(CommandEncoder& encoder) override {
    const auto& g = state_.grain_options;
    std::vector<gpu::Argument> arguments{{"scale", g.scale.mapped()},
                                         {"amount", grain::curve(g.amount)},
                                         {"shadows", grain::curve(g.shadows)},
                                         {"midtones", grain::curve(g.midtones)},
                                         {"highlights", grain::curve(g.highlights)},
                                         {"overscan_mask", overscan_mask_}};
    if (planes_.bits) {
      arguments.insert(arguments.end(), {{"grain", planes_.bits},
                                         {"grain_width", static_cast<std::int32_t>(planes_.width)},
                                         {"grain_height", static_cast<std::int32_t>(planes_.height)}});
    } else {
      arguments.push_back({"grainTexture", grain_});
    }
    if (softening_) arguments.push_back({"softening", softening_});
    gpu::bind_parameters(encoder, signature_for(softening_, planes_), arguments);
  }

 private:
  // Static because the constructor calls it for the base class, before the members exist. setup()
  // calls it again with the same values and so binds against the kernel that was built.
  static gpu::SignatureView signature_for(const std::shared_ptr<MemoryHolder>& softening, const GrainPlanes& planes) {
    if (planes.bits) {
      if (softening) return kFilmGrainPlanarSoftenedResamplerSignature;
      return kFilmGrainPlanarResamplerSignature;
    }
    if (softening) return kFilmGrainSoftenedResamplerSignature;
    return kFilmGrainResamplerSignature;
  }

  State state_;
  std::shared_ptr<TextureHolder> grain_;
  std::shared_ptr<TextureHolder> overscan_mask_;
  std::shared_ptr<MemoryHolder> softening_;
  GrainPlanes planes_;
};

// One pool for the process, shared by the kernels of all threads and guarded by its mutex.
grain_canvas_pool& grain_canvas_pool::instance() {
  static grain_canvas_pool pool;
  return pool;
}

// Hands out a canvas with the same queue and an identical description, or makes a new one. A
// reused canvas still holds old grain, so the caller has to fill it before reading.
std::shared_ptr<TextureHolder> grain_canvas_pool::take(const void* command_queue, const TextureDesc& desc) {
  const QueueSerial queue = queue_serial(command_queue);
  {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->queue == queue && it->canvas->get_desc() == desc) {
        auto canvas = std::move(it->canvas);
        // Taking the entry off the list gives the caller sole use of the canvas until it is given
        // back.
        kept_.erase(it);
        return canvas;
      }
    }
  }
  // Allocation happens outside the lock, so a miss does not hold up other threads.
  return TextureHolder::Make(command_queue, desc);
}

// The caller gives up its reference here and must have queued its work on the canvas beforehand.
// Null is ignored.
void grain_canvas_pool::give_back(std::shared_ptr<TextureHolder> canvas) {
  if (!canvas) return;
  const QueueSerial queue = queue_serial(canvas->get_command_queue());
  std::lock_guard lock(mutex_);
  // The newest goes to the front, where take() looks first, and the entry dropped beyond the
  // capacity is the one returned longest ago.
  kept_.push_front({queue, std::move(canvas)});
  if (kept_.size() > kCapacity) kept_.pop_back();
}

// Works like take(), but a buffer matches by exact byte length, so two canvas shapes of equal
// length can share one.
std::shared_ptr<MemoryHolder> grain_canvas_pool::take_planes(const void* command_queue, std::size_t length) {
  const QueueSerial queue = queue_serial(command_queue);
  {
    std::lock_guard lock(mutex_);
    for (auto it = kept_planes_.begin(); it != kept_planes_.end(); ++it) {
      if (it->queue == queue && it->planes->get_length() == length) {
        auto planes = std::move(it->planes);
        kept_planes_.erase(it);
        return planes;
      }
    }
  }
  return MemoryHolder::Make(command_queue, nullptr, length, MemoryHolder::device_only);
}

// Needs the queue as an argument and should get the one passed to take_planes(), or a later search
// on that queue will miss the buffer. The capacity is counted apart from that of the textures.
void grain_canvas_pool::give_back_planes(const void* command_queue, std::shared_ptr<MemoryHolder> planes) {
  if (!planes) return;
  const QueueSerial queue = queue_serial(command_queue);
  std::lock_guard lock(mutex_);
  kept_planes_.push_front({queue, std::move(planes)});
  if (kept_planes_.size() > kCapacity) kept_planes_.pop_back();
}

// Drops what is idle in the pool. A canvas on loan is not touched and can still be given back
// later.
void grain_canvas_pool::clear() {
  std::lock_guard lock(mutex_);
  kept_.clear();
  kept_planes_.clear();
}

/// The one-texel texture that stands for "no overscan mask".
std::shared_ptr<TextureHolder> no_mask_texture(const void* queue, const std::shared_ptr<TextureHolder>& like) {
  static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  auto desc = like->get_desc();
  desc.width = desc.height = 1;
  desc.depth = 1;
  // The format has to agree with the four floats passed as pixel data, whatever format the picture
  // uses.
  desc.pixel_format = TextureDesc::rgba32float;
  return TextureHolder::Make(queue, desc, white);
}

/// Soften `source` into `destination` as film resolution would: a fast blur, or the optical
/// B-spline softening for resolution type 0.
void soften(const ::lumivane::Kernel& stage, const states::Grain& g, float radius,
            const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination) {
  const void* queue = stage.get_command_queue();
  // stage lends its queue, wait flag and library path, so the softening runs under the same
  // conditions as the kernel that asked for it.
  if (g.resolution_type != 0) {
    FastBlur(queue, source, destination, radius, 0, stage.get_wait_completed(), stage.get_library_path()).process();
  } else {
    OpticalResolution(queue, source, destination, std::array<float, 4>{radius, radius, radius, 0.0f},
                      ChannelTransform{}, LMVN_ADDRESS_CLAMP, stage.get_wait_completed(), stage.get_library_path())
        .process();
  }
}

}  // namespace impl

// canvas_ is set here from the state, and update() leaves it alone while replacing the state and
// the generator options.
FilmGrainKernel::FilmGrainKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_lumivane_pass", source, destination, wait_until_completed, library_path),
      canvas_(state.grain_options.canvas_size) {
  update(state);
}

void FilmGrainKernel::update(const State& state) {
  state_ = state;
  options_ = FilmGrainGenerator::options_for(state.grain_options);
}

// Nothing to bind: process() is overridden and launches other kernels instead of this one.
void FilmGrainKernel::setup(CommandEncoder&) {}

// Softening radius in texels of a width x height picture, never negative. It grows with the grain
// scale and amount and shrinks as the canvas gets finer than the picture.
float FilmGrainKernel::softening_radius(std::size_t width, std::size_t height) const {
  const auto& g = state_.grain_options;
  const float e = grain::canvas_scale(canvas_, width, height);
  const float a = grain::norm(g.amount);
  const float k = g.resolution_type == 1 ? 1.2f : 1.6f;
  const float base = e > 0.0f ? g.scale.offset_normalized() * g.resolution_factor.mapped() / e : 0.0f;
  // The amount factor runs from 0.05 at a = 0 to 1.05 at a = 1. A base of 2 with k = 1.6 and a =
  // 0.5 gives 2 * 1.6 * 0.475 = 1.52.
  return std::max(0.0f, base) * k * (0.3f * a * a + 0.7f * a + 0.05f);
}

void FilmGrainKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) return;
  const void* queue = get_command_queue();
  const std::size_t width = destination->get_width();
  const std::size_t height = destination->get_height();

  // The resampler reads the softened picture. Where softening would leave the picture as it is,
  // it reads the source itself; where the optical softening reaches one texel each way, it reads
  // the source and softens it on the way.
  const auto& g = state_.grain_options;
  std::shared_ptr<TextureHolder> softened = source;
  std::shared_ptr<MemoryHolder> softening;
  const float radius = softening_radius(width, height);
  // Stays empty for the fast blur. The tests below rely on that: a size of 0 is neither 3 nor 1,
  // so a positive radius leads to the separate softening step.
  const auto taps = g.resolution_type == 0 ? OpticalResolution::taps({radius, radius, radius, 0.0f})
                                           : std::vector<gpu::Float4>{};
  const bool same_size = source->get_width() == width && source->get_height() == height;
  // Softening inside the resampler reads neighbouring source texels, so it is used only if the
  // source matches the destination in size and is a different texture.
  if (radius > 0.0f && taps.size() == 3 && same_size && source != destination) {
    softening = MemoryHolder::Make(queue, taps.data(), taps.size() * sizeof(gpu::Float4));
  } else if (radius > 0.0f && taps.size() != 1) {
    softened = softened_texture(queue, destination);
    impl::soften(*this, g, radius, source, softened);
  } else if (source == destination) {
    // The resampler never reads the texture it writes.
    softened = softened_texture(queue, destination);
    PassKernel(queue, source, softened, get_wait_completed(), get_library_path()).process();
  }

  const float e = grain::canvas_scale(canvas_, width, height);
  const auto max_size = get_max_texture_size(TextureDesc::i2d);
  auto grain_desc = destination->get_desc();
  // The scaled size is cut to whole texels and held between 1 and the device limit: 1920 at a
  // scale of 1.5 gives 2880. The inner max keeps the upper bound from falling below the lower one,
  // which clamp does not allow.
  grain_desc.width = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(static_cast<float>(width) * e), 1,
                                               std::max<std::uint64_t>(max_size[0], 1));
  grain_desc.height = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(static_cast<float>(height) * e), 1,
                                                std::max<std::uint64_t>(max_size[1], 1));
  // The rest of the description comes from the destination, so it takes part in the pool's
  // comparison as well.
  grain_desc.pixel_format = TextureDesc::rgba16float;
  grain_desc.mem_flags = TextureDesc::temporary;
  auto& canvases = impl::grain_canvas_pool::instance();
  const auto mask = overscan_mask_ ? overscan_mask_ : impl::no_mask_texture(queue, source);
  // Captures by reference, so it uses the softened picture and the taps settled above.
  const auto resample = [&](const std::shared_ptr<TextureHolder>& grain_texture, const GrainPlanes& planes) {
    impl::FilmGrainKernelImpl(queue, state_, softened, destination, grain_texture, mask, get_wait_completed(),
                              get_library_path(), softening, planes)
        .process();
  };
  // The queue runs the next frame's generator after this frame's resampler, so the canvas goes
  // back to the pool as soon as both are queued.
  const bool planar =
      canvas_form_ == Canvas::device ? get_device_type() == device::cpu : canvas_form_ == Canvas::planes;
  // By default the CPU device gets planes and other devices a texture; an explicit canvas form
  // overrides that.
  if (planar) {
    GrainPlanes planes{nullptr, static_cast<std::uint32_t>(grain_desc.width),
                       static_cast<std::uint32_t>(grain_desc.height)};
    planes.bits = canvases.take_planes(queue, GrainPlanes::length(planes.width, planes.height));
    // The generator reads the unsoftened source, so it has to be queued before the resampler,
    // which overwrites that picture when source and destination are the same texture.
    FilmGrainGenerator(queue, options_, source, planes, get_wait_completed(), get_library_path()).process();
    resample(nullptr, planes);
    canvases.give_back_planes(queue, std::move(planes.bits));
    return;
  }
  auto grain_texture = canvases.take(queue, grain_desc);
  FilmGrainGenerator(queue, options_, source, grain_texture, get_wait_completed(), get_library_path()).process();
  // Empty planes have no bits, which selects the texture form of the resampler.
  resample(grain_texture, {});
  canvases.give_back(std::move(grain_texture));
}

}  // namespace lumivane
