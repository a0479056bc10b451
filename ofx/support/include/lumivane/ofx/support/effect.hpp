#pragma once
// Effect descriptors, effect instances, clips, images and the arguments of
// the actions that reach an instance.

#include <lumivane/ofx/support/params.hpp>
#include <lumivane/ofx/support/property_set.hpp>

#include <ofx/ofx.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace lumivane::ofx::support {

enum class Context { none, filter, general, generator, transition, paint, retimer };
enum class BitDepth { none, byte, short_int, half, float32, custom };
enum class PixelComponent { none, rgba, rgb, alpha, custom };
enum class MessageType { fatal, error, warning, message, log, question };
enum class ChangeReason { user_edit, plugin_edit, time };
enum class RenderSafety { unsafe, instance_safe, fully_safe };

const char* to_ofx(Context context);
const char* to_ofx(BitDepth depth);
const char* to_ofx(PixelComponent component);
const char* to_ofx(MessageType type);
Context context_from_ofx(const std::string& text);
BitDepth bit_depth_from_ofx(const std::string& text);
PixelComponent component_from_ofx(const std::string& text);

class ImageEffect;
class OverlayInteract;
using OverlayEntry = OfxPluginEntryPoint*;

// ---- describe time ------------------------------------------------------------

class ClipDescriptor {
 public:
  ClipDescriptor(std::string name, PropertySet props) : name_(std::move(name)), props_(props) {}
  const std::string& name() const noexcept { return name_; }
  PropertySet& props() noexcept { return props_; }
  void add_supported_component(PixelComponent component);
  void set_temporal_clip_access(bool access);
  void set_supports_tiles(bool tiles);
  void set_is_mask(bool mask);
  void set_optional(bool optional);

 private:
  std::string name_;
  PropertySet props_;
};

class ImageEffectDescriptor {
 public:
  explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
  OfxImageEffectHandle handle() const noexcept { return handle_; }
  PropertySet& props() noexcept { return props_; }

  void set_labels(const std::string& label, const std::string& short_label, const std::string& long_label);
  void set_version(int major, int minor, int micro, int build, const std::string& label);
  void set_grouping(const std::string& grouping);
  void set_description(const std::string& description);
  void add_supported_context(Context context);
  void add_supported_bit_depth(BitDepth depth);
  void set_single_instance(bool single);
  void set_host_frame_threading(bool threading);
  void set_temporal_clip_access(bool access);
  void set_render_twice_always(bool twice);
  void set_supports_multiple_clip_pars(bool supports);
  void set_supports_multi_resolution(bool supports);
  void set_supports_tiles(bool supports);
  void set_render_thread_safety(RenderSafety safety);
  void set_opencl_render_supported(bool supported);
  void set_cuda_render_supported(bool supported);
  void set_cuda_stream_supported(bool supported);
  void set_no_spatial_awareness(bool none);
  // The overlay's main entry, e.g. overlay_main_entry<MyInteract>.
  void set_overlay_interact(OverlayEntry entry);

  ClipDescriptor define_clip(const std::string& name);
  BooleanParamDescriptor define_boolean_param(const std::string& name);
  IntParamDescriptor define_int_param(const std::string& name);
  DoubleParamDescriptor define_double_param(const std::string& name);
  Double2DParamDescriptor define_double2d_param(const std::string& name);
  RGBParamDescriptor define_rgb_param(const std::string& name);
  RGBAParamDescriptor define_rgba_param(const std::string& name);
  ChoiceParamDescriptor define_choice_param(const std::string& name);
  StrChoiceParamDescriptor define_str_choice_param(const std::string& name);
  StringParamDescriptor define_string_param(const std::string& name);
  PushButtonParamDescriptor define_push_button_param(const std::string& name);
  GroupParamDescriptor define_group_param(const std::string& name);
  PageParamDescriptor define_page_param(const std::string& name);

 private:
  PropertySet define_param(const char* type, const std::string& name);
  OfxImageEffectHandle handle_;
  PropertySet props_;
  OfxParamSetHandle params_ = nullptr;
};

// ---- instance time ------------------------------------------------------------

// One image fetched from a clip; released when destroyed.
class Image {
 public:
  explicit Image(PropertySet props);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  PropertySet& props() noexcept { return props_; }
  // Host memory, or null when the host hands device images only.
  void* data() const noexcept { return data_; }
  // The host's OpenCL image (cl_mem) when the render runs on the host's queue.
  void* opencl_image() const noexcept { return opencl_image_; }
  OfxRectI bounds() const noexcept { return bounds_; }
  int row_bytes() const noexcept { return row_bytes_; }
  BitDepth pixel_depth() const noexcept { return depth_; }
  PixelComponent components() const noexcept { return components_; }
  int width() const noexcept { return bounds_.x2 - bounds_.x1; }
  int height() const noexcept { return bounds_.y2 - bounds_.y1; }

 private:
  PropertySet props_;
  void* data_ = nullptr;
  void* opencl_image_ = nullptr;
  OfxRectI bounds_{0, 0, 0, 0};
  int row_bytes_ = 0;
  BitDepth depth_ = BitDepth::none;
  PixelComponent components_ = PixelComponent::none;
};

