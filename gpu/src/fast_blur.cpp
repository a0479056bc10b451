/*
 * Blurs a texture with a separable kernel whose neighbouring taps are merged into pairs.
 * set_radius prepares weights, offsets and a scale, and fast_process consumes them. Large radii
 * are blurred on a reduced texture and enlarged afterwards, which keeps the tap count bounded.
 * Between gather and store the data lives in two float planes, and each convolution writes its
 * result transposed, so one routine serves rows and columns.
 */
#include "lumivane/gpu/fast_blur.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "lumivane/gpu/bounds.hpp"
#include "lumivane/gpu/resample.hpp"

namespace lumivane {

// Samples a Gaussian around index floor(count / 2) and normalises the sum to 1, so an odd count
// gives a symmetric kernel. Count 3 with sigma 1 gives about 0.274, 0.452, 0.274. A count of zero
// or less leaves the vector empty. Sigma must not be zero, since the centre would divide zero by
// zero.
void make_gaussian_weights(std::vector<float>& weights, int count, float sigma) {
  weights.assign(static_cast<std::size_t>(std::max(count, 0)), 0.0f);
  const int centre = static_cast<int>(std::floor(count * 0.5f));
  float sum = 0.0f;
  for (int i = 0; i < count; ++i) {
    const float d = static_cast<float>(i - centre) / sigma;
    weights[static_cast<std::size_t>(i)] = std::exp(-0.5f * d * d);
    sum += weights[static_cast<std::size_t>(i)];
  }
  if (sum > 0.0f) {
    for (auto& w : weights) w /= sum;
  }
}

void make_bspline_weights(float s, std::vector<float>& weights) {
  weights.clear();
  s = bounded_radius(s);
  if (s == 0.0f) {
    weights.push_back(1.0f);
    return;
  }
  const int a = static_cast<int>(std::ceil(1.5f * s));
  // Sets the half-width m, and the choice of b makes m odd in either case. For s of 11, a and c
  // are 17, a2 is 9, b is 4 and m is 13, giving 27 weights.
  const int c = a >= 5 ? a : 4;
  const int a2 = static_cast<int>(std::ceil(c * 0.5f));
  const int b = a2 % 2 == 0 ? 5 : 4;
  const int m = a2 + b;
  float sum = 0.0f;
  for (int d = -m; d <= m; ++d) {
    const float e = static_cast<float>(d) / s;
    float w = 0.0f;
    if (e <= -1.5f) w = 0.0f;
    else if (e < -0.5f) w = (e + 1.5f) * (e + 1.5f) * 0.5f;
    else if (e <= 0.5f) w = 1.3333334f - e * e;
    else if (e < 1.5f) w = (e - 1.5f) * (e - 1.5f) * 0.5f;
    weights.push_back(w);
    sum += w;
  }
  if (sum > 0.0f) {
    for (auto& w : weights) w /= sum;
  }
}

namespace {

std::vector<float> symmetric_kernel(float sigma, int mode) {
  // A zero sigma would break the Gaussian, so the identity kernel is returned, with a zero on each
  // side to keep the half-width odd.
  if (sigma == 0.0f) return {0.0f, 1.0f, 0.0f};
  std::vector<float> kernel;
  // The length is one less than a multiple of four, which makes the half-width odd, as the pairing
  // in set_radius needs. With sigma 2, n is 7: mode 0 gives 7 Gaussian weights, while mode 1 gives
  // 23 wider ones. Mode 1 turns to the spline once sigma exceeds 2, where n is at least 11.
  const int n = 4 * static_cast<int>(std::ceil(sigma)) - 1;
  if (mode == 1 && n > 8) {
    make_bspline_weights(static_cast<float>(n), kernel);
  } else if (mode == 1) {
    make_gaussian_weights(kernel, 4 * static_cast<int>(std::ceil(3.0f * sigma)) - 1, 2.0f * sigma);
  } else {
    make_gaussian_weights(kernel, n, 2.0f * sigma / 3.0f);
  }
  return kernel;
}

std::shared_ptr<MemoryHolder> upload(const void* queue, const std::vector<float>& values) {
  return MemoryHolder::Make(queue, values.data(), values.size() * sizeof(float), MemoryHolder::read_write);
}

gpu::Int2 int2(std::size_t x, std::size_t y) { return {{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}}; }

}  // namespace

FastBlur::FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, int mode,
                   bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kConvolve2LineSignature.name, source, destination, wait_until_completed, library_path),
      mode_(mode) {
  set_radius(radius);
}

