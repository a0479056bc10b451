// A small effect that exercises the host: every parameter kind, messages with
// '%' in their text, a plug-in edit and renders from host memory or from the
// host's OpenCL images.
#include <lumivane/ofx/support/interact.hpp>
#include <lumivane/ofx/support/plugin.hpp>

// The macro has to stand before the OpenCL header, which reads it to choose the API version it
// declares; 120 selects OpenCL 1.2.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <algorithm>
#include <vector>

namespace {

using namespace lumivane::ofx::support;

// Every render takes the same route: the source is gathered into one tight RGBA float array,
// computed there and written out again, so host rows, OpenCL images and OpenCL buffers share one
// pixel loop. Parameter edits leave a trace in "note", which a host can read back.
class Probe : public ImageEffect {
 public:
  // The names have to match those defined in describe_in_context: fetching an unknown name gives a
  // null pointer, and a known name of another type throws.
  explicit Probe(OfxImageEffectHandle handle) : ImageEffect(handle) {
    source_ = fetch_clip("Source");
    output_ = fetch_clip("Output");
    gain_ = fetch_param<DoubleParam>("gain");
    invert_ = fetch_param<BooleanParam>("invert");
    mode_ = fetch_param<StrChoiceParam>("mode");
    tint_ = fetch_param<RGBParam>("tint");
    note_ = fetch_param<StringParam>("note");
  }

  void changed_param(const InstanceChangedArgs& args, const std::string& name) override {
    // The handler itself writes "note" below, so a host that reports that write would otherwise
    // bring it back here without end.
    if (name == "note") return;
    // Indexed by the numeric value of args.reason, so the texts must stay in the order of its
    // enumerators. Value 0 on "gain" leaves "gain:user" in the note.
    static const char* reasons[] = {"user", "plugin", "time"};
    note_->set_value(name + ":" + reasons[static_cast<int>(args.reason)]);
    // The percent signs are plain text and have to arrive unchanged; taken as a format, "%s" and
    // "%n" would look for arguments that were not passed.
    if (name == "shout") send_message(MessageType::message, "shout", "100%s%n%d done");
    // This edit happens inside a change notification, so a host that reports it enters the handler
    // a second time, with "gain" as the name.
    if (name == "mirror") gain_->set_value(2.0);
  }

  void render(const RenderArguments& args) override {
    // Checked before the images are touched, because all the copying below counts four floats to a
    // texel.
    if (output_->pixel_depth() != BitDepth::float32 || output_->components() != PixelComponent::rgba) {
      send_message(MessageType::error, "kOfxStatErrUnsupported", "kOfxStatErrUnsupported");
      throw Exception(kOfxStatErrUnsupported, "output format");
    }
    auto src = source_->fetch_image(args.time);
    auto dst = output_->fetch_image(args.time);
    if (!src || !dst) throw Exception(kOfxStatFailed, "no images");
    const int w = dst->width(), h = dst->height();
    // Both arrays take the output's size, and the source is read with it too, so the two images
    // must agree in size. A 6 by 4 frame needs 96 floats. The cast comes first to keep the product
    // out of int.
    std::vector<float> in(static_cast<std::size_t>(w) * h * 4), out(in.size());
    auto queue = static_cast<cl_command_queue>(args.opencl_command_queue);
    const size_t origin[3] = {0, 0, 0}, region[3] = {size_t(w), size_t(h), 1};
    // With OpenCL on, data() is a cl_mem and not a host address. The reads block (CL_TRUE) because
    // the pixel loop uses the array straight afterwards.
    if (args.opencl_enabled) {
      if (!queue) throw Exception(kOfxStatFailed, "no OpenCL queue");
      if (src->opencl_image())
        clEnqueueReadImage(queue, static_cast<cl_mem>(src->opencl_image()), CL_TRUE, origin, region, 0, 0, in.data(),
                           0, nullptr, nullptr);
      else  // a buffer of tight rows
        clEnqueueReadBuffer(queue, static_cast<cl_mem>(src->data()), CL_TRUE, 0, in.size() * sizeof(float), in.data(),
                            0, nullptr, nullptr);
    } else {
      // Rows are found through row_bytes, in bytes, since a row may carry padding or the stride
      // may be negative when rows are stored top down.
      for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const float*>(static_cast<const char*>(src->data()) + y * src->row_bytes());
        std::copy_n(row, w * 4, in.data() + static_cast<std::size_t>(y) * w * 4);
      }
    }
    // The parameters are read once, at the render's own time, so keyed values belong to this
    // frame.
    const double gain = gain_->value_at(args.time);
    const bool invert = invert_->value_at(args.time);
    const std::string mode = mode_->value_at(args.time);
    const auto tint = tint_->value_at(args.time);
    // Inversion comes last in every mode: 0.4 with gain 0.5 and a white tint becomes 0.2, or 0.8
    // inverted. "copy" matches neither test and passes the value through; "time" drops it, so time
    // 7 gives 7, or -6 inverted.
    for (std::size_t i = 0; i < in.size(); i += 4) {
      for (int c = 0; c < 3; ++c) {
        float v = in[i + c];
        if (mode == "gain") v = static_cast<float>(v * gain * tint[static_cast<std::size_t>(c)]);
        if (mode == "time") v = static_cast<float>(args.time);
        out[i + c] = invert ? 1.0f - v : v;
      }
      out[i + 3] = in[i + 3];
    }
    // These writes block as well, because the array they read from is gone once render returns.
    if (args.opencl_enabled) {
      if (dst->opencl_image())
        clEnqueueWriteImage(queue, static_cast<cl_mem>(dst->opencl_image()), CL_TRUE, origin, region, 0, 0,
                            out.data(), 0, nullptr, nullptr);
      else
        clEnqueueWriteBuffer(queue, static_cast<cl_mem>(dst->data()), CL_TRUE, 0, out.size() * sizeof(float),
                             out.data(), 0, nullptr, nullptr);
    } else {
      // Only the render window: the host may render other windows of the frame at the same time.
      const OfxRectI& window = args.render_window;
      // The window is half open. For x 1 to 4 in a frame 6 wide, row 2 starts at float (2 * 6 + 1)
      // * 4 = 52 and copies 12 floats.
      for (int y = window.y1; y < window.y2; ++y) {
        auto* row = reinterpret_cast<float*>(static_cast<char*>(dst->data()) + y * dst->row_bytes());
        std::copy_n(out.data() + (static_cast<std::size_t>(y) * w + window.x1) * 4, (window.x2 - window.x1) * 4,
                    row + window.x1 * 4);
      }
    }
  }