class Clip {
 public:
  Clip(std::string name, OfxImageClipHandle handle, PropertySet props)
      : name_(std::move(name)), handle_(handle), props_(props) {}
  const std::string& name() const noexcept { return name_; }
  OfxImageClipHandle handle() const noexcept { return handle_; }
  PropertySet& props() noexcept { return props_; }
  BitDepth pixel_depth() const;
  PixelComponent components() const;
  bool is_connected() const;
  // The host's thumbnail flag; a host without it renders no thumbnails.
  bool is_thumbnail() const;
  // Null when the host has no image at that time.
  std::unique_ptr<Image> fetch_image(double time) const;

 private:
  std::string name_;
  OfxImageClipHandle handle_;
  PropertySet props_;
};

struct RenderArguments {
  double time = 0;
  OfxPointD render_scale{1, 1};
  OfxRectI render_window{0, 0, 0, 0};
  std::string field_to_render;
  bool sequential_render = false;
  bool interactive_render = false;
  bool draft = false;
  bool opencl_enabled = false;
  void* opencl_command_queue = nullptr;
  bool cuda_enabled = false;
  void* cuda_stream = nullptr;
  bool metal_enabled = false;
  void* metal_command_queue = nullptr;
  // The host's thumbnail flag among the render arguments; false when absent.
  bool thumbnail = false;

  static RenderArguments from(PropertySet in_args);
};

struct InstanceChangedArgs {
  ChangeReason reason = ChangeReason::user_edit;
  double time = 0;
  OfxPointD render_scale{1, 1};
};

// Base of every effect instance. The host's calls for one instance arrive at
// these virtual functions through the module's main entry.
class ImageEffect {
 public:
  explicit ImageEffect(OfxImageEffectHandle handle);
  virtual ~ImageEffect() = default;
  ImageEffect(const ImageEffect&) = delete;
  ImageEffect& operator=(const ImageEffect&) = delete;

  virtual void render(const RenderArguments& args) {}
  virtual void changed_param(const InstanceChangedArgs& args, const std::string& name) {}
  virtual void changed_clip(const InstanceChangedArgs& args, const std::string& name) {}
  virtual void purge_caches() {}
  // After the last render of a sequence of frames.
  virtual void end_sequence_render() {}
  virtual void sync_private_data() {}

  OfxImageEffectHandle handle() const noexcept { return handle_; }
  PropertySet& props() noexcept { return props_; }
  Context context() const;
  OfxPointD project_size() const;
  OfxPointD project_offset() const;
  double project_pixel_aspect_ratio() const;

  bool param_exists(const std::string& name) const;
  std::unique_ptr<Clip> fetch_clip(const std::string& name) const;
  // Null when the host has no parameter of that name. A parameter of another
  // type is refused: its values would be read through the wrong C types.
  // A string-valued choice may come as the index choice that stands in for it.
  template <class P>
  std::unique_ptr<P> fetch_param(const std::string& name) const {
    OfxParamHandle param = nullptr;
    PropertySet props;
    if (!find_param(name, param, props)) return nullptr;
    if constexpr (std::is_same_v<P, StrChoiceParam>) {
      if (auto by_index = fetch_index_choice(name, param, props)) return by_index;
    }
    if (props.get_string(kOfxParamPropType) != P::kType)
      throw Exception(kOfxStatErrValue, name + " is not of type " + P::kType);
    return std::make_unique<P>(name, param, props);
  }
  // After the host changed a parameter: an index choice standing in for a string-valued one
  // records the chosen option's id. The main entry calls it before changed_param.
  void sync_choice_id(const std::string& name);

  // The text goes to the host as data, never as a format.
  void send_message(MessageType type, const std::string& id, const std::string& text) const;
  void set_persistent_message(MessageType type, const std::string& id, const std::string& text) const;
  void clear_persistent_message() const;
  // An instance has one persistent message, and several of its parts may each have a problem to
  // show: this keeps one text per topic and shows them all as that message, a line each, from
  // any thread. An empty text withdraws the topic; the message is cleared with the last one.
  void report_problem(const std::string& topic, const std::string& text) const;
  // The text the topic shows; empty while it has no problem.
  std::string problem(const std::string& topic) const;
  void begin_edit_block(const std::string& name) const;
  void end_edit_block() const;
  bool abort() const;

 private:
  bool find_param(const std::string& name, OfxParamHandle& param, PropertySet& props) const;
  // Null unless `name` is an index choice with its id parameter beside it.
  std::unique_ptr<StrChoiceParam> fetch_index_choice(const std::string& name, OfxParamHandle param,
                                                     PropertySet props) const;
  OfxImageEffectHandle handle_;
  PropertySet props_;
  OfxParamSetHandle params_ = nullptr;
  // The options of this instance's index choices, shared by all their handles.
  mutable std::mutex choices_mutex_;
  mutable std::map<std::string, std::shared_ptr<ChoiceIds>> choice_options_;
  mutable std::mutex problems_lock_;
  mutable std::map<std::string, std::string> problems_;
};

}  // namespace lumivane::ofx::support
