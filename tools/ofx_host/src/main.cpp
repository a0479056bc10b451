// lumivane-ofx-host: loads an OpenFX bundle, lists or describes its effects,
// sets parameters and renders image files through an effect frame by frame.
#include <lumivane/ofx_host/describe.hpp>
#include <lumivane/ofx_host/host.hpp>
#include <lumivane/ofx_host/image.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace lumivane::ofx_host;

// A result and the milliseconds it took.
template <typename T>
struct Timed {
  T value;
  double ms = 0.0;
};

// Milliseconds since the watch started or since the last lap.
class Stopwatch {
 public:
  // Each call also restarts the interval, so consecutive laps add up to the whole time without
  // gaps.
  double lap() {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    return ms;
  }

 private:
  // Timing begins at construction. The steady clock keeps a change of the system time from
  // distorting a lap.
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Printed by main when the arguments do not parse. The defaults quoted here repeat those in
// Options and in run, so they have to change together.
const char* usage =
    "usage: lumivane-ofx-host BUNDLE [options]\n"
    "  --list                 list the bundle's effects\n"
    "  --describe             print the effect, its clips and its parameters\n"
    "  --plugin ID            the effect to use (default: the first)\n"
    "  --set NAME=VALUE       set a parameter, as a user edit (repeatable)\n"
    "  --press NAME           press a push button (repeatable, in order with --set)\n"
    "  --input FILE           source image; '####' or '%04d' stands for the frame number\n"
    "  --chart WIDTHxHEIGHT   render the built-in test chart instead of an input\n"
    "  --write-chart FILE     write the test chart (size of --chart, default 1920x1080) and exit\n"
    "  --output FILE          output image (.png and .tif 16-bit, .exr float)\n"
    "  --frames FIRST-LAST    frames to render (default 0-0)\n"
    "  --opencl               give the effect the host's OpenCL queue and OpenCL images\n"
    "  --opencl-buffers       give the effect the host's OpenCL queue and OpenCL buffers\n"
    "  --output-depth D       float (default) or byte\n"
    "  --strict               behave like a minimal conforming host: only the standard's properties,\n"
    "                         no key operations on parameters that do not animate, host memory only\n"
    "  --no-string-choice     a host without the string-valued choice parameter\n"
    "  --render-scale S       render at scale S (0 < S <= 1) from the source sampled at that scale\n"
    "  --slices N             split each frame into N bands of rows rendered on N threads at once\n"
    "  --source-change FILE   after the first band the source becomes FILE (same size) within the same\n"
    "                         render sequence, as after a change upstream; the bands render one by one\n"
    "  --refuse-param-writes STATUS\n"
    "                         answer the effect's run-time writes of its parameters' properties (options,\n"
    "                         defaults, labels, hints, visibility) with STATUS, e.g. kOfxStatErrValue or\n"
    "                         kOfxStatErrMissingHostFeature\n"
    "  --rows LAYOUT          host memory rows: tight (default), padded or top-down\n"
    "  --project FILE         restore the persistent parameters from a saved project first\n"
    "  --save-project FILE    save the persistent parameters after the edits\n"
    "  --timings              print to stderr, per frame, the milliseconds its source took to read, the\n"
    "                         effect to render it and its output to write (reading and writing overlap\n"
    "                         the renders of the frames before and after)\n";

// Sets and presses share one list because their order matters: a button may act on values set
// before it. For a press, value stays empty.
struct Edit {
  bool press;
  std::string name;
  std::string value;
};

// Empty strings and zero chart sizes mean that the option was not given, and run tests them that
// way. The frame range includes both ends, so the default 0 to 0 renders one frame.
struct Options {
  std::string bundle, plugin, input, output, write_chart, project, save_project, source_change;
  OfxStatus refuse_param_writes = kOfxStatOK;
  bool list = false, describe = false, opencl = false, opencl_buffers = false, strict = false, string_choice = true,
       timings = false;
  int chart_w = 0, chart_h = 0, first = 0, last = 0, slices = 1;
  double render_scale = 1.0;
  RowLayout rows = RowLayout::tight;
  std::string depth = "float";
  std::vector<Edit> edits;
};

// The match is exact and case-sensitive, and rows is left as it was when no name fits.
bool parse_rows(const std::string& text, RowLayout& rows) {
  static const std::pair<const char*, RowLayout> names[] = {
      {"tight", RowLayout::tight}, {"padded", RowLayout::padded}, {"top-down", RowLayout::top_down}};
  for (const auto& [name, layout] : names)
    if (text == name) {
      rows = layout;
      return true;
    }
  return false;
}

// The status named by its macro's name; only refusals.
bool parse_refusal(const std::string& text, OfxStatus& status) {
  // kOfxStatOK is absent because in Options it stands for refusing nothing.
  static const std::pair<const char*, OfxStatus> names[] = {
      {"kOfxStatFailed", kOfxStatFailed},   {"kOfxStatErrUnknown", kOfxStatErrUnknown},
      {"kOfxStatErrMissingHostFeature", kOfxStatErrMissingHostFeature},
      {"kOfxStatErrUnsupported", kOfxStatErrUnsupported}, {"kOfxStatErrValue", kOfxStatErrValue}};
  for (const auto& [name, value] : names)
    if (text == name) {
      status = value;
      return true;
    }
  return false;
}

// Fills the options from left to right, so a repeated single-valued option keeps its last value
// while edits accumulate. On false the options may be half filled, and main then prints the usage
// instead of running.
bool parse(int argc, char** argv, Options& o) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Stepping i past the value keeps the loop from reading it as an option. The value is taken
    // whatever it looks like, even with a leading dash, which is what lets negative frame numbers
    // through.
    auto next = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--list") o.list = true;
    else if (a == "--describe") o.describe = true;
    else if (a == "--opencl") o.opencl = true;
    else if (a == "--opencl-buffers") o.opencl_buffers = true;
    else if (a == "--strict") o.strict = true;
    else if (a == "--no-string-choice") o.string_choice = false;
    else if (a == "--timings") o.timings = true;
    else if (a == "--project") { if (!next(o.project)) return false; }
    else if (a == "--save-project") { if (!next(o.save_project)) return false; }
    else if (a == "--rows") { if (!next(v) || !parse_rows(v, o.rows)) return false; }
    else if (a == "--source-change") { if (!next(o.source_change)) return false; }
    else if (a == "--refuse-param-writes") { if (!next(v) || !parse_refusal(v, o.refuse_param_writes)) return false; }
    else if (a == "--slices") {
      if (!next(v) || std::sscanf(v.c_str(), "%d", &o.slices) != 1 || o.slices < 1) return false;
    } else if (a == "--render-scale") {
      // The scale is bounded to above 0 and at most 1, so a render never grows beyond the source
      // size.
      if (!next(v) || std::sscanf(v.c_str(), "%lf", &o.render_scale) != 1 || o.render_scale <= 0 ||
          o.render_scale > 1)
        return false;
    }
    else if (a == "--plugin") { if (!next(o.plugin)) return false; }
    else if (a == "--input") { if (!next(o.input)) return false; }
    else if (a == "--output") { if (!next(o.output)) return false; }
    else if (a == "--write-chart") { if (!next(o.write_chart)) return false; }
    else if (a == "--output-depth") { if (!next(o.depth) || (o.depth != "float" && o.depth != "byte")) return false; }
    else if (a == "--set") {
      // The split is at the first '=', so "label=a=b" sets label to "a=b", and "label=" sets it to
      // an empty text.
      if (!next(v) || v.find('=') == std::string::npos) return false;
      o.edits.push_back({false, v.substr(0, v.find('=')), v.substr(v.find('=') + 1)});
    } else if (a == "--press") {
      if (!next(v)) return false;
      o.edits.push_back({true, v, {}});
    } else if (a == "--chart") {
      if (!next(v) || std::sscanf(v.c_str(), "%dx%d", &o.chart_w, &o.chart_h) != 2 || o.chart_w <= 0 || o.chart_h <= 0)
        return false;
    } else if (a == "--frames") {
      if (!next(v)) return false;
      // "10-20" gives both ends, and "-5--3" gives -5 to -3 because each number takes its own
      // sign. When only one number is found, as in "7" or "-7", it becomes both first and last.
      if (std::sscanf(v.c_str(), "%d-%d", &o.first, &o.last) != 2) {
        if (std::sscanf(v.c_str(), "%d", &o.first) != 1) return false;
        o.last = o.first;
      }
      if (o.last < o.first) return false;
    } else if (!a.empty() && a[0] != '-' && o.bundle.empty()) o.bundle = a;
    else return false;
  }
  // Writing the chart needs no effect, so it is the one job that can go without a bundle.
  return !o.bundle.empty() || !o.write_chart.empty();
}