 private:
  std::unique_ptr<Clip> source_, output_;
  std::unique_ptr<DoubleParam> gain_;
  std::unique_ptr<BooleanParam> invert_;
  std::unique_ptr<StrChoiceParam> mode_;
  std::unique_ptr<RGBParam> tint_;
  std::unique_ptr<StringParam> note_;
};

// Drags "centre" in normalised project coordinates between pen down and pen up.
class ProbeOverlay : public OverlayInteract {
 public:
  using OverlayInteract::OverlayInteract;

  bool pen_down(const PenArgs& args) override {
    // Set before the call to pen_motion, which ignores the pen otherwise; a click without movement
    // thus already moves the point.
    dragging_ = true;
    return pen_motion(args);
  }
  bool pen_motion(const PenArgs& args) override {
    if (!dragging_) return false;
    const OfxPointD size = effect()->project_size();
    auto centre = effect()->fetch_param<Double2DParam>("centre");
    effect()->begin_edit_block("centre");
    // Dividing by the project size normalises the position: x 480 in a project 1920 wide is stored
    // as 0.25.
    centre->set_value(args.pen_position.x / size.x, args.pen_position.y / size.y);
    effect()->end_edit_block();
    return true;
  }
  bool pen_up(const PenArgs& args) override {
    // Kept before the flag is cleared, so that only a release that ends a drag is claimed as
    // handled.
    const bool was_dragging = dragging_;
    dragging_ = false;
    return was_dragging;
  }
  void lose_focus(const FocusArgs&) override { request_redraw(); }

 private:
  bool dragging_ = false;
};

class ProbeFactory : public PluginFactory {
 public:
  ProbeFactory() : PluginFactory("com.lumivane.test.probe", 1, 2) {}

  void describe(ImageEffectDescriptor& d) override {
    d.set_labels("Probe", "Probe", "Lumivane host probe");
    d.set_version(1, 2, 3, 4, "probe");
    d.set_grouping("Lumivane Tests");
    d.add_supported_context(Context::filter);
    d.add_supported_bit_depth(BitDepth::float32);
    d.set_render_thread_safety(RenderSafety::instance_safe);
    // A host without OpenCL rendering does not know this property, and describing has to carry on
    // regardless.
    d.set_opencl_render_supported(true);
    d.set_overlay_interact(&overlay_main_entry<ProbeOverlay>);
  }

  void describe_in_context(ImageEffectDescriptor& d, Context) override {
    for (const char* name : {"Source", "Output"}) {
      auto clip = d.define_clip(name);
      clip.add_supported_component(PixelComponent::rgba);
      // Render copies the whole frame from the source, so the clips must not be handed over as
      // tiles.
      clip.set_supports_tiles(false);
    }
    auto page = d.define_page_param("main");
    auto group = d.define_group_param("probeGroup");
    group.set_label("Probe");
    auto gain = d.define_double_param("gain");
    gain.set_label("Gain");
    gain.set_default(1.0);
    gain.set_range(0.0, 4.0);
    gain.set_parent(group);
    auto invert = d.define_boolean_param("invert");
    invert.set_label("Invert");
    invert.set_parent(group);
    auto mode = d.define_str_choice_param("mode");
    mode.set_label("Mode");
    // The first text is the id that render compares, the second the label a user sees. Hosts
    // without string choices work by position, where "gain" is index 1.
    mode.append_option("copy", "Copy");
    mode.append_option("gain", "Apply gain");
    mode.append_option("time", "Frame time");
    mode.set_default("gain");
    mode.set_parent(group);
    // Render reads neither this choice nor "centre" or "steps"; they give the host further
    // parameter kinds to handle.
    auto channel = d.define_choice_param("channel");
    channel.append_option("All");
    channel.append_option("Red");
    auto tint = d.define_rgb_param("tint");
    tint.set_default(1.0, 1.0, 1.0);
    auto centre = d.define_double2d_param("centre");
    centre.set_default(0.25, 0.75);
    auto steps = d.define_int_param("steps");
    steps.set_default(3);
    steps.set_range(1, 9);
    auto note = d.define_string_param("note");
    note.set_secret(true);
    // The note only records the latest change, so it is kept out of saved projects.
    note.set_persistent(false);
    auto shout = d.define_push_button_param("shout");
    auto mirror = d.define_push_button_param("mirror");
    // The descriptors differ in type, so the list names their common base explicitly. The secret
    // note is left off the page.
    for (const ParamDescriptor* p : std::initializer_list<const ParamDescriptor*>{&gain, &invert, &mode, &channel, &tint, &centre, &steps, &shout, &mirror})
      page.add_child(*p);
  }

  std::unique_ptr<ImageEffect> create_instance(OfxImageEffectHandle handle, Context) override {
    return std::make_unique<Probe>(handle);
  }
};

}  // namespace

void lumivane::ofx::support::get_plugin_ids(FactoryList& factories) {
  factories.push_back(std::make_unique<ProbeFactory>());
}
