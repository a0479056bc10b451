// The line-pass kernels whose work items stand for a shifted range of texels (the inner texels of
// a line, or its two ends), launched exactly as the blurs launch them, over sizes that are no
// multiple of the block the launch is rounded up to. Every buffer carries sentinels behind its
// end and every texel the launch does not own starts as a sentinel: a work item of the rounded-up
// grid that reads or writes outside its range shows as NaN or as an overwritten sentinel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <vector>

#include "lumivane/gpu/command.hpp"
#include "lumivane/gpu/fast_blur.hpp"
#include "lumivane/gpu/memory.hpp"
#include "lumivane/gpu/unary_kernel.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane::test {
namespace {

constexpr float kUntouched = 12345.0f;
constexpr std::size_t kPadding = 4096;  // floats behind each buffer's end

struct LineCase {
  int length;  // texels per line
  int lines;
  float radius;
  bool inner;  // the inner texels' kernel, else the ends' kernel
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) {
  return out << (c.inner ? "inner" : "ends") << " of " << c.lines << " lines of " << c.length << " at radius "
             << c.radius;
}

// 24 x 128 at radius 5 is the picture that showed the fault; the others vary the rounding.
const LineCase kCases[] = {
    {24, 128, 5.0f, true}, {24, 128, 5.0f, false}, {37, 3, 3.0f, true},   {37, 3, 3.0f, false},
    {130, 7, 12.0f, true}, {130, 7, 12.0f, false}, {200, 33, 24.0f, true}, {21, 5, 2.0f, true},
};

/// `values` floats, then NaN behind the end, where no read may reach.
std::shared_ptr<MemoryHolder> padded_input(const void* queue, const std::vector<float>& values) {
  std::vector<float> padded(values);
  padded.resize(values.size() + kPadding, std::numeric_limits<float>::quiet_NaN());
  return MemoryHolder::Make(queue, padded.data(), padded.size() * sizeof(float), MemoryHolder::read_write);
}

std::shared_ptr<MemoryHolder> untouched_output(const void* queue, std::size_t floats) {
  const std::vector<float> values(floats + kPadding, kUntouched);
  return MemoryHolder::Make(queue, values.data(), values.size() * sizeof(float), MemoryHolder::read_write);
}

std::vector<float> contents(const std::shared_ptr<MemoryHolder>& memory, std::size_t floats) {
  std::vector<float> values(floats + kPadding);
  EXPECT_FALSE(memory->get_contents(values.data(), values.size() * sizeof(float)));
  return values;
}

std::vector<float> ramp(std::size_t count, int channels) {
  std::vector<float> values(count * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.25f + 0.5f * std::sin(0.37f * static_cast<float>(i));
  return values;
}

/// Texels [low, high) of each line: the inner texels or, with `ends`, all but those.
struct Owned {
  int low;
  int high;
  bool ends;
  bool owns(int x) const { return ends ? (x < low || x >= high) : (x >= low && x < high); }
};

/// Compares a transposed result (texel x of line y at (x * lines + y) * channels) with the
/// reference on the owned texels, and checks that nothing else was written.
void expect_only_owned_written(const std::vector<float>& out, int length, int lines, int channels, const Owned& owned,
                               const std::function<float(int x, int y, int c)>& reference) {
  const std::size_t floats = static_cast<std::size_t>(length * lines * channels);
  int wrong = 0;
  for (int x = 0; x < length; ++x)
    for (int y = 0; y < lines; ++y)
      for (int c = 0; c < channels; ++c) {
        const float v = out[(static_cast<std::size_t>(x) * lines + y) * channels + c];
        if (owned.owns(x)) {
          if (!(std::fabs(v - reference(x, y, c)) < 1e-4f) && wrong++ < 5)
            ADD_FAILURE() << "texel " << x << " of line " << y << ": " << v << " instead of " << reference(x, y, c);
        } else if (v != kUntouched && wrong++ < 5) {
          ADD_FAILURE() << "texel " << x << " of line " << y << " belongs to the other kernel but holds " << v;
        }
      }
  for (std::size_t i = floats; i < out.size(); ++i) {
    if (out[i] != kUntouched) {
      ADD_FAILURE() << "written " << i - floats << " floats behind the output's end";
      break;
    }
  }
  EXPECT_EQ(wrong, 0);
}

class LineKernelGuards : public GpuTest, public ::testing::WithParamInterface<LineCase> {};

// The fast blur's folded pass on float4 planes, against its formula with reads clamped to the line.
TEST_P(LineKernelGuards, FastBlurPassWritesOnlyItsOwnTexels) {
  const LineCase c = GetParam();
  FastBlur blur(queue_, nullptr, nullptr, c.radius);
  const FastBlur::Options& taps = blur.get_options();
  const std::vector<float>& weights = blur.get_weights();
  const std::vector<float>& offsets = blur.get_offsets();
  const int reach = static_cast<int>(std::ceil(taps.reach)) + 2;  // as the blur splits its lines
  ASSERT_GT(c.length, 2 * reach) << "the case must have inner texels";

  const std::vector<float> plane = ramp(static_cast<std::size_t>(c.length * c.lines), 4);
  const auto input = padded_input(queue_, plane);
  const auto output = untouched_output(queue_, plane.size());
  const Owned owned{reach, c.length - reach, !c.inner};
  Function(queue_, c.inner ? "kernel_convolve2_inner" : "kernel_convolve2_edge").execute([&](CommandEncoder& e) {
    e.set(input, 0);
    e.set(output, 1);
    e.set(taps.weights, 2);
    e.set(taps.offsets, 3);
    e.set(static_cast<std::int32_t>(taps.samples), 4);
    e.set(gpu::Int2{{c.length, c.lines}}, 5);
    e.set(static_cast<std::int32_t>(c.inner ? reach : owned.low), 6);
    if (!c.inner) e.set(static_cast<std::int32_t>(owned.high), 7);
    const int count = c.inner ? c.length - 2 * reach : 2 * reach;
    return CommandEncoder::Size{static_cast<std::size_t>(count), static_cast<std::size_t>(c.lines), 1};
  });

  const auto lerp = [&](int y, int channel, float along) {
    const float p = along - 0.1f;
    const float u = std::floor(p);
    const int i0 = std::clamp(static_cast<int>(u), 0, c.length - 1);
    const int i1 = std::clamp(static_cast<int>(u) + 1, 0, c.length - 1);
    const auto at = [&](int x) { return plane[(static_cast<std::size_t>(y) * c.length + x) * 4 + channel]; };
    return at(i0) + (at(i1) - at(i0)) * (p - u);
  };
  const auto reference = [&](int x, int y, int channel) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      float a = x + offsets[i], b = x - offsets[i];
      if (a > c.length - 1) a = static_cast<float>(x);
      if (b < 0) b = static_cast<float>(x);
      sum += weights[i] * (lerp(y, channel, a) + lerp(y, channel, b));
    }
    return sum;
  };
  expect_only_owned_written(contents(output, plane.size()), c.length, c.lines, 4, owned, reference);
}

