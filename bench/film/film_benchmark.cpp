// The film chain as it stands, stage by stage and whole, on RGBA float frames of 1920x1080 and
// 3840x2160 through the OpenCL back end. Every figure is also given as a ratio to a pass copy of
// the same frame timed right before each run ("x_pass"), so that the ratios hold on a busy
// machine; the grain stage also as a ratio to a pass copy of a texture of the grain canvas's size
// ("x_canvas_pass"), since its work follows the canvas, not the frame. Instance creation is timed through the plug-in bundle as a host makes
// an instance: the first one in a process, with the bundle freshly loaded.
//
// Run with LUMIVANE_OPENCL_DEVICES=all on machines whose only OpenCL device is a CPU, e.g.
//   lumivane_film_bench --benchmark_report_aggregates_only=true
// A group alone: --benchmark_filter='DefaultChain|Grain|CanvasPass|InstanceCreation'

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/kernel.hpp"
#include "lumivane/gpu/opencl/backend.hpp"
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

// A pass copy of a texture of one size and format, the yardstick the figures are divided by.
class PassCopy {
 public:
  PassCopy(std::size_t width, std::size_t height, TextureDesc::PixelFormat format = TextureDesc::rgba32float)
      : frame_(make_frame(width, height, format)), pass_(queue(), frame_.source, frame_.destination, kWait) {
    pass_.process();
  }
  double time() { return seconds([&] { pass_.process(); }); }

 private:
  Frame frame_;
  PassKernel pass_;
};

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
  return {static_cast<std::size_t>(static_cast<float>(width) * e),
          static_cast<std::size_t>(static_cast<float>(height) * e)};
}

// Times `work` per iteration and reports "x_pass": its time over that of a pass copy of a frame
// of the benchmark's size, and one more ratio per extra yardstick, each yardstick timed right
// before every run of the work so that both see the same load on the machine. Returns the mean
// time of the work.
double run_timed(benchmark::State& bench, const std::function<void()>& work,
                 std::vector<std::pair<const char*, PassCopy*>> yardsticks = {}) {
  PassCopy frame_pass(static_cast<std::size_t>(bench.range(0)), static_cast<std::size_t>(bench.range(1)));
  yardsticks.insert(yardsticks.begin(), {"x_pass", &frame_pass});
  std::vector<double> yardstick_total(yardsticks.size(), 0.0);
  work();  // warm-up: kernel lookup, LUT upload
  double total = 0.0;
  for (auto _ : bench) {
    for (std::size_t i = 0; i < yardsticks.size(); ++i) yardstick_total[i] += yardsticks[i].second->time();
    const double t = seconds(work);
    bench.SetIterationTime(t);
    total += t;
  }
  for (std::size_t i = 0; i < yardsticks.size(); ++i) bench.counters[yardsticks[i].first] = total / yardstick_total[i];
  return total / static_cast<double>(bench.iterations());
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

// The film grain stage of the default State alone: softening, generator and resampler, with the
// grain canvas where the device keeps it, or in an image (as a GPU keeps it) or planes of half
// floats (as a CPU device does).
void BM_GrainCanvas(benchmark::State& bench, FilmGrainKernel::Canvas canvas_form) {
  const auto width = static_cast<std::size_t>(bench.range(0));
  const auto height = static_cast<std::size_t>(bench.range(1));
  auto frame = make_frame(width, height);
  FilmGrainKernel grain(queue(), State{}, nullptr, nullptr, kWait);
  grain.set_canvas(canvas_form);
  const auto canvas = grain_canvas(width, height);
  PassCopy canvas_pass(canvas.width, canvas.height, TextureDesc::rgba16float);
  run_timed(bench, [&] { grain.process(frame.source, frame.destination); }, {{"x_canvas_pass", &canvas_pass}});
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
void BM_GrainStage(benchmark::State& bench) { BM_GrainCanvas(bench, FilmGrainKernel::Canvas::device); }

BENCHMARK(BM_GrainStage)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_GrainCanvas, image, FilmGrainKernel::Canvas::image)->Apply(frame_sizes);
BENCHMARK_CAPTURE(BM_GrainCanvas, planes, FilmGrainKernel::Canvas::planes)->Apply(frame_sizes);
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
  // A program built from the source here is being written to the cache; the process ends after.
  opencl::wait_for_program_binaries();
  return 0;
}
