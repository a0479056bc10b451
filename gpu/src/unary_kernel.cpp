/*
 * Convolves the channels of a texture with separable weights, which a function in the options
 * supplies for each channel and direction. process() splits the source into channel planes, runs a
 * row pass twice per channel, each writing its result transposed, and merges the planes into the
 * destination with the channel transform inverted. refresh_weights() fills the state the passes
 * read: tap buffers, their host copies, scales and flags. GaussianBlur is this kernel with
 * Gaussian weights in both directions; for a large radius it asks for a smaller plane instead of
 * ever longer weights.
 */
#include "lumivane/gpu/unary_kernel.hpp"

#include <algorithm>
#include <cmath>

#include "lumivane/gpu/bounds.hpp"
#include "lumivane/gpu/fast_blur.hpp"

namespace lumivane {

class UnaryKernelImpl {
 public:
  // count is the number of taps in weights; host keeps the same values readable, since
  // fold_to_line() needs them on the CPU.
  struct Axis {
    std::shared_ptr<MemoryHolder> weights;
    int count = 0;
    std::vector<float> host;  // the uploaded weights
  };
  UnaryKernel::Options options;
  ChannelTransform transform;
  std::array<Axis, 4> horizontal{};
  std::array<Axis, 4> vertical{};
  ChannelScales scale{};
  // False for a channel whose horizontal weights came back empty, such as one with blur radius 0.
  ChannelFlags has_horizontal{};
};

namespace {

/// The weights for lines of `length` texels. A tap more than two lengths from the centre reads,
/// from every texel of the line, the edge texel (edge clamp) or nothing (border, mirror): it is
/// folded into the outermost kept tap or dropped, which leaves every result as it was and bounds
/// the taps per texel by the picture instead of the radius. Empty when nothing reaches that far.
std::vector<float> fold_to_line(const std::vector<float>& weights, std::size_t length, LMVN_EdgeMode mode) {
  const auto half = static_cast<std::ptrdiff_t>(weights.size() / 2);
  // For a line of 4 texels limit is 8. Then 21 weights, with half = 10, fold to 17: under edge
  // clamp the taps at -10 and -9 are added to the first one, those at 9 and 10 to the last.
  const auto limit = static_cast<std::ptrdiff_t>(2 * length);
  if (half <= limit) return {};
  std::vector<float> folded(static_cast<std::size_t>(2 * limit + 1), 0.0f);
  for (std::size_t k = 0; k < weights.size(); ++k) {
    const std::ptrdiff_t d = static_cast<std::ptrdiff_t>(k) - half;
    if (d >= -limit && d <= limit) {
      folded[static_cast<std::size_t>(d + limit)] += weights[k];
    } else if (mode == LMVN_ADDRESS_CLAMP) {
      folded[d < 0 ? 0 : folded.size() - 1] += weights[k];
    }
  }
  return folded;
}

// The merge has to undo what the split applied, so the two directions swap and anything else is
// none.
LMVN_TransformDirection inverted(LMVN_TransformDirection direction) {
  switch (direction) {
    case LMVN_Forward: return LMVN_Inverse;
    case LMVN_Inverse: return LMVN_Forward;
    default: return LMVN_None;
  }
}

}  // namespace

UnaryKernel::UnaryKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, const Options& options,
                         const ChannelTransform& transform, bool wait_until_completed, const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      impl_(std::make_shared<UnaryKernelImpl>()) {
  impl_->options = options;
  impl_->transform = transform;
  refresh_weights();
}

void UnaryKernel::set_options(const Options& options) {
  impl_->options = options;
  refresh_weights();
}
const UnaryKernel::Options& UnaryKernel::get_options() const { return impl_->options; }
UnaryKernel::Options& UnaryKernel::get_options() { return impl_->options; }
void UnaryKernel::set_user_data(const std::optional<std::any>& user_data) {
  impl_->options.user_data = user_data;
  refresh_weights();
}
ChannelTransform UnaryKernel::get_transform() const { return impl_->transform; }

void UnaryKernel::refresh_weights() {
  const Options& options = impl_->options;
  // Without user data the weights function is not called, and the weights made earlier stay.
  if (!options.user_data.has_value()) return;
  std::vector<float> weights;
  const auto fill = [&](const WeightsFunction& function, int channel, UnaryKernelImpl::Axis& axis, float& scale) {
    // One vector serves all the calls, so a weights function must replace its contents; leftovers
    // would be multiplied by weights_factor again.
    scale = function(channel, weights, options.user_data);
    axis.count = static_cast<int>(weights.size());
    // No weights means no convolution in this direction: the scale goes back to 1, and the old
    // buffer is dropped so that process() cannot use it.
    if (weights.empty()) {
      axis.weights.reset();
      axis.host.clear();
      scale = 1.0f;
      return false;
    }
    for (auto& w : weights) w *= options.weights_factor;
    axis.weights = MemoryHolder::Make(get_command_queue(), weights.data(), weights.size() * sizeof(float),
                                      MemoryHolder::read_write);
    axis.host = weights;
    return true;
  };
  for (int c = 0; c < 4; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (options.horizontal_weights) {
      impl_->has_horizontal[i] = fill(options.horizontal_weights, c, impl_->horizontal[i], impl_->scale[i].x);
    }
    if (options.vertical_weights) fill(options.vertical_weights, c, impl_->vertical[i], impl_->scale[i].y);
  }
}

void UnaryKernel::process() {
  const auto source = get_source();
  const auto destination = get_destination();
  if (!source || !destination) return;
  const void* queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();

  ChannelsInput split(queue, source, impl_->transform, impl_->scale, impl_->has_horizontal, wait, library);
  split.process();
  const auto holder = split.get_channels();
  if (!holder) {
    // Without planes the source is still copied, so that the destination is filled; in place there
    // is nothing to copy.
    if (source != destination) PassKernel(queue, source, destination, wait, library).process();
    return;
  }
  const auto temporary = ChannelsHolder::Make(queue, holder->get_desc(), impl_->has_horizontal);
  refresh_weights();

  // One pass along the rows of a w x h plane, written transposed; a count of 0 copies.
  const auto pass = [&](const std::shared_ptr<MemoryHolder>& from, const std::shared_ptr<MemoryHolder>& to,
                        std::size_t w, std::size_t h, const UnaryKernelImpl::Axis& taps, std::size_t c) {
    UnaryKernelImpl::Axis folded;
    if (auto weights = fold_to_line(taps.host, w, impl_->options.edge_mode); !weights.empty()) {
      folded.count = static_cast<int>(weights.size());
      folded.weights =
          MemoryHolder::Make(queue, weights.data(), weights.size() * sizeof(float), MemoryHolder::read_write);
    }
    const UnaryKernelImpl::Axis& axis = folded.weights ? folded : taps;
    // With a count of 0 there may be no buffer of its own to bind, so the channel's horizontal
    // weights fill the argument; the loop below has checked that they exist.
    const std::vector<gpu::Argument> plane_and_taps{
        {"scl", from},
        {"tcl", to},
        {"w", static_cast<std::int32_t>(w)},
        {"h", static_cast<std::int32_t>(h)},
        {"weights", axis.weights ? axis.weights : impl_->horizontal[c].weights},
        {"size", static_cast<std::int32_t>(axis.count)},
    };
    const std::size_t half = static_cast<std::size_t>(axis.count / 2);
    // The interior needs no edge handling, since each tap lands inside the row. With w = 100 and
    // 23 taps, half is 11 and 78 columns run here.
    if (axis.count > 0 && w > 2 * half) {
      Function(queue, kConvolveRowsSignature.name, wait, library).execute([&](CommandEncoder& encoder) {
        gpu::bind(encoder, kConvolveRowsSignature, plane_and_taps);
        return CommandEncoder::Size{w - 2 * half, h, 1};
      });
    }
    // The edge kernel takes the columns before low and those from high on: for w = 100 and half =
    // 11 that is 11 + 11. For w = 16 the two ranges would overlap, so high is raised to low = 11
    // and the grid is 11 + 5, each column once. A count of 0 makes low and high equal w, so the
    // whole row is copied here.
    const std::size_t low = axis.count > 0 ? std::min(half, w) : w;
    const std::size_t high = axis.count > 0 ? std::max(w > half ? w - half : 0, low) : w;
    std::vector<gpu::Argument> edge = plane_and_taps;
    edge.insert(edge.end(), {{"address", static_cast<std::int32_t>(impl_->options.edge_mode)},
                             {"low", static_cast<std::int32_t>(low)},
                             {"high", static_cast<std::int32_t>(high)}});
    Function(queue, kConvolveRowsEdgeSignature.name, wait, library).execute([&](CommandEncoder& encoder) {
      gpu::bind(encoder, kConvolveRowsEdgeSignature, edge);
      return CommandEncoder::Size{low + (w - high), h, 1};
    });
  };
  for (std::size_t c = 0; c < holder->size(); ++c) {
    if (!impl_->horizontal[c].weights) continue;
    const auto planes = holder->get_memory(c);
    const auto scratch = temporary->get_memory(c);
    if (!planes || !scratch) continue;
    const std::size_t w = holder->get_width(c);
    const std::size_t h = holder->get_height(c);
    // Rows into the transposed scratch plane, then its rows (the columns) back into the plane the
    // merge reads; without vertical weights the second pass only transposes back.
    pass(planes, scratch, w, h, impl_->horizontal[c], c);
    pass(scratch, planes, h, w, impl_->vertical[c].weights ? impl_->vertical[c] : UnaryKernelImpl::Axis{}, c);
  }

  ChannelTransform merge_transform = impl_->transform;
  merge_transform.direction = inverted(impl_->transform.direction);
  // Channels left unconvolved take the source's values, not whatever the destination held.
  ChannelsOutput merge(queue, destination, holder, merge_transform, wait, library);
  merge.set_base(source);
  merge.process();
}

GaussianBlur::GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, const std::array<float, 4>& radius,
                           const ChannelTransform& transform, int edge_mode, float accuracy,
                           bool wait_until_completed, const std::string& library_path)
    : UnaryKernel(command_queue, source, destination,
                  Options{gaussian_weights, gaussian_weights, GaussianBlurOptions{radius, accuracy}, 1.0f,
                          static_cast<LMVN_EdgeMode>(edge_mode)},
                  transform, wait_until_completed, library_path) {}

