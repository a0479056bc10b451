/*
 * Drives plug-ins through their life cycle, from opening a bundle to collecting rendered pixels. A
 * host publishes itself as the process's current host, opens modules and gives their image-effect
 * plug-ins its OfxHost record. Describing builds descriptors, and an instance copies the
 * descriptor of one context, takes default or saved values and is then announced to the plug-in. A
 * render attaches images to the clips, sends render actions between a begin and an end action, and
 * detaches the images again. The message log and the list of handed-out images are shared between
 * threads, each under its own lock.
 */
#include "schema.hpp"
#include "suites.hpp"

#include <lumivane/ofx_host/host.hpp>

// Must come before the header, which picks its declarations by it. Version 1.2 has clCreateImage
// and still has clCreateCommandQueue without a deprecation mark.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace lumivane::ofx_host {

namespace {

// Set by the constructor and cleared by the destructor. Suite functions that get no handle leading
// to a host find it here.
std::atomic<Host*> g_host{nullptr};

// The plug-in's way to the suites. Name and version must both match; anything else gives null,
// which tells the plug-in that the host lacks that suite.
const void* fetch_suite(OfxPropertySetHandle, const char* name, int version) {
  if (!name) return nullptr;
  const std::string_view n(name);
  if (n == kOfxPropertySuite && version == 1) return property_suite();
  if (n == kOfxImageEffectSuite && version == 1) return image_effect_suite();
  if (n == kOfxParameterSuite && version == 1) return parameter_suite();
  if (n == kOfxMemorySuite && version == 1) return memory_suite();
  if (n == kOfxMultiThreadSuite && version == 1) return multithread_suite();
  if (n == kOfxMessageSuite && version == 1) return message_suite_v1();
  if (n == kOfxMessageSuite && version == 2) return message_suite_v2();
  if (n == kOfxInteractSuite && version == 1) return interact_suite();
  return nullptr;
}

lumivane::Error failure(const std::string& text) { return lumivane::Error(lumivane::kFailure, text); }

std::string status_text(OfxStatus s) {
  // Indexed by the status value, so the order must follow the numbering of the standard's codes: 9
  // gives "kOfxStatErrBadHandle". Values outside the table print as a number.
  static const char* names[] = {"kOfxStatOK",           "kOfxStatFailed",      "kOfxStatErrFatal",
                                "kOfxStatErrUnknown",   "kOfxStatErrMissingHostFeature", "kOfxStatErrUnsupported",
                                "kOfxStatErrExists",    "kOfxStatErrFormat",   "kOfxStatErrMemory",
                                "kOfxStatErrBadHandle", "kOfxStatErrBadIndex", "kOfxStatErrValue",
                                "kOfxStatReplyYes",     "kOfxStatReplyNo",     "kOfxStatReplyDefault"};
  if (s >= 0 && s < static_cast<int>(std::size(names))) return names[s];
  return "status " + std::to_string(s);
}

// Plug-in edits of parameters inside a change notification may cascade; past
// this depth the host stops notifying, as interactive hosts do.
thread_local int t_change_depth = 0;

}  // namespace

Host* current_host() { return g_host.load(); }

// ---- object lookups --------------------------------------------------------------------

Param* ParamSet::find(const std::string& name) const {
  // A linear search in describe order; with two equal names the first would win.
  for (const auto& p : params)
    if (p->name == name) return p.get();
  return nullptr;
}

Clip* Effect::find_clip(const std::string& name) const {
  for (const auto& c : clips)
    if (c->name == name) return c.get();
  return nullptr;
}

OfxStatus Plugin::call(const char* action, const void* handle, PropertySet* in, PropertySet* out) const {
  // The one path by which effect actions reach the plug-in. Absent property sets are passed as
  // null handles, and the plug-in's status is returned unjudged, since what counts as success
  // differs between actions.
  return record->mainEntry(action, handle, in ? in->handle() : nullptr, out ? out->handle() : nullptr);
}

Bundle::~Bundle() = default;

// ---- OpenCL objects of the host's GPU path ---------------------------------------------------

struct Host::OpenCL {
  cl_context context = nullptr;
  cl_device_id device = nullptr;
  cl_command_queue queue = nullptr;
  // Says why the queue is missing; render reports this text when it finds no queue.
  std::string error;
  ~OpenCL() {
    // The queue goes before the context it was made in.
    if (queue) clReleaseCommandQueue(queue);
    if (context) clReleaseContext(context);
  }
};

Host::OpenCL& Host::opencl() {
  // The object is stored before set-up starts, so a failed attempt is remembered too: later calls
  // return the same error until release_opencl drops it. No lock is taken here; render calls this
  // before it starts its band threads.
  if (opencl_) return *opencl_;
  opencl_ = std::make_unique<OpenCL>();
  cl_platform_id platform = nullptr;
  cl_uint count = 0;
  // The first platform and its first device of whatever type are used, so a CPU device will do as
  // well.
  if (clGetPlatformIDs(1, &platform, &count) != CL_SUCCESS || count == 0) {
    opencl_->error = "no OpenCL platform";
    return *opencl_;
  }
  if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &opencl_->device, &count) != CL_SUCCESS || count == 0) {
    opencl_->error = "no OpenCL device";
    return *opencl_;
  }
  cl_int err = CL_SUCCESS;
  opencl_->context = clCreateContext(nullptr, 1, &opencl_->device, nullptr, nullptr, &err);
  // Runs only when the context was made, so that err still holds the first failure for the message
  // below.
  if (err == CL_SUCCESS) opencl_->queue = clCreateCommandQueue(opencl_->context, opencl_->device, 0, &err);
  if (err != CL_SUCCESS) opencl_->error = "OpenCL set-up failed with code " + std::to_string(err);
  return *opencl_;
}

void Host::release_opencl() { opencl_.reset(); }

// ---- projects -------------------------------------------------------------------------
//
// A project file holds one line per persistent parameter: its name, its type and its value, the
// numbers in full precision or the text with tab, newline and backslash escaped.

namespace {

// Compared as a whole line on reading, so a file with a different header is refused.
constexpr const char* kProjectHeader = "# lumivane-ofx-host project 1";

// Keeps a value on one line and free of tabs, which separate the fields. A tab becomes a backslash
// and "t"; the backslash itself is doubled so that unescaped can tell the two apart.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    // Covers the doubled backslash as well: a character other than "t" or "n" stands for itself.
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
  }
  return out;
}

// Decides whether a value lives in Param::text or in Param::numbers. Saving and restoring both ask
// here, so the file's form and the reader's expectation stay in step.
bool holds_text(const std::string& type) {
  return type == kOfxParamTypeString || type == kOfxParamTypeStrChoice || type == kOfxParamTypeCustom;
}

