/*
 * Reduces colour fringes by locating them on a scaled-down copy of the picture and then correcting
 * the full-size source. Each run downscales the source, derives a blurred copy and an edge map
 * from the small picture, combines them into a fringe map, averages the small picture, and ends
 * with one pass that reads the source, the map and the average. The passes share four working
 * textures, and two of these are overwritten midway, so the order of the passes matters.
 */
#include "lumivane/processor/ca_reduction.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "lumivane/gpu/bounds.hpp"
#include "lumivane/gpu/edges.hpp"
#include "lumivane/gpu/morphology.hpp"
#include "lumivane/gpu/unary_kernel.hpp"

namespace lumivane {

namespace {

/// A pass whose own arguments are bound by a function of the stage.
class BoundKernel : public Kernel {
 public:
  using Setup = std::function<void(CommandEncoder&)>;
  BoundKernel(const void* command_queue, const std::string& name, bool wait, const std::string& library_path,
              Setup setup)
      : Kernel(command_queue, name, nullptr, nullptr, wait, library_path), setup_(std::move(setup)) {}
  void setup(CommandEncoder& encoder) override { setup_(encoder); }

 private:
  // Called at each launch, so it binds what the stage's members hold at that moment, not what they
  // held at construction.
  Setup setup_;
};

bool fits(const std::shared_ptr<TextureHolder>& texture, const TextureDesc& desc) {
  return texture && texture->get_width() == desc.width && texture->get_height() == desc.height;
}

}  // namespace

// Scales both sides by basic_size / height, but never upwards: 3840 x 2160 with a basic_size of
// 1080 gives s = 0.5 and 1920 x 1080, while a height of 720 gives 1.5, which is cut to 1.
std::array<std::size_t, 2> CAReductionKernel::working_size(std::size_t width, std::size_t height, float basic_size) {
  float s = basic_size / static_cast<float>(height);
  // 0 / 0 gives NaN, which std::min would hand back here, so it is replaced first. A positive
  // basic_size over a height of 0 gives infinity, which the next line cuts to 1.
  if (std::isnan(s)) s = 1.0f;
  s = std::min(s, 1.0f);
  // A working height of 0 or less would leave nothing to analyse; one texel is the least there is.
  const auto scaled = [s](std::size_t n) {
    // Negative products are raised to 0 before the cast, because converting a negative float to an
    // unsigned type is undefined.
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::max(0.0f, std::trunc(static_cast<float>(n) * s))));
  };
  return {scaled(width), scaled(height)};
}

CAReductionKernel::CAReductionKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : ResampleKernel(command_queue, source, destination, LMVN_Bilinear, wait_until_completed, library_path),
      state_(state),
      final_destination_(destination) {
  // Both helper passes capture this, so they must not be launched after the stage is gone.
  overlay_ = std::make_shared<BoundKernel>(
      command_queue, kCAReductionOverlaySignature.name, wait_until_completed, library_path,
      [this](CommandEncoder& encoder) {
        const auto& record = state_.input.ca_reduction;
        gpu::bind_parameters(encoder, kCAReductionOverlaySignature,
                             {{"ca_path", path_},
                              {"ca_highlights", highlights_},
                              {"ca_reduction", record.amount.mapped()},
                              {"ca_details", record.details.mapped() * 0.25f}});
      });
  reduction_ = std::make_shared<BoundKernel>(
      command_queue, kCAReductionSignature.name, wait_until_completed, library_path, [this](CommandEncoder& encoder) {
        gpu::bind_parameters(encoder, kCAReductionSignature, {{"ca_path", path_}, {"average_text", working_}});
      });
  if (source) prepare_working_textures();
}

CAReductionKernel::~CAReductionKernel() = default;

std::shared_ptr<TextureHolder> CAReductionKernel::get_destination() const { return final_destination_; }

void CAReductionKernel::set_source(const std::shared_ptr<TextureHolder>& source) { ResampleKernel::set_source(source); }

void CAReductionKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  final_destination_ = destination;
}

void CAReductionKernel::prepare_working_textures() {
  const auto source = get_source();
  if (!source) return;
  auto desc = source->get_desc();
  const auto size = working_size(desc.width, desc.height, state_.input.ca_reduction.basic_size);
  desc.width = size[0];
  desc.height = size[1];
  for (auto* texture : {&working_, &path_, &highlights_, &fringes_}) {
    // A texture that already has the right size is kept, such as one the constructor made for the
    // first run; a new source size or basic_size replaces it.
    if (!fits(*texture, desc)) *texture = TextureHolder::Make(get_command_queue(), desc);
  }
}

void CAReductionKernel::process() {
  const auto source = get_source();
  if (!source || !final_destination_) return;
  prepare_working_textures();
  const bool wait = get_wait_completed();
  const auto& library = get_library_path();
  const float r = state_.input.ca_reduction.details.mapped();

  // The downscale runs on a resampler of its own: the launch of this object's base would ask the
  // overridden get_destination, which names the stage's result, not the working texture.
  ResampleKernel(get_command_queue(), source, working_, LMVN_Bilinear, wait, library).process();

  GaussianBlur(get_command_queue(), working_, highlights_, r, ChannelTransform{}, 0, 0.001f, wait, library).process();

  EdgesDetector::Options edges;
  edges.details = 1.0f;
  edges.smoothing = 2.0f;
  edges.radius = 3.0f;
  edges.edge_strength = 4.0f;
  EdgesDetector(get_command_queue(), edges, working_, path_, wait, library).process();

  overlay_->process(working_, fringes_);
  // path_ held the edge map until overlay_ read it; from here on it holds the dilated fringe map,
  // which reduction_ binds as ca_path.
  DilateKernel(get_command_queue(), fringes_, path_, 1, 1, false).process();

  // The averaging reach in working pixels, as an int the kernel can take whatever `r` holds.
  const int average = bounded_size(std::ceil(r * 0.5f) + 1.0f, static_cast<int>(longer_side(*working_)));
  // With r = 5 the reach is ceil(2.5) + 1 = 4. The average replaces the downscaled picture in
  // working_, so the blur, the edge detector and the overlay, which read the unaveraged one, must
  // run earlier.
  SaturationAverage(get_command_queue(), working_, working_, average, 1, wait, library).process();

  reduction_->process(source, final_destination_);

  // Every run makes its working textures again.
  working_.reset();
  path_.reset();
  highlights_.reset();
  fringes_.reset();
}

}  // namespace lumivane