// Carries out the requested jobs in a fixed order: chart, listing, description, edits, saving,
// rendering. It returns 0 on success, 1 when a step or a frame failed, and 2 when no source was
// named for a render.
int run(const Options& o) {
  if (!o.write_chart.empty()) {
    const auto chart = make_test_chart(o.chart_w ? o.chart_w : 1920, o.chart_h ? o.chart_h : 1080);
    if (auto e = write_image(o.write_chart, chart)) {
      std::cerr << e.message() << "\n";
      return 1;
    }
    std::cout << o.write_chart << "\n";
    // With a bundle also given, the chart is written first and the run goes on.
    if (o.bundle.empty()) return 0;
  }
  HostOptions host_options;
  host_options.print_messages = true;
  host_options.strict = o.strict;
  host_options.string_choice = o.string_choice;
  host_options.refuse_param_writes = o.refuse_param_writes;
  Host host(host_options);
  auto bundle = host.load_bundle(o.bundle);
  if (!bundle) {
    std::cerr << bundle.error().message() << "\n";
    return 1;
  }
  // Points into the loaded bundle, which owns the plugin, so the bundle has to outlive every use
  // of it below.
  Plugin* plugin = nullptr;
  // The loop does not stop at the chosen effect, since a listing has to reach all of them. Without
  // --plugin the first effect is kept.
  for (auto& p : (*bundle)->plugins) {
    if (o.list) {
      // An effect that refuses to be described is reported but still listed, and the others after
      // it too.
      if (const lumivane::Error refused = host.describe(*p)) std::cerr << refused.message() << "\n";
      std::cout << list_plugin(*p) << "\n";
    }
    if (!plugin && (o.plugin.empty() || p->identifier == o.plugin)) plugin = p.get();
  }
  // A plain listing ends here, before an instance of any effect is created.
  if (o.list && !o.describe && o.output.empty()) return 0;
  if (!plugin) {
    std::cerr << "no such effect in " << o.bundle << "\n";
    return 1;
  }
  // The saved project goes in at creation, so the edits that follow are applied on top of the
  // restored values.
  auto instance = host.create_instance(*plugin, {}, o.project);
  if (!instance) {
    std::cerr << instance.error().message() << "\n";
    return 1;
  }
  if (o.describe) {
    for (const auto& [context, effect] : plugin->context_descriptors) std::cout << describe_effect(*plugin, *effect);
  }
  // The first edit that fails ends the run, so neither a saved project nor a rendered frame
  // reflects a partly applied list.
  for (const auto& edit : o.edits) {
    if (auto e = edit.press ? (*instance)->press(edit.name) : (*instance)->set_param(edit.name, edit.value)) {
      std::cerr << e.message() << "\n";
      return 1;
    }
  }
  if (!o.save_project.empty()) {
    if (auto e = (*instance)->save_project(o.save_project)) {
      std::cerr << e.message() << "\n";
      return 1;
    }
  }
  if (o.output.empty()) return 0;
  // parse accepts only positive chart sizes, so a zero width means that --chart was not given.
  if (o.input.empty() && !o.chart_w) {
    std::cerr << "give --input or --chart\n";
    return 2;
  }
  RenderOptions render;
  // Buffers win when both OpenCL options are given.
  render.mode = o.opencl_buffers ? GpuMode::opencl_buffers : o.opencl ? GpuMode::opencl : GpuMode::host_memory;
  render.output_depth = o.depth == "byte" ? kOfxBitDepthByte : kOfxBitDepthFloat;
  render.render_scale = o.render_scale;
  render.slices = o.slices;
  render.rows = o.rows;
  // Declared outside the branch because later_source keeps only its address, and every render in
  // the loop below uses it.
  FrameBuffer changed_source;
  if (!o.source_change.empty()) {
    auto read = read_image(o.source_change);
    if (!read) {
      std::cerr << read.error().message() << "\n";
      return 1;
    }
    changed_source = std::move(*read);
    render.later_source = &changed_source;
  }
  // A frame's source is read while the frame before it renders, and its output written while the
  // frame after it renders, each on a thread of its own: a batch render waits for the effect, not
  // for the image files. Files still appear, and their paths are printed, in frame order.
  const auto read_source = [&o](int frame) {
    Timed<lumivane::expected<FrameBuffer>> read;
    Stopwatch watch;
    // An input file takes precedence over the chart. The chart is drawn anew for each frame,
    // because the loop moves every source out of its result.
    if (o.input.empty()) {
      read.value = make_test_chart(o.chart_w, o.chart_h);
    } else {
      read.value = read_image(frame_path(o.input, frame));
    }
    read.ms = watch.lap();
    return read;
  };
  // Started before the loop so that the first pass already finds a future to wait on.
  auto next_source = std::async(std::launch::async, read_source, o.first);
  std::future<Timed<lumivane::Error>> written;
  // The path and timings describe the write still in progress, not the frame being rendered;
  // finish_writing prints them once that write has succeeded.
  std::string written_path;
  std::string written_timings;
  // Waits for the output being written; false when it could not be.
  const auto finish_writing = [&]() {
    // Nothing is pending before the first write, nor after get has emptied the future, so calling
    // this again prints nothing twice.
    if (!written.valid()) return true;
    const auto write = written.get();
    if (write.value) {
      std::cerr << write.value.message() << "\n";
      return false;
    }
    if (o.timings) std::fprintf(stderr, "%s, write %.1f ms\n", written_timings.c_str(), write.ms);
    std::cout << written_path << "\n";
    return true;
  };
  int failures = 0;
  // For frames 0 to 2, source 2 is read and output 0 is written while frame 1 renders. At most one
  // source is read ahead and one output is pending, which bounds the memory held however long the
  // range is.
  for (int frame = o.first; frame <= o.last; ++frame) {
    auto read = next_source.get();
    // The next read starts before this frame renders, and the test keeps it from going past the
    // last frame, for which no file may exist.
    if (frame < o.last) next_source = std::async(std::launch::async, read_source, frame + 1);
    if (!read.value) {
      std::cerr << read.value.error().message() << "\n";
      // The frame before this one may still be on its way to disk. Waiting here reports its path
      // or its error; the run fails in either case.
      finish_writing();
      return 1;
    }
    const FrameBuffer source = std::move(*read.value);
    render.time = frame;
    // The messages are drained just before the render so that those left by edits or by an earlier
    // frame are not counted against this one.
    FrameBuffer output;
    (*instance)->take_messages();
    Stopwatch watch;
    const auto rendered = (*instance)->render(source, output, render);
    const double render_ms = watch.lap();
    if (auto e = rendered) {
      std::cerr << "frame " << frame << ": " << e.message() << "\n";
      // A failed frame does not stop the batch: later frames are still rendered, and the count
      // only turns the exit code into 1.
      ++failures;
      continue;
    }
    // An effect reports most render failures as messages; such a frame is not written.
    bool failed = false;
    for (const Message& m : (*instance)->take_messages())
      failed |= m.type == kOfxMessageError || m.type == kOfxMessageFatal;
    if (failed) {
      std::cerr << "frame " << frame << ": the effect reported an error; not written\n";
      ++failures;
      continue;
    }
    // write_image accepts float frames only. With --output-depth byte the effect still renders,
    // but the frame is skipped without counting as a failure.
    if (!output.is_float) {
      std::cerr << "frame " << frame << ": byte output is not written\n";
      continue;
    }
    // This must come before written_path and written_timings are replaced, or the previous frame
    // would be reported under this frame's name. It also keeps the printed paths in frame order.
    if (!finish_writing()) return 1;
    written_path = frame_path(o.output, frame);
    char timings[96];
    std::snprintf(timings, sizeof timings, "frame %d: read %.1f ms, render %.1f ms", frame, read.ms, render_ms);
    written_timings = timings;
    // The thread gets its own copy of the path and takes over the pixels by move, so the loop can
    // reuse its variables while the file is written.
    written = std::async(std::launch::async, [path = written_path, frame_out = std::move(output)] {
      Timed<lumivane::Error> write;
      Stopwatch watch;
      write.value = write_image(path, frame_out);
      write.ms = watch.lap();
      return write;
    });
  }
  // The last frame written has no later pass to wait for it.
  if (!finish_writing()) return 1;
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // The count is tested first because parse builds its list from argv + 1, which needs at least
  // the program name to be present.
  if (argc < 2 || !parse(argc, argv, options)) {
    std::cerr << usage;
    return 2;
  }
  return run(options);
}