// Overwrites the parameters named in the file and leaves the others at their defaults. A bad line
// stops the reading with earlier lines already applied; create_instance then drops the half-filled
// effect.
lumivane::Error restore_project(const std::string& path, ParamSet& params) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line != kProjectHeader)
    return lumivane::Error(lumivane::kParseFailed, path + " is not a project of this host");
  while (std::getline(in, line)) {
    // The first two tabs split the line into name, type and value. When the first is missing, npos
    // is carried over to the second, so one test below catches both cases.
    const auto first = line.find('\t');
    const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) return lumivane::Error(lumivane::kParseFailed, path + ": bad line " + line);
    Param* p = params.find(line.substr(0, first));
    // A parameter the effect no longer has, or has with another type, is dropped.
    if (!p || p->type != line.substr(first + 1, second - first - 1)) continue;
    const std::string value = line.substr(second + 1);
    if (holds_text(p->type)) {
      p->text = unescaped(value);
    } else {
      std::vector<double> numbers;
      std::istringstream fields(value);
      // Reads up to the first field that is no number; an empty value gives an empty list.
      for (double v = 0; fields >> v;) numbers.push_back(v);
      p->numbers = numbers;
    }
  }
  return {};
}

}  // namespace

lumivane::Error Instance::save_project(const std::string& path) const {
  std::ofstream out(path, std::ios::trunc);
  out << kProjectHeader << "\n";
  for (const auto& p : effect_->params.params) {
    // Parameters marked as not persistent, or without the mark, stay out of the file.
    if (p->props.get_int(kOfxParamPropPersistant).value_or(0) == 0) continue;
    out << p->name << '\t' << p->type << '\t';
    if (holds_text(p->type)) {
      out << escaped(p->text);
    } else {
      char number[32];
      for (std::size_t i = 0; i < p->numbers.size(); ++i) {
        // 17 significant digits bring a double back to the same value when read. The longest form,
        // such as "-1.7976931348623157e+308", takes 24 characters and fits the buffer.
        std::snprintf(number, sizeof number, "%.17g", p->numbers[i]);
        out << (i ? " " : "") << number;
      }
    }
    out << '\n';
  }
  // Closed before the test, because buffered data may first fail to reach the disk here.
  out.close();
  if (!out) return lumivane::Error(lumivane::kNotAccessible, "cannot write " + path);
  return {};
}

// ---- host ---------------------------------------------------------------------------

Host::Host(HostOptions options) : options_(std::move(options)) {
  auto& p = props_;
  p.set_string(kOfxPropType, kOfxTypeImageEffectHost);
  p.set_string(kOfxPropName, options_.name);
  p.set_string(kOfxPropLabel, options_.label);
  p.set(kOfxPropVersion, {options_.version[0], options_.version[1], options_.version[2]});
  p.set_string(kOfxPropVersionLabel, std::to_string(options_.version[0]) + "." + std::to_string(options_.version[1]) +
                                         "." + std::to_string(options_.version[2]));
  // A strict host presents itself as API 1.4, the lenient one as 1.5.
  p.set(kOfxPropAPIVersion, {1, options_.strict ? 4 : 5});
  p.set_pointer(kOfxPropHostOSHandle, nullptr);
  p.set_int(kOfxImageEffectHostPropIsBackground, 1);
  p.set_int(kOfxImageEffectPropSupportsOverlays, 1);
  p.set_int(kOfxImageEffectPropSupportsMultiResolution, 0);
  p.set_int(kOfxImageEffectPropSupportsTiles, 0);
  p.set_int(kOfxImageEffectPropTemporalClipAccess, 0);
  p.set(kOfxImageEffectPropSupportedComponents, {std::string(kOfxImageComponentRGBA), std::string(kOfxImageComponentRGB)});
  p.set(kOfxImageEffectPropSupportedContexts,
        {std::string(kOfxImageEffectContextFilter), std::string(kOfxImageEffectContextGeneral)});
  // The strict host also announces 16-bit depth, which clip_depth may then choose, although render
  // itself holds float and 8-bit frames.
  if (options_.strict)
    p.set(kOfxImageEffectPropSupportedPixelDepths,
          {std::string(kOfxBitDepthFloat), std::string(kOfxBitDepthShort), std::string(kOfxBitDepthByte)});
  else
    p.set(kOfxImageEffectPropSupportedPixelDepths, {std::string(kOfxBitDepthFloat), std::string(kOfxBitDepthByte)});
  p.set_int(kOfxImageEffectPropSupportsMultipleClipDepths, 1);
  p.set_int(kOfxImageEffectPropSupportsMultipleClipPARs, 0);
  p.set_int(kOfxImageEffectPropSetableFrameRate, 0);
  p.set_int(kOfxImageEffectPropSetableFielding, 0);
  p.set_int(kOfxImageEffectInstancePropSequentialRender, 0);
  p.set_int(kOfxParamHostPropSupportsCustomInteract, 0);
  p.set_int(kOfxParamHostPropSupportsStringAnimation, 0);
  p.set_int(kOfxParamHostPropSupportsChoiceAnimation, 0);
  p.set_int(kOfxParamHostPropSupportsBooleanAnimation, 0);
  p.set_int(kOfxParamHostPropSupportsCustomAnimation, 0);
  p.set_int(kOfxParamHostPropSupportsParametricAnimation, 0);
  p.set_int(kOfxParamHostPropMaxParameters, -1);
  p.set_int(kOfxParamHostPropMaxPages, 0);
  p.set(kOfxParamHostPropPageRowColumnCount, {0, 0});
  // The properties of standard 1.5 that a minimal host of 1.4 does not have.
  if (!options_.strict || options_.string_choice) {
    // A lenient host without the string choice still has the property and answers 0; a strict one
    // leaves both properties out.
    p.set_int(kOfxParamHostPropSupportsStrChoice, options_.string_choice ? 1 : 0);
    p.set_int(kOfxParamHostPropSupportsStrChoiceAnimation, 0);
  }
  // A strict host does not mention GPU rendering at all, which matches render's refusal of the
  // OpenCL modes in strict mode.
  if (!options_.strict) {
    p.set_string(kOfxImageEffectPropOpenCLRenderSupported, options_.opencl ? "true" : "false");
    p.set_string(kOfxImageEffectPropCudaRenderSupported, "false");
    p.set_string(kOfxImageEffectPropCudaStreamSupported, "false");
    p.set_string(kOfxImageEffectPropMetalRenderSupported, "false");
  }
  // The record handed to plug-ins points into this object, so the host must stay at its address
  // for as long as they use it.
  ofx_host_.host = props_.handle();
  ofx_host_.fetchSuite = &fetch_suite;
  // Comes last, so that a thread which finds the current host sees it filled in. A second host
  // would take the place of the first.
  g_host.store(this);
}

Host::~Host() {
  // Unloads the plug-ins whose load action succeeded. Instances must be gone by now, because their
  // destructors still call into the plug-in.
  for (auto& bundle : bundles_)
    for (auto& plugin : bundle->plugins)
      if (plugin->loaded) plugin->call(kOfxActionUnload, nullptr);
  // Modules stay mapped: a plug-in's static objects may outlive its unload.
  Host* self = this;
  // Clears the pointer only if it still names this host, so that a host created later stays
  // current.
  g_host.compare_exchange_strong(self, nullptr);
}

