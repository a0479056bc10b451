// The film chain as it stands, stage by stage and whole, on RGBA float frames of 1920x1080 and
// 3840x2160 through the OpenCL back end. Every figure is also given as a ratio to a pass copy of
// the same frame measured in the same run ("x_pass"); the grain stage also as a ratio to a pass
// copy of a texture of the grain canvas's size ("x_canvas_pass"), since its work follows the
// canvas, not the frame. Instance creation is timed through the plug-in bundle as a host makes
// an instance: the first one in a process, with the bundle freshly loaded.
//
// Run with LUMIVANE_OPENCL_DEVICES=all on machines whose only OpenCL device is a CPU, e.g.
//   lumivane_film_bench --benchmark_report_aggregates_only=true
// A group alone: --benchmark_filter='DefaultChain|Grain|CanvasPass|InstanceCreation'

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/kernel.hpp"
#if defined(LUMIVANE_SELVANTA_BUNDLE)
#include "lumivane/ofx_host/host.hpp"
#endif
#include "lumivane/processor/film.hpp"
#include "lumivane/processor/film_grain.hpp"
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

Frame make_frame(std::size_t width, std::size_t height,
                 TextureDesc::PixelFormat format = TextureDesc::rgba32float) {
  std::vector<float> pixels(width * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i % 1021) / 1021.0f;
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.pixel_format = format;
  Frame frame;
  frame.source = TextureHolder::Make(queue(), desc, format == TextureDesc::rgba32float ? pixels.data() : nullptr);
  frame.destination = TextureHolder::Make(queue(), desc);
  return frame;
}

double seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Median of a pass copy of this frame size, measured once per size and format in this run.
double pass_median(std::size_t width, std::size_t height,
                   TextureDesc::PixelFormat format = TextureDesc::rgba32float) {
  static std::map<std::pair<std::size_t, int>, double> medians;
  auto& median = medians[{width * height, static_cast<int>(format)}];
  if (median == 0.0) {
    auto frame = make_frame(width, height, format);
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

// The grain canvas for a width x height frame, as the film grain stage makes it: the default
// canvas scaled to cover the frame, in the grain texture's format.
struct Canvas {
  std::size_t width;
  std::size_t height;
};

Canvas grain_canvas(std::size_t width, std::size_t height) {
  const states::CanvasSize canvas;
  const float e = grain::canvas_scale(canvas, width, height);
  return {static_cast<std::size_t>(static_cast<float>(width) * e), static_cast<std::size_t>(static_cast<float>(height) * e)};
}

// Returns the mean time of one run of `work`.
double run_timed(benchmark::State& bench, const std::function<void()>& work) {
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
  const double mean = total / static_cast<double>(bench.iterations());
  bench.counters["x_pass"] = mean / pass;
  return mean;
}

void BM_PassCopy(benchmark::State& bench) {
  auto frame = make_frame(bench.range(0), bench.range(1));
  PassKernel pass(queue(), frame.source, frame.destination, kWait);
  run_timed(bench, [&] { pass.process(); });
}

// A pass copy of a texture of the grain canvas's size and format, the yardstick of the grain stage.
void BM_CanvasPassCopy(benchmark::State& bench) {
  const auto canvas = grain_canvas(bench.range(0), bench.range(1));
  auto frame = make_frame(canvas.width, canvas.height, TextureDesc::rgba16float);
  PassKernel pass(queue(), frame.source, frame.destination, kWait);
  run_timed(bench, [&] { pass.process(); });
  bench.counters["canvas_width"] = static_cast<double>(canvas.width);
  bench.counters["canvas_height"] = static_cast<double>(canvas.height);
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

// The film grain stage of the default State alone: softening, generator and resampler.
void BM_GrainStage(benchmark::State& bench) {
  const auto width = static_cast<std::size_t>(bench.range(0));
  const auto height = static_cast<std::size_t>(bench.range(1));
  auto frame = make_frame(width, height);
  FilmGrainKernel grain(queue(), State{}, nullptr, nullptr, kWait);
  const double mean = run_timed(bench, [&] { grain.process(frame.source, frame.destination); });
  const auto canvas = grain_canvas(width, height);
  bench.counters["x_canvas_pass"] = mean / pass_median(canvas.width, canvas.height, TextureDesc::rgba16float);
}

// The whole chain of the default State, grain on, built afresh as a render does.
void BM_DefaultChain(benchmark::State& bench) {
  auto frame = make_frame(bench.range(0), bench.range(1));
  const State state;
  run_timed(bench, [&] {
    processor::Film film(queue(), state, nullptr, nullptr, nullptr, kWait);
    film.set_source(frame.source);
    film.set_destination(frame.destination);
    film.process();
  });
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

#if defined(LUMIVANE_SELVANTA_BUNDLE)
constexpr const char* kFirstInstanceProbe = "--time-first-instance";

// In a process of its own: loads the bundle (this build's, or the one LUMIVANE_SELVANTA_BUNDLE
// names, to compare builds), describes the effect and makes its first instance;
// prints the seconds of the load and describe, then of the instance creation.
int time_first_instance() {
  const char* chosen = std::getenv("LUMIVANE_SELVANTA_BUNDLE");
  ofx_host::Host host;
  const auto start = Clock::now();
  auto bundle = host.load_bundle(chosen && *chosen ? chosen : LUMIVANE_SELVANTA_BUNDLE);
  if (!bundle || (*bundle)->plugins.empty()) return 1;
  auto& plugin = *(*bundle)->plugins.front();
  if (host.describe(plugin)) return 1;
  const auto described = Clock::now();
  auto instance = host.create_instance(plugin);
  const auto created = Clock::now();
  if (!instance) return 1;
  std::printf("%.9f %.9f\n", std::chrono::duration<double>(described - start).count(),
              std::chrono::duration<double>(created - described).count());
  return 0;
}

// The first image-effect instance of a process, as a host makes it; every iteration is a fresh
// process (this program with the probe option), since the module keeps its process-wide
// repositories once made.
void BM_InstanceCreation(benchmark::State& bench) {
  std::string command(1, '\'');
  command.append(std::filesystem::read_symlink("/proc/self/exe").string()).append("' ").append(kFirstInstanceProbe);
  double load_and_describe = 0.0;
  for (auto _ : bench) {
    FILE* probe = ::popen(command.c_str(), "r");
    double loaded = 0.0, created = 0.0;
    const bool read = probe && std::fscanf(probe, "%lf %lf", &loaded, &created) == 2;
    const bool ended = probe && ::pclose(probe) == 0;
    if (!read || !ended) {
      bench.SkipWithError("the probe could not make an instance of the Selvanta bundle");
      return;
    }
    bench.SetIterationTime(created);
    load_and_describe += loaded;
  }
  bench.counters["load_and_describe_ms"] = 1000.0 * load_and_describe / static_cast<double>(bench.iterations());
}
#endif

void frame_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"width", "height"})->Args({1920, 1080})->Args({3840, 2160});
  b->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PassCopy)->Apply(frame_sizes);
BENCHMARK(BM_CanvasPassCopy)->Apply(frame_sizes);
BENCHMARK(BM_GrainStage)->Apply(frame_sizes);
BENCHMARK(BM_DefaultChain)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, input_transform, processor::Stage::input_transform)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, film_normalize, processor::Stage::film_normalize)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, print_log_transform, processor::Stage::print_log_transform)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, film_expand, processor::Stage::film_expand)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, film_saturation, processor::Stage::film_saturation)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, output_transform, processor::Stage::output_transform)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_Stage, output_blend, processor::Stage::output_blend)->Apply(frame_sizes);
BENCHMARK(BM_Chain)->Apply(frame_sizes);
BENCHMARK(BM_ChainRun)->Apply(frame_sizes);
#if defined(LUMIVANE_SELVANTA_BUNDLE)
BENCHMARK(BM_InstanceCreation)->Iterations(3)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(LUMIVANE_SELVANTA_BUNDLE)
  if (argc == 2 && std::string(argv[1]) == kFirstInstanceProbe) return time_first_instance();
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
