// The film chain as it stands, stage by stage and whole, on RGBA float frames of 1920x1080 and
// 3840x2160 through the OpenCL back end. Every figure is also given as a ratio to a pass copy of
// the same frame measured in the same run ("x_pass").
//
// Run with LUMIVANE_OPENCL_DEVICES=all on machines whose only OpenCL device is a CPU, e.g.
//   lumivane_film_bench --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/kernel.hpp"
#include "lumivane/processor/film.hpp"
#include "lumivane/processor/stream_input_plugin.hpp"
#include "lumivane/state/settings.hpp"

namespace {

using namespace lumivane;
using Clock = std::chrono::steady_clock;

constexpr int kRepetitions = 5;
constexpr bool kWait = true;  // every launch blocks, so a launch's time is its work

gpu_device_cache& pool() {
  static gpu_device_cache cache;
  return cache;
}

const void* queue() {
  static const void* q = [] {
    const void* found = pool().get_default_command_queue();
    if (!found) throw std::runtime_error("no OpenCL device admitted; set LUMIVANE_OPENCL_DEVICES=all");
    return found;
  }();
  return q;
}

struct Frame {
  std::shared_ptr<TextureHolder> source;
  std::shared_ptr<TextureHolder> destination;
};

Frame make_frame(std::size_t width, std::size_t height) {
  std::vector<float> pixels(width * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i % 1021) / 1021.0f;
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  Frame frame;
  frame.source = TextureHolder::Make(queue(), desc, pixels.data());
  frame.destination = TextureHolder::Make(queue(), desc);
  return frame;
}

double seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Median of a pass copy of this frame size, measured once per size in this run.
double pass_median(std::size_t width, std::size_t height) {
  static std::map<std::size_t, double> medians;
  auto& median = medians[width * height];
  if (median == 0.0) {
    auto frame = make_frame(width, height);
    PassKernel pass(queue(), frame.source, frame.destination, kWait);
    pass.process();
    std::vector<double> runs;
    for (int i = 0; i < 9; ++i) runs.push_back(seconds([&] { pass.process(); }));
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    median = runs[runs.size() / 2];
  }
  return median;
}

// The chain's State: every stage built so far on, the input in a LUT space so both colour
// transforms do their full work.
State chain_state() {
  settings::set_host_type(0);
  settings::set_extended_input_spaces(true);
  const processor::video::StreamInputPlugin list;
  State state;
  state.input.space = list.get_space(list.index_of_id("dvr_wg_rec709"));
  state.input.default_space = list.default_space();
  state.print_options.cineon_print_space = true;
  state.expand.whites.value = 90.0f;
  state.print_options.saturation.value = 80.0f;
  state.output.opacity.value = 90.0f;
  return state;
}

void run_timed(benchmark::State& bench, const std::function<void()>& work) {
  const auto width = static_cast<std::size_t>(bench.range(0));
  const auto height = static_cast<std::size_t>(bench.range(1));
  const double pass = pass_median(width, height);
  work();  // warm-up: kernel lookup, LUT upload
  double total = 0.0;
  for (auto _ : bench) {
    const double t = seconds(work);
    bench.SetIterationTime(t);
    total += t;
  }
  bench.counters["x_pass"] = total / static_cast<double>(bench.iterations()) / pass;
}

void BM_PassCopy(benchmark::State& bench) {
  auto frame = make_frame(bench.range(0), bench.range(1));
  PassKernel pass(queue(), frame.source, frame.destination, kWait);
  run_timed(bench, [&] { pass.process(); });
}

// One stage of the built chain, run on its own from the frame into the destination.
void BM_Stage(benchmark::State& bench, processor::Stage stage) {
  auto frame = make_frame(bench.range(0), bench.range(1));
  processor::Film film(queue(), chain_state(), nullptr, nullptr, nullptr, kWait);
  auto kernel = film.get_base()->kernel(stage);
  if (!kernel) kernel = film.get_post()->kernel(stage);
  if (!kernel) {
    bench.SkipWithError("stage not built");
    return;
  }
  if (stage == processor::Stage::output_blend) film.get_post()->set_source_image(frame.source);
  run_timed(bench, [&] { kernel->process(frame.source, frame.destination); });
}

void BM_Chain(benchmark::State& bench) {
  auto frame = make_frame(bench.range(0), bench.range(1));
  const auto state = chain_state();
  // A render builds its Film afresh, so the build is part of the chain's cost.
  run_timed(bench, [&] {
    processor::Film film(queue(), state, nullptr, nullptr, nullptr, kWait);
    film.set_source(frame.source);
    film.set_destination(frame.destination);
    film.process();
  });
}

// The chain's run alone, its Film built beforehand: the difference to BM_Chain is the build.
void BM_ChainRun(benchmark::State& bench) {
  auto frame = make_frame(bench.range(0), bench.range(1));
  processor::Film film(queue(), chain_state(), nullptr, nullptr, nullptr, kWait);
  film.set_source(frame.source);
  film.set_destination(frame.destination);
  run_timed(bench, [&] { film.process(); });
}

void frame_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"width", "height"})->Args({1920, 1080})->Args({3840, 2160});
  b->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PassCopy)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, input_transform, processor::Stage::input_transform)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, film_normalize, processor::Stage::film_normalize)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, print_log_transform, processor::Stage::print_log_transform)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, film_expand, processor::Stage::film_expand)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, film_saturation, processor::Stage::film_saturation)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, output_transform, processor::Stage::output_transform)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, output_blend, processor::Stage::output_blend)->Apply(frame_sizes);
BENCHMARK(BM_Chain)->Apply(frame_sizes);
BENCHMARK(BM_ChainRun)->Apply(frame_sizes);

}  // namespace

BENCHMARK_MAIN();
