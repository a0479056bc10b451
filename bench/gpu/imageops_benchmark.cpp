// GPU image operations on one 3840x2160 RGBA float frame: each case reports its time, its ratio
// to a pass copy measured in the same process ("x_pass") and the device allocations one run
// makes ("allocs": images and buffers created).

#include <CL/cl.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <vector>

#include "lumivane/gpu/blend.hpp"
#include "lumivane/gpu/clut_transform.hpp"
#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/edges.hpp"
#include "lumivane/gpu/fast_blur.hpp"
#include "lumivane/gpu/morphology.hpp"
#include "lumivane/gpu/resample.hpp"
#include "lumivane/gpu/unary_kernel.hpp"

namespace {
// Goes up on each creation call and is never reset; measure() takes the difference of two readings
// around a run. It is atomic because creation calls may come from more than one thread.
std::atomic<long> device_allocations{0};

template <typename F>
F next_symbol(const char* name) {
  // RTLD_NEXT starts the search after the object holding this code. A default lookup could find
  // the wrapper below again, and it would then call itself without end.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

// Every image and buffer the library creates passes through these two entry points; counting
// them here measures the allocations of a run without touching the library.
extern "C" cl_mem clCreateImage(cl_context context, cl_mem_flags flags, const cl_image_format* format,
                                const cl_image_desc* desc, void* host_ptr, cl_int* errcode_ret) {
  // The static local is looked up once, on the first call, and its initialisation is thread-safe.
  // Taking the type from the wrapper itself keeps both signatures identical.
  static const auto real = next_symbol<decltype(&clCreateImage)>("clCreateImage");
  // Counted before the call is forwarded, so a creation that fails is counted too.
  ++device_allocations;
  return real(context, flags, format, desc, host_ptr, errcode_ret);
}

extern "C" cl_mem clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void* host_ptr,
                                 cl_int* errcode_ret) {
  static const auto real = next_symbol<decltype(&clCreateBuffer)>("clCreateBuffer");
  // Shares the counter with images: a run that creates two images and one buffer reports 3.
  ++device_allocations;
  return real(context, flags, size, host_ptr, errcode_ret);
}

namespace {

using namespace lumivane;

constexpr std::size_t kWidth = 3840;
constexpr std::size_t kHeight = 2160;
constexpr int kRepetitions = 5;

// The pool is declared before the pointer borrowed from it, so it exists when the lambda asks for
// the queue and lives until program exit. If the lambda throws, the static stays uninitialised and
// the next call tries again.
const void* queue() {
  static gpu_device_cache pool;
  static const void* q = [] {
    const void* borrowed = pool.get_default_command_queue();
    if (!borrowed) throw std::runtime_error("no OpenCL device admitted; set LUMIVANE_OPENCL_DEVICES=all");
    return borrowed;
  }();
  return q;
}

// Blocks until everything enqueued so far on the shared queue has completed.
void finish() { clFinish(static_cast<cl_command_queue>(const_cast<void*>(queue()))); }

// Fills the texture with a repeating ramp of values from 0 to 1020/1021, shifted by `seed`:
// element 0 gives 13/1021, element 144 gives 1021 % 1021 = 0. A full frame takes 3840 * 2160 * 4 =
// 33,177,600 floats.
std::shared_ptr<TextureHolder> frame(std::size_t width = kWidth, std::size_t height = kHeight, float seed = 0.0f) {
  std::vector<float> pixels(width * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>((i * 7 + 13) % 1021) / 1021.0f + seed;
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  auto texture = TextureHolder::Make(queue(), desc, pixels.data());
  // Any upload still queued ends here, before the local pixels are freed and before a caller
  // starts its clock.
  finish();
  return texture;
}

// The wait lies inside the timed span, so the figure covers execution on the device and not just
// enqueueing. Work queued earlier would be counted as well; since each call ends with an empty
// queue, back-to-back calls don't charge each other.
double seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  finish();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A pass copy of the frame, timed beside every run of a case so that the ratio holds under any
// load of the machine.
struct PassCopy {
  std::shared_ptr<TextureHolder> source = frame();
  std::shared_ptr<TextureHolder> destination = TextureHolder::Make(queue(), source->get_desc());
  // Built from the two members above, so it has to stay declared after them.
  PassKernel kernel{queue(), source, destination};
  double run() {
    return seconds([&] { kernel.process(); });
  }
};

// Made on the first call and then shared by all cases. measure() makes that call before its loop,
// which keeps the frame upload out of the figures.
PassCopy& pass_copy() {
  static PassCopy pass;
  return pass;
}

// Times `run` per iteration (after one warm-up run) and reports the ratio and the allocations.
void measure(benchmark::State& state, const std::function<void()>& run) {
  seconds(run);
  pass_copy().run();
  double total = 0.0;
  double pass = 0.0;
  long allocations = 0;
  for (auto _ : state) {
    // Runs before the counter is read, so allocations of the reference copy aren't charged to the
    // case.
    pass += pass_copy().run();
    const long before = device_allocations.load();
    const double s = seconds(run);
    allocations += device_allocations.load() - before;
    // Reports only the case's own time; the pass copy of the same iteration is left out of it.
    state.SetIterationTime(s);
    total += s;
  }
  const double iterations = static_cast<double>(state.iterations());
  // Both sums cover the same iterations, so their quotient equals the ratio of the means: 90 ms
  // against 30 ms over three iterations gives 3.0.
  state.counters["x_pass"] = total / pass;
  state.counters["allocs"] = static_cast<double>(allocations) / iterations;
}

// Sets the pass copy against itself, so "x_pass" should come out near 1; the distance from 1 shows
// how noisy the ratios are.
void BM_PassCopyReference(benchmark::State& state) {
  const auto source = frame();
  const auto destination = TextureHolder::Make(queue(), source->get_desc());
  PassKernel pass(queue(), source, destination);
  measure(state, [&] { pass.process(); });
}

void BM_FastBlur(benchmark::State& state) {
  const auto source = frame();
  const auto destination = TextureHolder::Make(queue(), source->get_desc());
  // Constructed outside the measured lambda, so "allocs" counts what process() creates and not
  // what the setup does.
  FastBlur blur(queue(), source, destination, static_cast<float>(state.range(0)));
  measure(state, [&] { blur.process(); });
}

// One pass of the folded convolution through the texture kernel that reads every tap as a
// bilinear texture sample: what the planes of the fast blur replace.
void BM_FastBlurTexturePass(benchmark::State& state) {
  const auto source = frame();
  const auto destination = TextureHolder::Make(queue(), source->get_desc());
  // Gets no textures because it is never run; it only supplies the weights, offsets and sample
  // count for this radius.
  FastBlur blur(queue(), nullptr, nullptr, static_cast<float>(state.range(0)));
  Function line(queue(), kConvolve2LineSignature.name);
  const auto& options = blur.get_options();
  measure(state, [&] {
    line.execute([&](CommandEncoder& encoder) {
      // The direction (1, 0) covers one axis only, so the time is that of a single pass, not of a
      // whole blur.
      gpu::bind(encoder, kConvolve2LineSignature,
                {{"input", source},
                 {"output", destination},
                 {"weights", options.weights},
                 {"offsets", options.offsets},
                 {"samples", static_cast<std::int32_t>(options.samples)},
                 {"direction", gpu::Float2{{1.0f, 0.0f}}}});
      return CommandEncoder::Size{kWidth, kHeight, 1};
    });
  });
}

void BM_GaussianBlur(benchmark::State& state) {
  const auto source = frame();
  const auto destination = TextureHolder::Make(queue(), source->get_desc());
  GaussianBlur blur(queue(), source, destination, static_cast<float>(state.range(0)));
  measure(state, [&] { blur.process(); });
}

void BM_Dilate(benchmark::State& state) {
  const auto source = frame();
  const auto destination = TextureHolder::Make(queue(), source->get_desc());
  DilateKernel dilate(queue(), source, destination, 5, 2);
  measure(state, [&] { dilate.process(); });
}

void BM_EdgesDetector(benchmark::State& state) {
  const auto source = frame();
  const auto destination = TextureHolder::Make(queue(), source->get_desc());
  EdgesDetector edges(queue(), EdgesDetector::Options{}, source, destination);
  measure(state, [&] { edges.process(); });
}

void BM_MaskedBlend(benchmark::State& state) {
  const auto source = frame();
  const auto overlay = frame(kWidth, kHeight, 0.25f);
  // The shift gives mask values from -0.5 to about 0.499, while the overlay runs from 0.25 to
  // about 1.249.
  const auto mask = frame(kWidth, kHeight, -0.5f);
  const auto destination = TextureHolder::Make(queue(), source->get_desc());
  BlendKernel blend(queue(), source, destination, overlay, mask, 0.8f, LMVN_Normal, LMVN_Bilinear);
  measure(state, [&] { blend.process(); });
}

// The output has a quarter of the frame's pixels, yet "x_pass" still divides by a copy of the full
// frame.
void BM_BicubicResampleToHd(benchmark::State& state) {
  const auto source = frame();
  TextureDesc hd;
  hd.width = 1920;
  hd.height = 1080;
  const auto destination = TextureHolder::Make(queue(), hd);
  ResampleKernel resample(queue(), source, destination, LMVN_Bicubic);
  measure(state, [&] { resample.process(); });
}

void BM_SquareLutToCube(benchmark::State& state) {
  CLut2DIdentity square(queue(), 64);
  finish();
  measure(state, [&] {
    // Here the object is constructed inside the timed run, so its setup and any textures it
    // creates count in both the time and "allocs".
    CLutTransform cube(queue(), square, CLut::lut_3d);
    benchmark::DoNotOptimize(cube.get_texture().get());
  });
}

// Manual time relies on measure() calling SetIterationTime in every iteration. The expansion ends
// without a semicolon so that arguments can be chained after it.
#define LUMIVANE_IMAGEOPS_BENCHMARK(name) \
  BENCHMARK(name)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseManualTime()->ReportAggregatesOnly(true)

LUMIVANE_IMAGEOPS_BENCHMARK(BM_PassCopyReference);
LUMIVANE_IMAGEOPS_BENCHMARK(BM_FastBlur)->ArgName("radius")->Arg(24)->Arg(25)->Arg(100);
// Fixes one timed iteration per repetition, five in all, each preceded by the warm-up in
// measure().
LUMIVANE_IMAGEOPS_BENCHMARK(BM_FastBlurTexturePass)->ArgName("radius")->Arg(24)->Iterations(1);
LUMIVANE_IMAGEOPS_BENCHMARK(BM_GaussianBlur)->ArgName("radius")->Arg(17)->Arg(40);
LUMIVANE_IMAGEOPS_BENCHMARK(BM_Dilate);
LUMIVANE_IMAGEOPS_BENCHMARK(BM_EdgesDetector);
LUMIVANE_IMAGEOPS_BENCHMARK(BM_MaskedBlend);
LUMIVANE_IMAGEOPS_BENCHMARK(BM_BicubicResampleToHd);
LUMIVANE_IMAGEOPS_BENCHMARK(BM_SquareLutToCube);

}  // namespace
