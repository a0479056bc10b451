#pragma once
// A command-line OpenFX host: loads plug-in bundles, describes their effects,
// creates instances, sets parameters and renders frames, either from host
// memory or, like GPU hosts, on its own OpenCL queue with OpenCL images.
//
// By default it is lenient: it creates any property a plug-in sets and says yes to every
// parameter call. In strict mode it behaves like a minimal conforming host: it knows only the
// properties of the standard's image-effect API, refuses key operations on parameters that do not
// animate, hands host memory only, and may lack the string-valued choice. Either mode can refuse
// the effect's run-time writes of its parameters' properties.

#include <lumivane/ofx_host/image.hpp>
#include <lumivane/ofx_host/property_set.hpp>
#include <lumivane/platform/expected.hpp>

#include <ofx/ofx.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumivane::ofx_host {

class Effect;
class Host;

struct Message {
  std::string type;  // e.g. "OfxMessageError"
  std::string id;
  std::string text;
};

class Param {
 public:
  Param(class ParamSet* owner, std::string name, std::string type) : owner(owner), name(std::move(name)), type(std::move(type)) {}
  OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
  static Param* from(OfxParamHandle h) { return reinterpret_cast<Param*>(h); }

  class ParamSet* owner;
  std::string name;
  std::string type;
  PropertySet props;
  std::vector<double> numbers;  // integer, boolean, choice, double, 2-D, RGB and RGBA values
  std::string text;             // string and string-choice values
};

class ParamSet {
 public:
  explicit ParamSet(Effect* owner) : owner(owner) {}
  OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
  static ParamSet* from(OfxParamSetHandle h) { return reinterpret_cast<ParamSet*>(h); }
  Param* find(const std::string& name) const;

  Effect* owner;
  PropertySet props;
  std::vector<std::unique_ptr<Param>> params;  // in describe order
  std::vector<std::string> open_edit_blocks;
};

// The image a clip hands out during a render.
struct ClipImage {
  // Host memory: the pixel at (bounds.x1, bounds.y1) and the signed distance between rows.
  void* data = nullptr;
  int row_bytes = 0;
  OfxRectI bounds{0, 0, 0, 0};
  double render_scale = 1.0;
  void* opencl_image = nullptr;
  void* opencl_buffer = nullptr;
};

class Clip {
 public:
  Clip(Effect* owner, std::string name) : owner(owner), name(std::move(name)) {}
  OfxImageClipHandle handle() { return reinterpret_cast<OfxImageClipHandle>(this); }
  static Clip* from(OfxImageClipHandle h) { return reinterpret_cast<Clip*>(h); }

  Effect* owner;
  std::string name;
  PropertySet props;
  // Set during a render only.
  std::optional<ClipImage> image;
};

// An effect descriptor (after describe) or an effect instance.
class Effect {
 public:
  explicit Effect(bool is_instance) : is_instance(is_instance), params(this) {}
  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
  static Effect* from(OfxImageEffectHandle h) { return reinterpret_cast<Effect*>(h); }
  Clip* find_clip(const std::string& name) const;

  bool is_instance;
  Host* host = nullptr;
  class Plugin* plugin = nullptr;
  PropertySet props;
  ParamSet params;
  std::vector<std::unique_ptr<Clip>> clips;  // in define order
};

class Plugin {
 public:
  OfxPlugin* record = nullptr;
  std::string bundle_path;
  std::string identifier;
  unsigned version_major = 0;
  unsigned version_minor = 0;
  bool loaded = false;
  std::unique_ptr<Effect> descriptor;                            // after describe
  std::map<std::string, std::unique_ptr<Effect>> context_descriptors;  // after describe in context
  OfxStatus call(const char* action, const void* handle, PropertySet* in = nullptr, PropertySet* out = nullptr) const;
};

class Bundle {
 public:
  ~Bundle();
  std::string path;
  void* module = nullptr;
  std::vector<std::unique_ptr<Plugin>> plugins;
};

// How a render hands its images over: host memory; the host's OpenCL queue with
// OpenCL images; or the host's OpenCL queue with OpenCL buffers as the image
// data, as some GPU hosts do.
enum class GpuMode { host_memory, opencl, opencl_buffers };

// How host memory images lay out their rows: tight and bottom-up; with padding after each row;
// or top-down in memory, which a negative rowBytes describes. `too_short` says rows are a pixel
// shorter than the width, as a broken host might, to see the effect refuse them.
enum class RowLayout { tight, padded, top_down, too_short };

struct RenderOptions {
  double time = 0;
  GpuMode mode = GpuMode::host_memory;
  // Depth and components the host gives the output clip. A strict host gives the deepest depth
  // the effect supports when it does not support this one.
  std::string output_depth = kOfxBitDepthFloat;
  std::string output_components = kOfxImageComponentRGBA;
  bool thumbnail = false;
  // The images are the frames at this scale, the source sampled from the full-size one.
  double render_scale = 1.0;
  // The part of the (scaled) frame to render; the whole frame when absent.
  std::optional<OfxRectI> window;
  // The window is split into this many bands of rows, rendered on as many threads at once.
  int slices = 1;
  // When given, the source changes to this frame (of the same size) after the first band, within
  // the one render sequence, as when something upstream changed while a host renders the windows
  // of a frame; the bands are then rendered one after another.
  const FrameBuffer* later_source = nullptr;
  RowLayout rows = RowLayout::tight;
};

