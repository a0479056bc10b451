// GPU library costs on one 3840x2160 RGBA float frame through the OpenCL back end, and the
// first-use cost of the built-in program with an empty and with a warm binary cache.
//
// Run with LUMIVANE_OPENCL_DEVICES=all on machines whose only OpenCL device is a CPU.

#include <CL/cl.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/kernel.hpp"
#include "lumivane/gpu/opencl/backend.hpp"
#include "lumivane/gpu/opencl/cl_helper.hpp"
#include "lumivane/gpu/transfer.hpp"

namespace {

using namespace lumivane;
namespace fs = std::filesystem;

constexpr std::size_t kWidth = 3840;
constexpr std::size_t kHeight = 2160;
constexpr int kRepetitions = 5;

gpu_device_cache& pool() {
  static gpu_device_cache cache;
  return cache;
}

const void* frame_queue() {
  static const void* queue = [] {
    const void* q = pool().get_default_command_queue();
    if (!q) throw std::runtime_error("no OpenCL device admitted; set LUMIVANE_OPENCL_DEVICES=all");
    return q;
  }();
  return queue;
}

std::vector<float>& frame() {
  static std::vector<float> pixels = [] {
    std::vector<float> p(kWidth * kHeight * 4);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<float>(i % 1021) / 1021.0f;
    return p;
  }();
  return pixels;
}

std::shared_ptr<TextureHolder> frame_texture(bool half) {
  return Rgba2Texture(frame_queue(), frame().data(), kWidth, kHeight, false, half, kBufferToTextureKernel, true)
      .get_texture();
}

void set_frame_counters(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWidth * kHeight * 16));
}

void BM_Upload(benchmark::State& state) {
  const bool half = state.range(0) != 0;
  frame_texture(half);  // warm-up: kernel lookup and first launch
  for (auto _ : state) {
    auto texture = frame_texture(half);
    benchmark::DoNotOptimize(texture.get());
  }
  set_frame_counters(state);
}

void BM_Download(benchmark::State& state) {
  const bool half = state.range(0) != 0;
  auto texture = frame_texture(half);
  std::vector<float> out(kWidth * kHeight * 4);
  RgbaFromTexture(frame_queue(), out.data(), texture, false, half, kTextureToBufferKernel, true);
  for (auto _ : state) {
    RgbaFromTexture(frame_queue(), out.data(), texture, false, half, kTextureToBufferKernel, true);
    benchmark::DoNotOptimize(out.data());
  }
  set_frame_counters(state);
}

void BM_PassCopy(benchmark::State& state) {
  auto source = frame_texture(false);
  auto destination = TextureHolder::Make(frame_queue(), source->get_desc());
  PassKernel pass(frame_queue(), source, destination, true);
  pass.process();
  for (auto _ : state) pass.process();
  set_frame_counters(state);
}

// A queue of a context no program has been built for; kept alive so that no later queue can
// take its address, which keys the back end's per-queue program cache.
const void* fresh_queue() {
  static std::vector<std::pair<cl_context, cl_command_queue>> kept;
  auto devices = clHelper::all_devices();
  cl_device_id device = devices.front()->clDeviceID;
  cl_int result = CL_SUCCESS;
  cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &result);
  cl_command_queue queue = clCreateCommandQueueWithProperties(context, device, nullptr, &result);
  kept.emplace_back(context, queue);
  return queue;
}

// Kernel lookup with its program build or load, and a first launch on a small texture.
void first_use(const void* queue) {
  TextureDesc desc;
  desc.width = 64;
  desc.height = 64;
  auto texture = TextureHolder::Make(queue, desc);
  auto destination = TextureHolder::Make(queue, desc);
  PassKernel(queue, texture, destination, true).process();
}

// The program binary is written to the cache in the background after a build from the source;
// "binary_write_ms" is how long that write took, not part of the first use.
void BM_FirstUse(benchmark::State& state) {
  const bool warm = state.range(0) != 0;
  const fs::path folder = fs::temp_directory_path() / ("lumivane_bench_cache_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  opencl::set_binary_cache_dir(folder.string());
  if (warm) first_use(fresh_queue());
  opencl::wait_for_program_binaries();
  for (auto _ : state) {
    state.PauseTiming();
    opencl::wait_for_program_binaries();
    if (!warm) fs::remove_all(folder);
    const void* queue = fresh_queue();
    state.ResumeTiming();
    first_use(queue);
  }
  opencl::wait_for_program_binaries();  // after the timed loop
  if (!warm) state.counters["binary_write_ms"] = 1000.0 * opencl::program_stats().binary_save_seconds;
  fs::remove_all(folder);
}

BENCHMARK(BM_Upload)->ArgName("half")->Arg(0)->Arg(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download)->ArgName("half")->Arg(0)->Arg(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PassCopy)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstUse)->ArgName("warm_cache")->Arg(0)->Arg(1)->Iterations(1)->Repetitions(kRepetitions)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // PoCL keeps compiled kernels of its own; without this a build "from source" would be a
  // lookup in PoCL's cache and the empty-cache figure would be meaningless.
  ::setenv("POCL_KERNEL_CACHE", "0", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  opencl::wait_for_program_binaries();
  return 0;
}