FastBlur::FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, bool wait_until_completed,
                   const std::string& library_path)
    : FastBlur(command_queue, source, destination, radius, 0, wait_until_completed, library_path) {}

// Turns a radius into everything a pass needs. It must run again whenever the radius changes,
// because the buffers, sample count, scale and reach all describe the same kernel.
void FastBlur::set_radius(float radius) {
  radius = bounded_radius(radius);
  radius_.fill(radius);
  float sigma = radius / std::sqrt(2.0f);
  float scale = 1.0f;
  // Each halving of sigma doubles scale, so their product is unchanged. A sigma of three times
  // kMaxSigma is halved twice and leaves scale at 4. The radius is bounded beforehand because
  // halving an infinity would never end the loop.
  while (sigma > static_cast<float>(kMaxSigma)) {
    sigma *= 0.5f;
    scale *= 2.0f;
  }
  const std::vector<float> kernel = symmetric_kernel(sigma, mode_);
  const int half = static_cast<int>(kernel.size()) / 2;
  std::vector<float> one(static_cast<std::size_t>(half) + 2, 0.0f);
  // Folds the symmetric kernel into one side, indexed by distance from the centre. The centre
  // belongs to both sides, so each gets half of it and one side sums to 0.5.
  one[0] = kernel[static_cast<std::size_t>(half)] * 0.5f;
  for (int d = 1; d <= half; ++d) one[static_cast<std::size_t>(d)] = kernel[static_cast<std::size_t>(half - d)];

  // With an odd half-width, the taps 0 to half form whole pairs and none is dropped: 13 gives 7
  // pairs.
  const int samples = (half + 1) / 2;
  weights_.assign(static_cast<std::size_t>(samples), 0.0f);
  offsets_.assign(static_cast<std::size_t>(samples), 0.0f);
  for (int i = 0; i < samples; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // Two neighbouring taps become one read between them, placed by their share of the weight. In
    // mode 0 with sigma 1, the folded taps are about 0.303 and 0.197, giving weight 0.5 at offset
    // 0.394.
    weights_[at] = one[2 * at] + one[2 * at + 1];
    // A pair without weight is read at its first tap; no division by zero.
    offsets_[at] = 2.0f * i + (weights_[at] != 0.0f ? one[2 * at + 1] / weights_[at] : 0.0f);
  }
  options_.weights = upload(get_command_queue(), weights_);
  options_.offsets = upload(get_command_queue(), offsets_);
  options_.samples = samples;
  options_.scale = scale;
  options_.reach = offsets_.empty() ? 0.0f : *std::max_element(offsets_.begin(), offsets_.end());
}

void FastBlur::process() { fast_process(get_source(), get_destination(), options_); }