void Host::record_message(const void* handle, Message message) {
  // Printing happens before the lock is taken, so slow output does not hold up threads that record
  // messages.
  if (options_.print_messages) {
    std::fprintf(stderr, "[%s] %s%s%s\n", message.type.c_str(), message.id.c_str(), message.id.empty() ? "" : ": ",
                 message.text.c_str());
  }
  std::lock_guard lock(messages_lock_);
  // The handle is kept beside the message because take_messages picks an instance's messages by
  // it.
  messages_.emplace_back(handle, std::move(message));
}

std::vector<Message> Host::messages() const {
  std::lock_guard lock(messages_lock_);
  std::vector<Message> out;
  // Copies the messages and leaves the log as it is, unlike Instance::take_messages.
  for (const auto& [handle, m] : messages_) out.push_back(m);
  return out;
}

lumivane::expected<Bundle*> Host::load_bundle(const std::string& bundle_path) {
  namespace fs = std::filesystem;
  fs::path bundle(bundle_path);
  // A path with a trailing slash has an empty file name; its parent is then the bundle itself.
  if (bundle.filename().empty()) bundle = bundle.parent_path();
  std::string stem = bundle.filename().string();
  // The module carries the bundle's name without this suffix: "Foo.ofx.bundle" leads to "Foo.ofx"
  // in the platform folder. A directory without the suffix is taken by its full name.
  const std::string suffix = ".ofx.bundle";
  if (stem.size() > suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0)
    stem.resize(stem.size() - suffix.size());
  const fs::path module = bundle / "Contents" / "Linux-x86-64" / (stem + ".ofx");
  if (!fs::exists(module)) return lumivane::make_unexpected(lumivane::kNotFound, "no module at " + module.string());

  auto b = std::make_unique<Bundle>();
  b->path = bundle.string();
  // RTLD_NOW resolves the symbols at once, so a missing one fails here and not in the middle of a
  // render. RTLD_LOCAL keeps one bundle's symbols from serving another's.
  b->module = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!b->module) return lumivane::make_unexpected(lumivane::kNotAccessible, dlerror());
  // A module must export both functions; the plug-in records are obtained through them.
  auto count_of = reinterpret_cast<OfxGetNumberOfPluginsFunc>(dlsym(b->module, "OfxGetNumberOfPlugins"));
  auto plugin_at = reinterpret_cast<OfxGetPluginFunc>(dlsym(b->module, "OfxGetPlugin"));
  if (!count_of || !plugin_at)
    return lumivane::make_unexpected(lumivane::kNotFound, module.string() + " lacks the OpenFX entry points");
  const int count = count_of();
  for (int i = 0; i < count; ++i) {
    OfxPlugin* record = plugin_at(i);
    // Records of another API, another API version or without an entry point are passed over; the
    // rest of the bundle still loads. A bundle may thus end up with an empty plug-in list.
    if (!record || !record->pluginApi || std::strcmp(record->pluginApi, kOfxImageEffectPluginApi) != 0 ||
        record->apiVersion != kOfxImageEffectPluginApiVersion || !record->mainEntry)
      continue;
    auto plugin = std::make_unique<Plugin>();
    plugin->record = record;
    plugin->bundle_path = b->path;
    plugin->identifier = record->pluginIdentifier ? record->pluginIdentifier : "";
    plugin->version_major = record->pluginVersionMajor;
    plugin->version_minor = record->pluginVersionMinor;
    // The host record is given before any action is sent, since the plug-in needs fetchSuite from
    // the load action on.
    if (record->setHost) record->setHost(&ofx_host_);
    b->plugins.push_back(std::move(plugin));
  }
  bundles_.push_back(std::move(b));
  // The pointer stays valid while more bundles are loaded, because the vector holds owning
  // pointers and not the bundles themselves.
  return bundles_.back().get();
}

void Host::unload_bundle(Bundle* bundle) {
  auto it = std::find_if(bundles_.begin(), bundles_.end(), [&](const auto& b) { return b.get() == bundle; });
  // A bundle this host does not hold, or no longer holds, is ignored; the search compares
  // addresses without following the pointer.
  if (it == bundles_.end()) return;
  for (auto& plugin : bundle->plugins)
    if (plugin->loaded) plugin->call(kOfxActionUnload, nullptr);
  // Copied out because the erase below destroys the bundle. The module is closed last: the plug-in
  // records and the code behind their entry points lie in it.
  void* module = bundle->module;
  bundles_.erase(it);
  if (module) dlclose(module);
}

// Brings a plug-in to the described state and may be called again at no cost. Loading and
// describing are remembered separately: if describe fails after a load that worked, the next call
// repeats the describe action but not the load.
lumivane::Error Host::describe(Plugin& plugin) {
  if (!plugin.loaded) {
    const OfxStatus s = plugin.call(kOfxActionLoad, nullptr);
    // A plug-in that does not handle an action replies with the default status, which counts as
    // success here.
    if (s != kOfxStatOK && s != kOfxStatReplyDefault) return failure("load failed: " + status_text(s));
    plugin.loaded = true;
  }
  if (!plugin.descriptor) {
    auto d = std::make_unique<Effect>(false);
    d->host = this;
    d->plugin = &plugin;
    // Filled before closing, for the same reason as a clip descriptor: once closed, the plug-in
    // can write nothing but the properties already there.
    schema::effect_descriptor(d->props, plugin.bundle_path);
    if (options_.strict) d->props.close();
    const OfxStatus s = plugin.call(kOfxActionDescribe, d->handle());
    if (s != kOfxStatOK && s != kOfxStatReplyDefault) return failure("describe failed: " + status_text(s));
    // Stored after success only, so a descriptor that is present is a complete one.
    plugin.descriptor = std::move(d);
  }
  return {};
}