// The fourth channel gets radius 0, so it has no weights and is not convolved.
GaussianBlur::GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, float radius,
                           const ChannelTransform& transform, int edge_mode, float accuracy,
                           bool wait_until_completed, const std::string& library_path)
    : GaussianBlur(command_queue, source, destination, std::array<float, 4>{radius, radius, radius, 0.0f}, transform,
                   edge_mode, accuracy, wait_until_completed, library_path) {}

// Carries over the accuracy, then goes through set_options() so that the weights are rebuilt for
// the new radius.
void GaussianBlur::set_radius(const std::array<float, 4>& radius) {
  Options options = get_options();
  GaussianBlurOptions blur;
  if (options.user_data.has_value()) blur.accuracy = std::any_cast<GaussianBlurOptions>(*options.user_data).accuracy;
  blur.radius = radius;
  options.user_data = blur;
  set_options(options);
}

float GaussianBlur::gaussian_weights(int channel, std::vector<float>& weights,
                                     const std::optional<std::any>& user_data) {
  // Cleared before any return, since empty weights are how the caller is told that there is
  // nothing to blur.
  weights.clear();
  if (!user_data.has_value()) return 1.0f;
  const auto& blur = std::any_cast<const GaussianBlurOptions&>(*user_data);
  float r = bounded_radius(blur.radius.at(static_cast<std::size_t>(channel)));
  if (r == 0.0f) return 1.0f;
  // A cut-off outside (0, 1) has no meaning; the library's usual one stands in for it.
  const float accuracy = blur.accuracy > 0.0f && blur.accuracy < 1.0f ? blur.accuracy : 0.001f;
  float f = 1.0f;
  // Halving the radius together with the plane keeps the tap count small. A bounded radius of 40
  // goes to 20 and then 10 while f grows to 4, so sigma is 5 and the returned scale 0.25.
  while (r > 17.0f) {
    r *= 0.5f;
    f *= 2.0f;
  }
  const float sigma = r * 0.5f;
  // For sigma 5 and accuracy 0.001, by_accuracy is ceil(3.717 * 5) + 1 = 20 and by_sigma is 4 * 6
  // - 1 = 23. The larger one wins, and | 1 makes the count odd so that one tap lies on the centre.
  const int by_accuracy = static_cast<int>(std::ceil(std::sqrt(-2.0f * std::log(accuracy)) * sigma)) + 1;
  const int by_sigma = 4 * static_cast<int>(std::ceil(sigma + 1.0f)) - 1;
  int n = std::max(by_accuracy, by_sigma) | 1;
  if (n < 4) n = 3;
  make_gaussian_weights(weights, n, sigma);
  return 1.0f / f;
}

}  // namespace lumivane