// The Gaussian blur's row pass on single-channel planes, against the convolution with clamped taps.
TEST_P(LineKernelGuards, ConvolutionRowPassWritesOnlyItsOwnTexels) {
  const LineCase c = GetParam();
  std::vector<float> weights;
  const int size = 4 * static_cast<int>(std::ceil(c.radius * 0.5f + 1.0f)) - 1;
  make_gaussian_weights(weights, size, c.radius * 0.5f);
  const int half = size / 2;
  ASSERT_GT(c.length, 2 * half) << "the case must have inner texels";
  const auto weight_buffer =
      MemoryHolder::Make(queue_, weights.data(), weights.size() * sizeof(float), MemoryHolder::read_write);

  const std::vector<float> plane = ramp(static_cast<std::size_t>(c.length * c.lines), 1);
  const auto input = padded_input(queue_, plane);
  const auto output = untouched_output(queue_, plane.size());
  const Owned owned{half, c.length - half, !c.inner};
  Function(queue_, c.inner ? "kernel_convolve_rows" : "kernel_convolve_rows_edge").execute([&](CommandEncoder& e) {
    e.set(input, 0);
    e.set(output, 1);
    e.set(static_cast<std::int32_t>(c.length), 2);
    e.set(static_cast<std::int32_t>(c.lines), 3);
    e.set(weight_buffer, 4);
    e.set(static_cast<std::int32_t>(size), 5);
    if (!c.inner) {
      e.set(static_cast<std::int32_t>(LMVN_ADDRESS_CLAMP), 6);
      e.set(static_cast<std::int32_t>(owned.low), 7);
      e.set(static_cast<std::int32_t>(owned.high), 8);
    }
    const int count = c.inner ? c.length - 2 * half : 2 * half;
    return CommandEncoder::Size{static_cast<std::size_t>(count), static_cast<std::size_t>(c.lines), 1};
  });

  const auto reference = [&](int x, int y, int) {
    float sum = 0.0f;
    for (int k = 0; k < size; ++k) {
      const int p = std::clamp(x + k - half, 0, c.length - 1);
      sum += weights[static_cast<std::size_t>(k)] * plane[static_cast<std::size_t>(y) * c.length + p];
    }
    return sum;
  };
  expect_only_owned_written(contents(output, plane.size()), c.length, c.lines, 1, owned, reference);
}

INSTANTIATE_TEST_SUITE_P(SizesOffTheBlock, LineKernelGuards, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace lumivane::test