lumivane::expected<std::unique_ptr<Instance>> Host::create_instance(Plugin& plugin, const std::string& wanted,
                                                                    const std::string& project) {
  // Makes sure that the plug-in is loaded and described, so callers need not call describe first.
  if (auto e = describe(plugin)) return lumivane::make_unexpected(e);
  const auto contexts = plugin.descriptor->props.get_strings(kOfxImageEffectPropSupportedContexts);
  std::string context = wanted;
  if (context.empty()) {
    // Without a wanted context, filter is preferred to general. A context named by the caller goes
    // straight to the check below and must be among those the effect listed.
    for (const char* c : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral})
      if (std::find(contexts.begin(), contexts.end(), c) != contexts.end()) {
        context = c;
        break;
      }
  }
  if (context.empty() || std::find(contexts.begin(), contexts.end(), context) == contexts.end())
    return lumivane::make_unexpected(lumivane::kNotSupportedFormat, "the effect supports no context this host has");

  // Looking the context up creates an empty entry. It is filled after a successful describe in
  // context, so a failure leaves it empty and the next call tries again, while later instances
  // reuse the result.
  auto& described = plugin.context_descriptors[context];
  if (!described) {
    auto d = std::make_unique<Effect>(false);
    d->host = this;
    d->plugin = &plugin;
    // The context descriptor starts as a copy of the general one, with its closed flag, and the
    // plug-in then adds clips and parameters for this context.
    d->props = plugin.descriptor->props;
    PropertySet in;
    in.set_string(kOfxImageEffectPropContext, context);
    const OfxStatus s = plugin.call(kOfxImageEffectActionDescribeInContext, d->handle(), &in);
    if (s != kOfxStatOK && s != kOfxStatReplyDefault)
      return lumivane::make_unexpected(lumivane::kFailure, "describe in context failed: " + status_text(s));
    described = std::move(d);
  }

  // The instance gets its own copies of the properties, parameters and clips. What the plug-in
  // changes on it does not reach the descriptor or other instances.
  auto e = std::make_unique<Effect>(true);
  e->host = this;
  e->plugin = &plugin;
  e->props = described->props;
  schema::effect_instance(e->props, context);
  e->params.props = described->params.props;
  for (const auto& dp : described->params.params) {
    auto p = std::make_unique<Param>(&e->params, dp->name, dp->type);
    p->props = dp->props;
    schema::param_instance(p->props);
    // Concerns the plug-in's writes through the suite; with the default option, kOfxStatOK, they
    // are accepted.
    p->props.refuse_writes(options_.refuse_param_writes);
    if (dp->type == kOfxParamTypeString || dp->type == kOfxParamTypeStrChoice || dp->type == kOfxParamTypeCustom) {
      p->text = p->props.get_string(kOfxParamPropDefault).value_or("");
    } else {
      // One number is stored for each default value, so an RGBA default of four gives four.
      // set_param later takes the expected count from this list.
      for (int i = 0; i < p->props.dimension(kOfxParamPropDefault); ++i) {
        if (auto v = p->props.get_double(kOfxParamPropDefault, i))
          p->numbers.push_back(*v);
        else
          p->numbers.push_back(p->props.get_int(kOfxParamPropDefault, i).value_or(0));
      }
    }
    e->params.params.push_back(std::move(p));
  }
  if (!project.empty()) {
    // Saved values replace the defaults before the create action, so the plug-in sees them from
    // its first look at the instance.
    if (auto error = restore_project(project, e->params)) return lumivane::make_unexpected(error);
  }
  for (const auto& dc : described->clips) {
    auto c = std::make_unique<Clip>(e.get(), dc->name);
    c->props = dc->props;
    schema::clip_instance(c->props);
    e->clips.push_back(std::move(c));
  }
  // Sent once the instance is complete. If the plug-in refuses, the effect is dropped without a
  // destroy action, because the Instance that would send one has not been made.
  const OfxStatus s = plugin.call(kOfxActionCreateInstance, e->handle());
  if (s != kOfxStatOK && s != kOfxStatReplyDefault)
    return lumivane::make_unexpected(lumivane::kFailure, "instance creation failed: " + status_text(s));
  // The constructor is private and open to Host as a friend; make_unique could not reach it.
  return std::unique_ptr<Instance>(new Instance(this, &plugin, std::move(e)));
}

// ---- instances -------------------------------------------------------------------------

Instance::~Instance() {
  // The overlay is destroyed first, as it refers to the effect instance, whose handle must still
  // be valid to the plug-in at that point.
  if (overlay_) {
    if (auto entry = overlay_entry()) entry(kOfxActionDestroyInstance, overlay_.get(), nullptr, nullptr);
  }
  if (effect_) plugin_->call(kOfxActionDestroyInstance, effect_->handle());
}

OfxPluginEntryPoint* Instance::overlay_entry() const {
  if (!plugin_->descriptor) return nullptr;
  auto entry = plugin_->descriptor->props.get_pointer(kOfxImageEffectPluginPropOverlayInteractV1);
  // An effect without an overlay may lack the property or hold a null pointer in it; both give
  // null.
  return entry ? reinterpret_cast<OfxPluginEntryPoint*>(*entry) : nullptr;
}