// The scale and taps come from options, but the test for a zero blur reads radius_. After a zero
// set_radius, this call therefore only copies, whatever options it is given.
void FastBlur::fast_process(const std::shared_ptr<TextureHolder>& source,
                            const std::shared_ptr<TextureHolder>& destination, const Options& options) {
  if (!source || !destination) return;
  const void* queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  if (std::all_of(radius_.begin(), radius_.end(), [](float r) { return r == 0.0f; })) {
    // With nothing to blur, a texture that is its own destination is left untouched.
    if (source != destination) PassKernel(queue, source, destination, wait, library).process();
    return;
  }

  TextureDesc desc = destination->get_desc();
  // The working size comes from the destination and is truncated: 1921 at scale 4 gives 480, and 5
  // at scale 8 gives 0, raised to 1 below.
  desc.width = static_cast<std::size_t>(static_cast<float>(desc.width) / options.scale);
  desc.height = static_cast<std::size_t>(static_cast<float>(desc.height) / options.scale);
  desc.pixel_format = TextureDesc::rgba16float;
  desc.mem_flags = TextureDesc::temporary;
  desc.type = TextureDesc::i2d;
  // A destination smaller than the scale has nothing left to blur at that scale.
  desc.width = std::max<std::size_t>(desc.width, 1);
  desc.height = std::max<std::size_t>(desc.height, 1);

  std::shared_ptr<TextureHolder> input = source;
  std::shared_ptr<TextureHolder> output = destination;
  if (options.scale > 1.0f) {
    desc.label = "FastBlur small texture";
    const auto small = TextureHolder::Make(queue, desc);
    if (options.scale == 2.0f) {
      PassKernel(queue, source, small, wait, library).process();
    } else {
      ResampleKernel(queue, source, small, LMVN_Bilinear, wait, library).process();
    }
    // Reading and writing the same small texture is possible because the store pass runs after the
    // gather pass has copied it into a plane.
    input = small;
    output = small;
  }

  const std::size_t width = desc.width;
  const std::size_t height = desc.height;
  // Four floats per texel, so 480 by 270 takes 2,073,600 bytes. Transposing keeps the product, so
  // both planes fit either orientation.
  const std::size_t plane_bytes = width * height * 4 * sizeof(float);
  const auto first = MemoryHolder::Make(queue, nullptr, plane_bytes, MemoryHolder::device_only);
  const auto second = MemoryHolder::Make(queue, nullptr, plane_bytes, MemoryHolder::device_only);
  // Rounds the farthest offset up and adds a margin of two: 4.3 gives 7.
  const int reach = static_cast<int>(std::ceil(options.reach)) + 2;

  // One folded pass along the lines (`length` texels, `lines` of them) of plane `from`, written
  // transposed into `to`: the texels whose taps all stay inside the line, then those within
  // reach of either end.
  const auto convolve = [&](const std::shared_ptr<MemoryHolder>& from, const std::shared_ptr<MemoryHolder>& to,
                            std::size_t length, std::size_t lines) {
    // The arguments both passes share, then those of the pass.
    const auto taps_and = [&](std::initializer_list<gpu::Argument> pass) {
      std::vector<gpu::Argument> arguments{{"input", from},
                                           {"output", to},
                                           {"weights", options.weights},
                                           {"offsets", options.offsets},
                                           {"samples", static_cast<std::int32_t>(options.samples)},
                                           {"size", int2(length, lines)}};
      arguments.insert(arguments.end(), pass);
      return arguments;
    };
    const std::size_t r = static_cast<std::size_t>(reach);
    // A line no longer than twice the reach has no inner texels, and the unsigned subtraction
    // below would wrap if it were shorter.
    if (length > 2 * r) {
      const auto arguments = taps_and({{"reach", static_cast<std::int32_t>(reach)}});
      Function(queue, kConvolve2InnerSignature.name, wait, library).execute([&](CommandEncoder& encoder) {
        gpu::bind(encoder, kConvolve2InnerSignature, arguments);
        return CommandEncoder::Size{length - 2 * r, lines, 1};
      });
    }
    const std::size_t low = std::min(r, length);
    // Keeping high at or above low stops the two ends from overlapping. With reach 7, a line of
    // 480 has 466 inner and 14 edge texels; a line of 10 has low 7, high 7 and all 10 in the edge
    // pass.
    const std::size_t high = std::max(length > r ? length - r : 0, low);
    const auto arguments =
        taps_and({{"low", static_cast<std::int32_t>(low)}, {"high", static_cast<std::int32_t>(high)}});
    Function(queue, kConvolve2EdgeSignature.name, wait, library).execute([&](CommandEncoder& encoder) {
      gpu::bind(encoder, kConvolve2EdgeSignature, arguments);
      return CommandEncoder::Size{low + (length - high), lines, 1};
    });
  };

  // Rows first, on a plane mixed with the previous row; then the columns, as rows of the
  // transposed result mixed with the previous column; the second pass transposes back.
  Function(queue, kConvolve2GatherSignature.name, wait, library).execute([&](CommandEncoder& encoder) {
    gpu::bind(encoder, kConvolve2GatherSignature, {{"input", input}, {"plane", first}, {"size", int2(width, height)}});
    return CommandEncoder::Size{width, height, 1};
  });
  convolve(first, second, width, height);
  Function(queue, kConvolve2PremixSignature.name, wait, library).execute([&](CommandEncoder& encoder) {
    // The plane is transposed at this point, so width and height change places in both the size
    // argument and the dispatch. The mix goes back into first, leaving second free for the next
    // convolution.
    gpu::bind(encoder, kConvolve2PremixSignature, {{"input", second}, {"plane", first}, {"size", int2(height, width)}});
    return CommandEncoder::Size{height, width, 1};
  });
  convolve(first, second, height, width);
  Function(queue, kConvolve2StoreSignature.name, wait, library).execute([&](CommandEncoder& encoder) {
    gpu::bind(encoder, kConvolve2StoreSignature, {{"plane", second}, {"output", output}});
    return CommandEncoder::Size{width, height, 1};
  });

  // At this point output is still the small texture; only this step reaches the destination.
  if (options.scale > 1.0f) {
    ResampleKernel(queue, output, destination, LMVN_Bilinear, wait, library).process();
  }
}

}  // namespace lumivane