// One instance of an effect with its parameter values.
class Instance {
 public:
  ~Instance();
  Effect& effect() { return *effect_; }
  Param* param(const std::string& name) const { return effect_->params.find(name); }
  // Sets a value from its text form ("0.5", "1,2", "true", an option's name
  // or index) as a user edit, and tells the plug-in.
  lumivane::Error set_param(const std::string& name, const std::string& value);
  // Presses a push button as the user does.
  lumivane::Error press(const std::string& name);
  // Renders one frame of `source` into `output` (allocated by the call).
  lumivane::Error render(const FrameBuffer& source, FrameBuffer& output, const RenderOptions& options);
  std::vector<Message> take_messages();
  // Writes the values of the persistent parameters, as a host saves them with a project.
  lumivane::Error save_project(const std::string& path) const;

  // Overlay events as a viewer sends them, in canonical coordinates. Each
  // returns whether the effect's overlay handled the event; false also when
  // the effect has no overlay.
  bool pen_down(OfxPointD position, double time = 0) { return pen(kOfxInteractActionPenDown, position, time); }
  bool pen_motion(OfxPointD position, double time = 0) { return pen(kOfxInteractActionPenMotion, position, time); }
  bool pen_up(OfxPointD position, double time = 0) { return pen(kOfxInteractActionPenUp, position, time); }
  bool gain_focus(double time = 0) { return overlay_event(kOfxInteractActionGainFocus, time, nullptr); }
  bool lose_focus(double time = 0) { return overlay_event(kOfxInteractActionLoseFocus, time, nullptr); }

 private:
  friend class Host;
  bool pen(const char* action, OfxPointD position, double time);
  bool overlay_event(const char* action, double time, const OfxPointD* position);
  OfxPluginEntryPoint* overlay_entry() const;
  std::unique_ptr<PropertySet> overlay_;
  Instance(Host* host, Plugin* plugin, std::unique_ptr<Effect> effect) : host_(host), plugin_(plugin), effect_(std::move(effect)) {}
  lumivane::Error changed(const std::string& name, const char* reason, double time);
  lumivane::Error render_window(const OfxRectI& window, const RenderOptions& options, void* opencl_queue);
  Host* host_;
  Plugin* plugin_;
  std::unique_ptr<Effect> effect_;
};

struct HostOptions {
  std::string name = "com.lumivane.ofx_host";
  std::string label = "Lumivane OFX Host";
  int version[3] = {1, 0, 0};
  bool opencl = true;
  // Messages are also printed as they arrive.
  bool print_messages = false;
  // A minimal conforming host; see the top of this file.
  bool strict = false;
  // Whether the host has the string-valued choice parameter of standard 1.5.
  bool string_choice = true;
  // The status the host answers an effect's writes of its instance's parameter properties with
  // (options, defaults, labels, hints, visibility), as a host that fixes them at describe does;
  // kOfxStatOK takes them.
  OfxStatus refuse_param_writes = kOfxStatOK;
};

class Host {
 public:
  explicit Host(HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Loads <bundle>/Contents/Linux-x86-64/<name>.ofx and lists its plug-ins.
  lumivane::expected<Bundle*> load_bundle(const std::string& bundle_path);
  // Load, describe and describe in context (filter, else general).
  lumivane::Error describe(Plugin& plugin);
  // An instance whose persistent parameters take the values a project file saved, when given.
  lumivane::expected<std::unique_ptr<Instance>> create_instance(Plugin& plugin, const std::string& context = {},
                                                                const std::string& project = {});
  // Unloads the bundle's plug-ins and closes its module; its plug-ins and instances must be gone.
  void unload_bundle(Bundle* bundle);

  PropertySet& properties() { return props_; }
  OfxHost* ofx_host() { return &ofx_host_; }
  const HostOptions& options() const { return options_; }
  // Every message received, in order.
  std::vector<Message> messages() const;
  // `handle` is what the plug-in passed: an effect, an interact or null.
  void record_message(const void* handle, Message message);
  std::mutex& images_lock() { return images_lock_; }
  std::vector<std::unique_ptr<PropertySet>>& images() { return images_; }
  // Shared OpenCL objects of the host's own GPU path (created on first use).
  struct OpenCL;
  OpenCL& opencl();
  // Releases the queue and context of the host's GPU path, as a host does when it closes a project
  // or a viewer; the next OpenCL render makes new ones, which may lie where the old ones were.
  void release_opencl();
  // Redraws that overlays asked for.
  std::atomic<int> overlay_redraws{0};

 private:
  HostOptions options_;
  PropertySet props_;
  OfxHost ofx_host_{};
  std::vector<std::unique_ptr<Bundle>> bundles_;
  friend class Instance;
  mutable std::mutex messages_lock_;
  std::vector<std::pair<const void*, Message>> messages_;
  std::vector<std::unique_ptr<PropertySet>> images_;
  std::unique_ptr<OpenCL> opencl_;
  std::mutex images_lock_;
};

// The host whose suites a plug-in calls; one per process.
Host* current_host();

}  // namespace lumivane::ofx_host