// Creates the overlay's interact on the first event and keeps it for later ones. An event such as
// gain_focus passes no position, and the pen properties are then left out.
bool Instance::overlay_event(const char* action, double time, const OfxPointD* position) {
  OfxPluginEntryPoint* entry = overlay_entry();
  if (!entry) return false;
  if (!overlay_) {
    // The interact's handle is its property set, which the interact suite hands back.
    auto props = std::make_unique<PropertySet>();
    schema::interact_instance(*props, effect_->handle());
    if (host_->options().strict) props->close();
    entry(kOfxActionDescribe, props.get(), nullptr, nullptr);
    // An interact that refuses creation is not kept, so the next event tries again.
    if (entry(kOfxActionCreateInstance, props.get(), nullptr, nullptr) != kOfxStatOK) return false;
    overlay_ = std::move(props);
  }
  PropertySet in;
  in.set_pointer(kOfxPropEffectInstance, effect_->handle());
  in.set_double(kOfxPropTime, time);
  // The viewer is taken to show the frame at scale 1, so canonical and viewport positions agree
  // except that the latter are cut to whole pixels: 10.7 becomes 10.
  in.set(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  in.set(kOfxInteractPropPixelScale, {1.0, 1.0});
  if (position) {
    in.set(kOfxInteractPropPenPosition, {position->x, position->y});
    in.set(kOfxInteractPropPenViewportPosition, {int(position->x), int(position->y)});
    in.set_double(kOfxInteractPropPenPressure, 1.0);
  }
  // A default reply means that the overlay did not use the event, so it counts as not handled.
  return entry(action, overlay_.get(), in.handle(), nullptr) == kOfxStatOK;
}

bool Instance::pen(const char* action, OfxPointD position, double time) {
  return overlay_event(action, time, &position);
}

// Hands over and removes the messages the plug-in sent with this effect's handle, in order of
// arrival. Those sent with a null or an interact handle stay in the host's log, and the ones taken
// no longer appear in Host::messages.
std::vector<Message> Instance::take_messages() {
  std::lock_guard lock(host_->messages_lock_);
  std::vector<Message> out;
  auto& all = host_->messages_;
  for (auto it = all.begin(); it != all.end();) {
    if (it->first == effect_.get()) {
      out.push_back(it->second);
      // erase returns the next element, so the iterator moves on in the other branch only.
      it = all.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

// Tells the plug-in about a change as begin, changed, end. The status of the middle action decides
// the result; those of the two brackets are not looked at.
lumivane::Error Instance::changed(const std::string& name, const char* reason, double time) {
  PropertySet in;
  in.set_string(kOfxPropType, kOfxTypeParameter);
  in.set_string(kOfxPropName, name);
  in.set_string(kOfxPropChangeReason, reason);
  in.set_double(kOfxPropTime, time);
  in.set(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  PropertySet bracket;
  bracket.set_string(kOfxPropChangeReason, reason);
  // Raised around all three actions, since the plug-in may edit further parameters in each of
  // them, and those edits count as nested.
  ++t_change_depth;
  plugin_->call(kOfxActionBeginInstanceChanged, effect_->handle(), &bracket);
  const OfxStatus s = plugin_->call(kOfxActionInstanceChanged, effect_->handle(), &in);
  plugin_->call(kOfxActionEndInstanceChanged, effect_->handle(), &bracket);
  --t_change_depth;
  if (s != kOfxStatOK && s != kOfxStatReplyDefault) return failure(name + ": change failed: " + status_text(s));
  return {};
}

// Reports a parameter that the plug-in itself edited. Edits on descriptors are not reported, as
// there is no instance to tell.
void notify_plugin_edit(Param& param) {
  Effect* effect = param.owner ? param.owner->owner : nullptr;
  // The depth limit ends edits that trigger each other. Inside set_param the depth is already 1,
  // so nested notifications run at depths 1 to 7 and the one at depth 8 is dropped; the edited
  // value itself is not touched here.
  if (!effect || !effect->is_instance || t_change_depth >= 8) return;
  PropertySet in;
  in.set_string(kOfxPropType, kOfxTypeParameter);
  in.set_string(kOfxPropName, param.name);
  in.set_string(kOfxPropChangeReason, kOfxChangePluginEdited);
  in.set_double(kOfxPropTime, 0.0);
  in.set(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  // Counted per thread, so that a cascade on one thread does not silence another.
  ++t_change_depth;
  effect->plugin->call(kOfxActionInstanceChanged, effect->handle(), &in);
  --t_change_depth;
}

namespace {

bool parse_bool(const std::string& text, double& out) {
  // Words match exactly and in lower case; "True" is refused.
  static const std::pair<const char*, int> words[] = {{"true", 1}, {"false", 0}, {"on", 1}, {"off", 0},
                                                      {"yes", 1},  {"no", 0},    {"1", 1},  {"0", 0}};
  for (const auto& [word, value] : words)
    if (text == word) {
      out = value;
      return true;
    }
  return false;
}

// Reads exactly `count` numbers separated by commas and touches `out` only on success. For a count
// of 2, "1, 2" passes, while "1", "1,,2" and "1,2x" are refused.
bool parse_numbers(const std::string& text, std::size_t count, std::vector<double>& out) {
  std::vector<double> values;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    try {
      std::size_t used = 0;
      values.push_back(std::stod(item, &used));
      // stod stops at the first character it cannot use; blanks may follow the number, but nothing
      // else.
      if (item.find_first_not_of(" \t", used) != std::string::npos) return false;
    } catch (const std::logic_error&) {
      return false;  // std::invalid_argument (no number) or std::out_of_range
    }
  }
  if (values.size() != count) return false;
  out = values;
  return true;
}

}  // namespace

// Stores the value first and then notifies, so that the plug-in reads the new value during the
// change action. Text that cannot be used changes nothing and sends nothing; an error from the
// plug-in leaves the new value in place.
lumivane::Error Instance::set_param(const std::string& name, const std::string& value) {
  Param* p = param(name);
  if (!p) return lumivane::Error(lumivane::kNotFound, "no parameter " + name);
  const std::string& t = p->type;
  const auto bad = [&] { return lumivane::Error(lumivane::kParseFailed, name + ": cannot use \"" + value + "\""); };
  if (t == kOfxParamTypeBoolean) {
    double v = 0;
    if (!parse_bool(value, v)) return bad();
    p->numbers = {v};
  } else if (t == kOfxParamTypeChoice) {
    // Labels are compared before indices, so an option labelled "2" wins over the option at index
    // 2. As an index, 1.7 selects option 1, and numbers outside the list are refused.
    const auto labels = p->props.get_strings(kOfxParamPropChoiceOption);
    auto it = std::find(labels.begin(), labels.end(), value);
    std::vector<double> index;
    if (it != labels.end())
      p->numbers = {static_cast<double>(it - labels.begin())};
    else if (parse_numbers(value, 1, index) && index[0] >= 0 && index[0] < static_cast<double>(labels.size()))
      p->numbers = {std::floor(index[0])};
    else
      return bad();
  } else if (t == kOfxParamTypeStrChoice) {
    // The stored text is the enum value, whichever form was given. A label is translated by its
    // position, so the label at position 1 stores the second enum; a label without an enum at its
    // position is refused.
    const auto enums = p->props.get_strings(kOfxParamPropChoiceEnum);
    const auto labels = p->props.get_strings(kOfxParamPropChoiceOption);
    if (std::find(enums.begin(), enums.end(), value) != enums.end()) {
      p->text = value;
    } else if (auto it = std::find(labels.begin(), labels.end(), value);
               it != labels.end() && static_cast<std::size_t>(it - labels.begin()) < enums.size()) {
      p->text = enums[static_cast<std::size_t>(it - labels.begin())];
    } else {
      return bad();
    }
  } else if (t == kOfxParamTypeString || t == kOfxParamTypeCustom) {
    p->text = value;
  } else if (t == kOfxParamTypeInteger || t == kOfxParamTypeDouble || t == kOfxParamTypeDouble2D ||
             t == kOfxParamTypeInteger2D || t == kOfxParamTypeDouble3D || t == kOfxParamTypeInteger3D ||
             t == kOfxParamTypeRGB || t == kOfxParamTypeRGBA) {
    // The current value tells how many numbers are needed, for instance 2 for a 2-D parameter; one
    // without values takes a single number.
    const std::size_t count = p->numbers.empty() ? 1 : p->numbers.size();
    std::vector<double> values;
    if (!parse_numbers(value, count, values)) return bad();
    // Matches the three integer types by name. Fractions are cut towards zero, so -2.7 is stored
    // as -2.
    if (t.find("Integer") != std::string::npos)
      for (double& v : values) v = std::trunc(v);
    p->numbers = values;
  } else {
    // Left over are types such as push buttons, which are operated through press.
    return lumivane::Error(lumivane::kNotSupportedFormat, name + " holds no value");
  }
  return changed(name, kOfxChangeUserEdited, 0.0);
}

lumivane::Error Instance::press(const std::string& name) {
  Param* p = param(name);
  if (!p) return lumivane::Error(lumivane::kNotFound, "no parameter " + name);
  if (p->type != kOfxParamTypePushButton) return lumivane::Error(lumivane::kNotSupportedFormat, name + " is no button");
  // A button has no value to store; pressing it is nothing more than the change notification.
  return changed(name, kOfxChangeUserEdited, 0.0);
}

// ---- images handed to the plug-in -------------------------------------------------------------

PropertySet* make_image(Clip& clip, double time) {
  Host* host = clip.owner->host;
  // A clip has an image only while a render is running, so a request at another time gets null,
  // which clip_get_image reports as a failure.
  if (!clip.image || !host) return nullptr;
  const ClipImage& c = *clip.image;
  auto image = std::make_unique<PropertySet>();
  image->set_string(kOfxPropType, kOfxTypeImage);
  // An OpenCL buffer goes out as the image data. With an OpenCL image the data pointer is null and
  // the image travels in its own property; otherwise the data lies in host memory.
  image->set_pointer(kOfxImagePropData, c.opencl_buffer ? c.opencl_buffer : c.opencl_image ? nullptr : c.data);
  if (c.opencl_image) image->set_pointer(kOfxImageEffectPropOpenCLImage, c.opencl_image);
  const OfxRectI& b = c.bounds;
  // The region of definition equals the bounds because the images cover the whole frame.
  image->set(kOfxImagePropBounds, {b.x1, b.y1, b.x2, b.y2});
  image->set(kOfxImagePropRegionOfDefinition, {b.x1, b.y1, b.x2, b.y2});
  image->set_int(kOfxImagePropRowBytes, c.row_bytes);
  image->set_string(kOfxImageEffectPropPixelDepth, clip.props.get_string(kOfxImageEffectPropPixelDepth).value_or(""));
  image->set_string(kOfxImageEffectPropComponents, clip.props.get_string(kOfxImageEffectPropComponents).value_or(""));
  image->set_string(kOfxImageEffectPropPreMultiplication, kOfxImageUnPreMultiplied);
  image->set_double(kOfxImagePropPixelAspectRatio, 1.0);
  image->set(kOfxImageEffectPropRenderScale, {c.render_scale, c.render_scale});
  image->set_string(kOfxImagePropField, kOfxImageFieldNone);
  image->set_string(kOfxImagePropUniqueIdentifier, clip.name + "@" + std::to_string(time));
  // Bands rendered at the same time fetch images at the same time. The new pointer is read from
  // the list under the lock as well, since another thread may append in between.
  std::lock_guard lock(host->images_lock());
  host->images().push_back(std::move(image));
  return host->images().back().get();
}

// Ends the life of an image that make_image added to the host's list.
OfxStatus release_image(PropertySet* image) {
  Host* host = current_host();
  if (!host) return kOfxStatErrBadHandle;
  std::lock_guard lock(host->images_lock());
  auto& images = host->images();
  auto it = std::find_if(images.begin(), images.end(), [&](const auto& i) { return i.get() == image; });
  // The pointer is looked up and not trusted, so a second release of the same image gets a
  // bad-handle status instead of a second delete.
  if (it == images.end()) return kOfxStatErrBadHandle;
  images.erase(it);
  return kOfxStatOK;
}

// ---- rendering -------------------------------------------------------------------------------

namespace {

// Owns one OpenCL memory object, buffer or image, so that each early return in render releases
// what was made before it.
struct ClImage {
  cl_mem mem = nullptr;
  ~ClImage() {
    if (mem) clReleaseMemObject(mem);
  }
};

cl_int make_cl_buffer(cl_context context, const FrameBuffer& f, ClImage& out) {
  cl_int err = CL_SUCCESS;
  // Sized like the frame's bytes and created without content; the source is uploaded later, and
  // the output is for the effect to fill.
  out.mem = clCreateBuffer(context, CL_MEM_READ_WRITE, f.bytes.size(), nullptr, &err);
  return err;
}

cl_int make_cl_image(cl_context context, const FrameBuffer& f, ClImage& out) {
  cl_image_format format{f.channels == 4 ? static_cast<cl_channel_order>(CL_RGBA) : static_cast<cl_channel_order>(CL_RGB),
                         f.is_float ? static_cast<cl_channel_type>(CL_FLOAT) : static_cast<cl_channel_type>(CL_UNORM_INT8)};
  // Zeroed because the row and slice pitches must be 0 when no host pointer is given.
  cl_image_desc desc{};
  desc.image_type = CL_MEM_OBJECT_IMAGE2D;
  desc.image_width = static_cast<size_t>(f.width);
  desc.image_height = static_cast<size_t>(f.height);
  cl_int err = CL_SUCCESS;
  out.mem = clCreateImage(context, CL_MEM_READ_WRITE, &format, &desc, nullptr, &err);
  return err;
}

// The frame at a render scale: every 1/scale-th pixel of the full frame.
FrameBuffer sampled(const FrameBuffer& full, double scale) {
  // Full size needs no sampling and returns a plain copy.
  if (scale == 1.0) return full;
  FrameBuffer out;
  // Sizes are rounded down: a width of 1921 at scale 0.5 gives 960. Pixel 3 of a row is then taken
  // from pixel 6, and the last, 959, from 1918, which lies inside the full frame.
  out.allocate(static_cast<int>(full.width * scale), static_cast<int>(full.height * scale), full.channels,
               full.is_float);
  const int bpp = full.bytes_per_pixel();
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      std::memcpy(out.bytes.data() + static_cast<std::size_t>(y) * out.row_bytes() + static_cast<std::size_t>(x) * bpp,
                  full.bytes.data() + static_cast<std::size_t>(y / scale) * full.row_bytes() +
                      static_cast<std::size_t>(x / scale) * bpp,
                  static_cast<std::size_t>(bpp));
  return out;
}

// A frame in host memory laid out as a host hands it over. The padding after each row, and every
// pixel of an output the effect leaves alone, hold a byte pattern the effect must not write.
class HostMemory {
 public:
  static constexpr unsigned char kUntouched = 0xA5;
  static constexpr int kPadding = 36;  // not a multiple of a pixel

  // Keeps a reference to the frame, which must outlive this object and keep its size. An output
  // passes false for copy_in and so starts out as the byte pattern.
  HostMemory(const FrameBuffer& frame, RowLayout rows, bool copy_in) : frame_(frame), rows_(rows) {
    const int tight = frame.row_bytes();
    // For 10 float RGBA pixels a row takes 160 bytes, and with padding the rows lie 196 bytes
    // apart.
    stride_ = rows == RowLayout::padded ? tight + kPadding : tight;
    block_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(frame.height), kUntouched);
    if (copy_in) copy_in_rows();
  }
  // Copies the frame's rows in again, after they changed.
  void copy_in_rows() {
    const int tight = frame_.row_bytes();
    for (int y = 0; y < frame_.height; ++y)
      std::memcpy(row(y), frame_.bytes.data() + static_cast<std::size_t>(y) * tight, tight);
  }
  // Points at the bottom row, which a top-down block stores last. An empty frame has no such row,
  // so the start of the block is returned instead.
  void* data() { return frame_.height ? row(0) : block_.data(); }
  int row_bytes() const {
    // The reported distance alone is wrong; the rows are stored in full. For 10 float RGBA pixels
    // it says 144, while the rows lie 160 bytes apart.
    if (rows_ == RowLayout::too_short) return stride_ - frame_.bytes_per_pixel();
    // The negative distance leads from the bottom row, stored last, back to the rows above it.
    return rows_ == RowLayout::top_down ? -stride_ : stride_;
  }
  // Copies the rows back into `frame`; false when the padding after a row was written.
  bool copy_out(FrameBuffer& frame) {
    const int tight = frame.row_bytes();
    bool padding_kept = true;
    for (int y = 0; y < frame.height; ++y) {
      // The pixels are copied whether or not the padding was kept.
      std::memcpy(frame.bytes.data() + static_cast<std::size_t>(y) * tight, row(y), tight);
      // Has bytes to check in the padded layout only; in the others the stride equals the tight
      // row.
      for (int i = tight; i < stride_; ++i) padding_kept &= row(y)[i] == kUntouched;
    }
    return padding_kept;
  }

 private:
  unsigned char* row(int y) {
    // In a top-down block of 4 rows, frame row 0 is stored as row 3.
    const int stored = rows_ == RowLayout::top_down ? frame_.height - 1 - y : y;
    return block_.data() + static_cast<std::size_t>(stored) * stride_;
  }
  const FrameBuffer& frame_;
  RowLayout rows_;
  int stride_ = 0;
  std::vector<unsigned char> block_;
};

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The depth a strict host gives a clip: the wanted one when the effect supports it, else the
// deepest the effect supports.
std::string clip_depth(const PropertySet& effect, const std::string& wanted) {
  const auto supported = effect.get_strings(kOfxImageEffectPropSupportedPixelDepths);
  if (contains(supported, wanted)) return wanted;
  // Tried from deepest to shallowest. An effect that lists none of these depths gets the wanted
  // one unchanged.
  for (const char* depth : {kOfxBitDepthFloat, kOfxBitDepthShort, kOfxBitDepthByte})
    if (contains(supported, depth)) return depth;
  return wanted;
}

// The window split into `count` bands of rows, bottom first.
std::vector<OfxRectI> bands_of(const OfxRectI& window, int count) {
  const int rows = window.y2 - window.y1;
  // No more bands than rows, so none is empty unless the window itself is, and at least one band.
  count = std::clamp(count, 1, std::max(rows, 1));
  // Multiplying before dividing makes each band end where the next begins: 10 rows in 3 bands give
  // 0 to 3, 3 to 6 and 6 to 10.
  std::vector<OfxRectI> bands;
  for (int i = 0; i < count; ++i)
    bands.push_back({window.x1, window.y1 + rows * i / count, window.x2, window.y1 + rows * (i + 1) / count});
  return bands;
}

}  // namespace

// Sends one render action for one band. It may run on several threads at once, so the arguments
// are built afresh in each call and no member is changed.
lumivane::Error Instance::render_window(const OfxRectI& window, const RenderOptions& options, void* opencl_queue) {
  const bool strict = host_->options().strict;
  PropertySet args;
  args.set_double(kOfxPropTime, options.time);
  args.set_string(kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
  args.set(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
  args.set(kOfxImageEffectPropRenderScale, {options.render_scale, options.render_scale});
  args.set_int(kOfxImageEffectPropSequentialRenderStatus, 0);
  args.set_int(kOfxImageEffectPropInteractiveRenderStatus, 0);
  args.set_int(kOfxImageEffectPropRenderQualityDraft, 0);
  // A strict host passes the standard's older arguments alone. To others, the OpenCL flag says
  // whether the clips carry OpenCL objects, and the queue is present only with it.
  if (!strict) {
    args.set_int(kOfxImageClipPropThumbnail, options.thumbnail ? 1 : 0);
    args.set_int(kOfxImageEffectPropCudaEnabled, 0);
    args.set_int(kOfxImageEffectPropMetalEnabled, 0);
    args.set_int(kOfxImageEffectPropOpenCLEnabled, opencl_queue ? 1 : 0);
    if (opencl_queue) args.set_pointer(kOfxImageEffectPropOpenCLCommandQueue, opencl_queue);
  }
  const OfxStatus s = plugin_->call(kOfxImageEffectActionRender, effect_->handle(), &args);
  // Unlike for other actions, a default reply is an error: the host has no rendering of its own to
  // fall back on.
  if (s != kOfxStatOK) return failure("render failed: " + status_text(s));
  return {};
}

// Checks the request, prepares the images, renders the bands and collects the output. Errors found
// before the begin action return at once; later ones are gathered so that the sequence is still
// ended and the clips are cleared.
lumivane::Error Instance::render(const FrameBuffer& source, FrameBuffer& output, const RenderOptions& options) {
  const bool strict = host_->options().strict;
  // May be null, as an effect without a source clip can render too; the output clip is required.
  Clip* src = effect_->find_clip(kOfxImageEffectSimpleSourceClipName);
  Clip* out = effect_->find_clip(kOfxImageEffectOutputClipName);
  if (!out) return failure("the effect has no output clip");
  if (strict && options.mode != GpuMode::host_memory) return failure("a strict host renders from host memory only");
  if (options.render_scale <= 0 || options.render_scale > 1) return failure("render scales lie in (0, 1]");
  // The later frame is copied over the first one's storage, so both must have the same number of
  // bytes and the same layout.
  const FrameBuffer* later = options.later_source;
  if (later && (later->width != source.width || later->height != source.height || later->channels != source.channels ||
                later->is_float != source.is_float))
    return failure("the changed source must have the source's size and pixel format");
  // A strict host may get 16-bit depth from clip_depth, which the next check refuses because
  // FrameBuffer has no such format.
  const std::string depth = strict ? clip_depth(plugin_->descriptor->props, options.output_depth) : options.output_depth;
  if (depth != kOfxBitDepthFloat && depth != kOfxBitDepthByte) return failure("this host holds float or 8-bit frames");
  const bool out_float = depth == kOfxBitDepthFloat;
  const int out_channels = options.output_components == kOfxImageComponentRGB ? 3 : 4;
  // A copy even at full size, so that changing the source in mid-render leaves the caller's frame
  // alone.
  FrameBuffer input = sampled(source, options.render_scale);
  output.allocate(input.width, input.height, out_channels, out_float);

  // The project is the full-size frame; the images are its pixels at the render scale.
  effect_->props.set(kOfxImageEffectPropProjectSize, {double(source.width), double(source.height)});
  effect_->props.set(kOfxImageEffectPropProjectExtent, {double(source.width), double(source.height)});
  out->props.set_string(kOfxImageEffectPropPixelDepth, depth);
  out->props.set_string(kOfxImageEffectPropComponents, options.output_components);
  if (src && !strict) src->props.set_int(kOfxImageClipPropThumbnail, options.thumbnail ? 1 : 0);
  const OfxRectI bounds{0, 0, input.width, input.height};

  const bool host_memory = options.mode == GpuMode::host_memory;
  // Tight rows need no extra block, as the frames already have that layout, and the plug-in then
  // works on the FrameBuffers directly. The row layouts have no effect on OpenCL renders.
  const bool laid_out = host_memory && options.rows != RowLayout::tight;
  // Declared at function level because the clip images point into these blocks until the end of
  // the render.
  std::optional<HostMemory> source_memory, output_memory;
  if (laid_out) {
    // Input and output sizes are final by now; a later resize would move the bytes these images
    // point to.
    source_memory.emplace(input, options.rows, true);
    output_memory.emplace(output, options.rows, false);
  }
  ClipImage source_image{laid_out ? source_memory->data() : input.bytes.data(),
                         laid_out ? source_memory->row_bytes() : input.row_bytes(), bounds, options.render_scale};
  ClipImage output_image{laid_out ? output_memory->data() : output.bytes.data(),
                         laid_out ? output_memory->row_bytes() : output.row_bytes(), bounds, options.render_scale};

  // Stay null in host memory renders and release their objects when the function returns.
  ClImage cl_source, cl_output;
  Host::OpenCL* cl = nullptr;
  const bool buffers = options.mode == GpuMode::opencl_buffers;
  // The source's pixels go where the effect reads them: host memory as laid out, or the OpenCL image.
  const auto load_source = [&]() -> lumivane::Error {
    // Refreshes the laid-out block when there is one. On the first upload for OpenCL there is
    // none, as the layouts belong to host memory.
    if (source_memory) source_memory->copy_in_rows();
    if (!cl) return {};
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {size_t(input.width), size_t(input.height), 1};
    // The write blocks, so `input` may be changed as soon as it returns.
    const cl_int written =
        buffers ? clEnqueueWriteBuffer(cl->queue, cl_source.mem, CL_TRUE, 0, input.bytes.size(), input.bytes.data(), 0,
                                       nullptr, nullptr)
                : clEnqueueWriteImage(cl->queue, cl_source.mem, CL_TRUE, origin, region, size_t(input.row_bytes()), 0,
                                      input.bytes.data(), 0, nullptr, nullptr);
    return written == CL_SUCCESS ? lumivane::Error{} : failure("cannot upload the source image");
  };
  if (!host_memory) {
    cl = &host_->opencl();
    // The queue is made last during set-up, so its absence covers each way set-up can fail.
    if (!cl->queue) return failure(cl->error);
    if (!input.is_float || input.channels != 4) return failure("OpenCL renders take float RGBA sources");
    // Both functions have the same signature, so the mode is decided once for source and output.
    const auto make = buffers ? make_cl_buffer : make_cl_image;
    if (make(cl->context, input, cl_source) != CL_SUCCESS || make(cl->context, output, cl_output) != CL_SUCCESS)
      return failure("cannot create OpenCL images");
    if (auto e = load_source()) return e;
    (buffers ? source_image.opencl_buffer : source_image.opencl_image) = cl_source.mem;
    (buffers ? output_image.opencl_buffer : output_image.opencl_image) = cl_output.mem;
  }
  // From here the plug-in can fetch images. No return stands between this and the resets at the
  // end, so the clips do not keep pointers to this call's memory.
  if (src) src->image = source_image;
  out->image = output_image;

  PropertySet sequence;
  sequence.set(kOfxImageEffectPropFrameRange, {options.time, options.time});
  sequence.set_double(kOfxImageEffectPropFrameStep, 1.0);
  sequence.set_int(kOfxPropIsInteractive, 0);
  sequence.set(kOfxImageEffectPropRenderScale, {options.render_scale, options.render_scale});
  // The end action below is sent with the same arguments, even when a band failed.
  plugin_->call(kOfxImageEffectActionBeginSequenceRender, effect_->handle(), &sequence);
  // The slices start together and run at the same time, as a host's render threads do.
  const std::vector<OfxRectI> bands = bands_of(options.window.value_or(bounds), options.slices);
  // Sized in advance, one slot per band, so threads store their results without a lock.
  std::vector<lumivane::Error> results(bands.size());
  // A null queue makes render_window announce a host memory render.
  void* queue = cl ? cl->queue : nullptr;
  if (later) {
    // One band after another, the source changed in place after the first.
    for (std::size_t i = 0; i < bands.size(); ++i) {
      // With a single band this point is not reached and the later source goes unused.
      if (i == 1) {
        const FrameBuffer changed = sampled(*later, options.render_scale);
        // The bytes are overwritten and not replaced, because the clip image may point straight at
        // them.
        std::copy(changed.bytes.begin(), changed.bytes.end(), input.bytes.begin());
        // Without the new pixels the remaining bands would mix frames, so they are not rendered
        // and the error is reported through this band's slot.
        if (auto e = load_source()) {
          results[i] = e;
          break;
        }
      }
      results[i] = render_window(bands[i], options, queue);
    }
  } else if (bands.size() == 1) {
    // A lone band runs on the calling thread.
    results[0] = render_window(bands[0], options, queue);
  } else {
    std::vector<std::thread> threads;
    // A start gate: each thread counts itself in and then spins until the count is 0. With 4
    // bands, none renders before the fourth thread has started, which gives the render actions the
    // best chance to overlap.
    std::atomic<std::size_t> waiting{bands.size()};
    for (std::size_t i = 0; i < bands.size(); ++i)
      threads.emplace_back([&, i] {
        --waiting;
        while (waiting.load() != 0) std::this_thread::yield();
        results[i] = render_window(bands[i], options, queue);
      });
    // Joined before the end action, so no band is still rendering when the sequence closes.
    for (auto& t : threads) t.join();
  }
  plugin_->call(kOfxImageEffectActionEndSequenceRender, effect_->handle(), &sequence);

  lumivane::Error result;
  // The lowest failing band gives the error, whichever thread finished first.
  for (auto& r : results)
    if (r && !result) result = r;
  if (cl) {
    // The effect may have left commands running on the host's queue; they must finish before the
    // output is read.
    clFinish(cl->queue);
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {size_t(output.width), size_t(output.height), 1};
    // Read back after a failed band as well, so the caller can look at what was rendered; the
    // earlier error is the one reported.
    const cl_int read =
        buffers ? clEnqueueReadBuffer(cl->queue, cl_output.mem, CL_TRUE, 0, output.bytes.size(), output.bytes.data(), 0,
                                      nullptr, nullptr)
                : clEnqueueReadImage(cl->queue, cl_output.mem, CL_TRUE, origin, region, size_t(output.row_bytes()), 0,
                                     output.bytes.data(), 0, nullptr, nullptr);
    if (read != CL_SUCCESS && !result) result = failure("cannot download the output image");
  }
  // copy_out stands before the test of `result`, so the pixels reach `output` even when a band has
  // failed.
  if (output_memory && !output_memory->copy_out(output) && !result)
    result = failure("the effect wrote into the padding after an output row");
  if (src) src->image.reset();
  out->image.reset();
  return result;
}

}  // namespace lumivane::ofx_host
