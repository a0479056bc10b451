/*
 * Puts typed C++ classes over the OpenFX host's string-keyed properties and handles. Descriptors
 * write what the plug-in declares, while the clip, image, argument and effect classes read what
 * the host holds, and the name tables translate enums in both directions. Calls that must succeed
 * go through check, which throws an Exception, whereas looking up a clip, parameter or image
 * answers null or false. An effect also keeps two pieces of shared state, each behind its own
 * mutex: the option tables of emulated string choices and the current problem texts by topic.
 */
#include <lumivane/ofx/support/effect.hpp>
#include <lumivane/ofx/support/host.hpp>

#include <array>
#include <utility>

namespace lumivane::ofx::support {
namespace {

// Each table has exactly six rows, so a shorter enum has to repeat a row, as component_names does
// with custom. A seventh enumerator needs the size raised here, which then applies to all four
// tables.
template <class E>
using NameTable = std::array<std::pair<E, const char*>, 6>;

constexpr NameTable<Context> context_names{{{Context::filter, kOfxImageEffectContextFilter},
                                            {Context::general, kOfxImageEffectContextGeneral},
                                            {Context::generator, kOfxImageEffectContextGenerator},
                                            {Context::transition, kOfxImageEffectContextTransition},
                                            {Context::paint, kOfxImageEffectContextPaint},
                                            {Context::retimer, kOfxImageEffectContextRetimer}}};
// custom has no OFX name, so its row holds an empty one. That row serves only the enum-to-text
// direction, because value_of skips empty names.
constexpr NameTable<BitDepth> depth_names{{{BitDepth::none, kOfxBitDepthNone},
                                           {BitDepth::byte, kOfxBitDepthByte},
                                           {BitDepth::short_int, kOfxBitDepthShort},
                                           {BitDepth::half, kOfxBitDepthHalf},
                                           {BitDepth::float32, kOfxBitDepthFloat},
                                           {BitDepth::custom, ""}}};
constexpr NameTable<PixelComponent> component_names{{{PixelComponent::none, kOfxImageComponentNone},
                                                     {PixelComponent::rgba, kOfxImageComponentRGBA},
                                                     {PixelComponent::rgb, kOfxImageComponentRGB},
                                                     {PixelComponent::alpha, kOfxImageComponentAlpha},
                                                     {PixelComponent::custom, ""},
                                                     {PixelComponent::custom, ""}}};
constexpr NameTable<MessageType> message_names{{{MessageType::fatal, kOfxMessageFatal},
                                                {MessageType::error, kOfxMessageError},
                                                {MessageType::warning, kOfxMessageWarning},
                                                {MessageType::message, kOfxMessageMessage},
                                                {MessageType::log, kOfxMessageLog},
                                                {MessageType::question, kOfxMessageQuestion}}};

// Scans in order and returns the first match. A value without a row, such as Context::none, gives
// an empty string, so the result is never null and can go straight into a string property.
template <class E>
const char* name_of(const NameTable<E>& table, E value) {
  for (const auto& [e, name] : table)
    if (e == value) return name;
  return "";
}

// The *name test passes over rows with an empty name, so only a real OFX name can match. Text that
// matches nothing yields the caller's fallback.
template <class E>
E value_of(const NameTable<E>& table, const std::string& text, E fallback) {
  for (const auto& [e, name] : table)
    if (*name && text == name) return e;
  return fallback;
}

// Some OFX properties, among them the GPU render ones, hold the words "true" and "false" as
// strings. The setters that use this helper must not be switched to set_bool, which writes the
// integers 1 and 0.
const char* support_text(bool supported) { return supported ? "true" : "false"; }

}  // namespace

const char* to_ofx(Context context) { return name_of(context_names, context); }
const char* to_ofx(BitDepth depth) { return name_of(depth_names, depth); }
const char* to_ofx(PixelComponent component) { return name_of(component_names, component); }
const char* to_ofx(MessageType type) { return name_of(message_names, type); }
// A context name that is not in the table becomes Context::none. Depths and components fall back
// to custom instead, which keeps "a format without a name here" apart from the host's explicit
// none.
Context context_from_ofx(const std::string& text) { return value_of(context_names, text, Context::none); }
BitDepth bit_depth_from_ofx(const std::string& text) { return value_of(depth_names, text, BitDepth::custom); }
PixelComponent component_from_ofx(const std::string& text) {
  return value_of(component_names, text, PixelComponent::custom);
}

// ---- clip descriptor ----------------------------------------------------------

void ClipDescriptor::add_supported_component(PixelComponent component) {
  // Appends by writing at the index equal to the current dimension: the first component goes to
  // index 0, the second finds dimension 1 and goes to index 1. A fixed index would overwrite the
  // previous entry.
  props_.set_string(kOfxImageEffectPropSupportedComponents, to_ofx(component),
                    props_.find_dimension(kOfxImageEffectPropSupportedComponents));
}
void ClipDescriptor::set_temporal_clip_access(bool access) {
  props_.set_bool(kOfxImageEffectPropTemporalClipAccess, access);
}
void ClipDescriptor::set_supports_tiles(bool tiles) { props_.set_bool(kOfxImageEffectPropSupportsTiles, tiles); }
void ClipDescriptor::set_is_mask(bool mask) { props_.set_bool(kOfxImageClipPropIsMask, mask); }
void ClipDescriptor::set_optional(bool optional) { props_.set_bool(kOfxImageClipPropOptional, optional); }

// ---- effect descriptor ----------------------------------------------------------

ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : handle_(handle) {
  // Both handles are fetched here and either failure throws, so a constructed descriptor can
  // define clips through handle_ and parameters through params_ without testing them again.
  OfxPropertySetHandle props = nullptr;
  check(image_effect_suite().getPropertySet(handle, &props), "effect properties");
  props_ = PropertySet(props);
  check(image_effect_suite().getParamSet(handle, &params_), "effect parameters");
}

void ImageEffectDescriptor::set_labels(const std::string& label, const std::string& short_label,
                                       const std::string& long_label) {
  props_.set_string(kOfxPropLabel, label);
  props_.set_string(kOfxPropShortLabel, short_label);
  props_.set_string(kOfxPropLongLabel, long_label);
}
void ImageEffectDescriptor::set_version(int major, int minor, int micro, int build, const std::string& label) {
  // The four numbers occupy indices 0 to 3 of one property, in this order; the label is a separate
  // property and is not derived from them.
  props_.set_ints(kOfxPropVersion, {major, minor, micro, build});
  props_.set_string(kOfxPropVersionLabel, label);
}
void ImageEffectDescriptor::set_grouping(const std::string& grouping) {
  props_.set_string(kOfxImageEffectPluginPropGrouping, grouping);
}
void ImageEffectDescriptor::set_description(const std::string& description) {
  props_.set_string(kOfxPropPluginDescription, description);
}
void ImageEffectDescriptor::add_supported_context(Context context) {
  // Appends at the current dimension, like ClipDescriptor::add_supported_component, so contexts
  // are listed in the order of the calls.
  props_.set_string(kOfxImageEffectPropSupportedContexts, to_ofx(context),
                    props_.find_dimension(kOfxImageEffectPropSupportedContexts));
}
void ImageEffectDescriptor::add_supported_bit_depth(BitDepth depth) {
  // Also an append. BitDepth::custom would add an empty string here, since to_ofx has no name for
  // it.
  props_.set_string(kOfxImageEffectPropSupportedPixelDepths, to_ofx(depth),
                    props_.find_dimension(kOfxImageEffectPropSupportedPixelDepths));
}
void ImageEffectDescriptor::set_single_instance(bool single) {
  props_.set_bool(kOfxImageEffectPluginPropSingleInstance, single);
}
void ImageEffectDescriptor::set_host_frame_threading(bool threading) {
  props_.set_bool(kOfxImageEffectPluginPropHostFrameThreading, threading);
}
void ImageEffectDescriptor::set_temporal_clip_access(bool access) {
  props_.set_bool(kOfxImageEffectPropTemporalClipAccess, access);
}
void ImageEffectDescriptor::set_render_twice_always(bool twice) {
  props_.set_bool(kOfxImageEffectPluginPropFieldRenderTwiceAlways, twice);
}
void ImageEffectDescriptor::set_supports_multiple_clip_pars(bool supports) {
  props_.set_bool(kOfxImageEffectPropSupportsMultipleClipPARs, supports);
}
void ImageEffectDescriptor::set_supports_multi_resolution(bool supports) {
  props_.set_bool(kOfxImageEffectPropSupportsMultiResolution, supports);
}
void ImageEffectDescriptor::set_supports_tiles(bool supports) {
  props_.set_bool(kOfxImageEffectPropSupportsTiles, supports);
}
void ImageEffectDescriptor::set_render_thread_safety(RenderSafety safety) {
  // The enumerator's integer value is the index, so this array must keep the order of
  // RenderSafety: 0 selects unsafe, 1 instance safe, 2 fully safe. There is no range check, so a
  // new enumerator needs a new entry here.
  static constexpr const char* names[] = {kOfxImageEffectRenderUnsafe, kOfxImageEffectRenderInstanceSafe,
                                          kOfxImageEffectRenderFullySafe};
  props_.set_string(kOfxImageEffectPluginRenderThreadSafety, names[static_cast<int>(safety)]);
}
void ImageEffectDescriptor::set_opencl_render_supported(bool supported) {
  props_.set_string(kOfxImageEffectPropOpenCLRenderSupported, support_text(supported));
}
void ImageEffectDescriptor::set_cuda_render_supported(bool supported) {
  props_.set_string(kOfxImageEffectPropCudaRenderSupported, support_text(supported));
}
void ImageEffectDescriptor::set_cuda_stream_supported(bool supported) {
  props_.set_string(kOfxImageEffectPropCudaStreamSupported, support_text(supported));
}
void ImageEffectDescriptor::set_no_spatial_awareness(bool none) {
  props_.set_string(kOfxImageEffectPropNoSpatialAwareness, support_text(none));
}
void ImageEffectDescriptor::set_overlay_interact(OverlayEntry entry) {
  // The property suite carries plain void pointers, so the entry function's address is converted
  // to one. The host calls it back through that address, which means the function must stay loaded
  // as long as the plug-in.
  props_.set_pointer(kOfxImageEffectPluginPropOverlayInteractV1, reinterpret_cast<void*>(entry));
}

// The host creates the clip and hands back its property set, which the returned descriptor writes
// to. If the host refuses, check throws with the clip's name as the subject.
ClipDescriptor ImageEffectDescriptor::define_clip(const std::string& name) {
  OfxPropertySetHandle props = nullptr;
  check(image_effect_suite().clipDefine(handle_, name.c_str(), &props), name);
  return ClipDescriptor(name, PropertySet(props));
}

// The shared path of all the define functions. The parameter is added to the set fetched by the
// constructor, and the property set that comes back belongs to this one parameter.
PropertySet ImageEffectDescriptor::define_param(const char* type, const std::string& name) {
  OfxPropertySetHandle props = nullptr;
  check(parameter_suite().paramDefine(params_, type, name.c_str(), &props), name);
  return PropertySet(props);
}

// Generates one member function per parameter type. Nothing checks the descriptor class against
// the OFX type string, so the two have to be paired correctly in each line of the list.
#define LUMIVANE_DEFINE_PARAM(Descriptor, function, type) \
  Descriptor ImageEffectDescriptor::function(const std::string& name) { return Descriptor(name, define_param(type, name)); }
LUMIVANE_DEFINE_PARAM(BooleanParamDescriptor, define_boolean_param, kOfxParamTypeBoolean)
LUMIVANE_DEFINE_PARAM(IntParamDescriptor, define_int_param, kOfxParamTypeInteger)
LUMIVANE_DEFINE_PARAM(DoubleParamDescriptor, define_double_param, kOfxParamTypeDouble)
LUMIVANE_DEFINE_PARAM(Double2DParamDescriptor, define_double2d_param, kOfxParamTypeDouble2D)
LUMIVANE_DEFINE_PARAM(RGBParamDescriptor, define_rgb_param, kOfxParamTypeRGB)
LUMIVANE_DEFINE_PARAM(RGBAParamDescriptor, define_rgba_param, kOfxParamTypeRGBA)
LUMIVANE_DEFINE_PARAM(ChoiceParamDescriptor, define_choice_param, kOfxParamTypeChoice)
LUMIVANE_DEFINE_PARAM(StringParamDescriptor, define_string_param, kOfxParamTypeString)
LUMIVANE_DEFINE_PARAM(PushButtonParamDescriptor, define_push_button_param, kOfxParamTypePushButton)
LUMIVANE_DEFINE_PARAM(GroupParamDescriptor, define_group_param, kOfxParamTypeGroup)
LUMIVANE_DEFINE_PARAM(PageParamDescriptor, define_page_param, kOfxParamTypePage)
#undef LUMIVANE_DEFINE_PARAM

StrChoiceParamDescriptor ImageEffectDescriptor::define_str_choice_param(const std::string& name) {
  // A host with native string choices gets a single parameter. Any other host gets an index choice
  // together with a string parameter that keeps the chosen id, so the choice is not tied to a
  // position in the option list.
  if (host_description().supports_str_choice)
    return StrChoiceParamDescriptor(name, define_param(kOfxParamTypeStrChoice, name));
  // fetch_index_choice finds the companion by building this same name, and
  // find_declared_choice_ids looks the choice up by its plain name. Changing either form on one
  // side only would break the pairing on instances.
  const std::string id = name + kChoiceIdSuffix;
  return StrChoiceParamDescriptor(name, define_param(kOfxParamTypeChoice, name),
                                  StringParamDescriptor(id, define_param(kOfxParamTypeString, id)),
                                  declared_choice_ids(name));
}

// ---- images and clips -------------------------------------------------------------

Image::Image(PropertySet props) : props_(props) {
  // Reads an image's properties once, at construction. The two pointers are optional because an
  // image may come as memory or as an OpenCL image, so code that uses either one has to test it
  // for null first.
  data_ = props_.find_pointer(kOfxImagePropData).value_or(nullptr);
  opencl_image_ = props_.find_pointer(kOfxImageEffectPropOpenCLImage).value_or(nullptr);
  // The bounds are taken only when all four integers are present, in the order x1, y1, x2, y2;
  // otherwise bounds_ keeps its initial value.
  if (props_.find_dimension(kOfxImagePropBounds) == 4) {
    bounds_ = {props_.get_int(kOfxImagePropBounds, 0), props_.get_int(kOfxImagePropBounds, 1),
               props_.get_int(kOfxImagePropBounds, 2), props_.get_int(kOfxImagePropBounds, 3)};
  }
  row_bytes_ = props_.find_int(kOfxImagePropRowBytes).value_or(0);
  // An absent depth reads as none, while a depth that is present but not in the table reads as
  // custom. The components on the next line follow the same rule.
  depth_ = bit_depth_from_ofx(props_.find_string(kOfxImageEffectPropPixelDepth).value_or(kOfxBitDepthNone));
  components_ = component_from_ofx(props_.find_string(kOfxImageEffectPropComponents).value_or(kOfxImageComponentNone));
}

// An Image owns the host's image handle and gives it back here. The pixel data and the OpenCL
// image belong to the host, so pointers taken from this object must not be used after it is gone.
Image::~Image() {
  if (props_) image_effect_suite().clipReleaseImage(props_.handle());
}

// Depth and components are required on a clip, so a host that lacks them causes an exception; the
// two flags further down read as false instead.
BitDepth Clip::pixel_depth() const {
  return bit_depth_from_ofx(props_.get_string(kOfxImageEffectPropPixelDepth));
}
PixelComponent Clip::components() const {
  return component_from_ofx(props_.get_string(kOfxImageEffectPropComponents));
}
bool Clip::is_connected() const { return props_.find_int(kOfxImageClipPropConnected).value_or(0) != 0; }
bool Clip::is_thumbnail() const { return props_.find_int(kOfxImageClipPropThumbnail).value_or(0) != 0; }

// Null covers both a failing status and a host that reports success without an image, so callers
// must test the result before use. The null region argument leaves the area to be supplied to the
// host.
std::unique_ptr<Image> Clip::fetch_image(double time) const {
  OfxPropertySetHandle image = nullptr;
  if (image_effect_suite().clipGetImage(handle_, time, nullptr, &image) != kOfxStatOK || !image) return nullptr;
  return std::make_unique<Image>(PropertySet(image));
}

// ---- arguments --------------------------------------------------------------------

RenderArguments RenderArguments::from(PropertySet in) {
  // Arguments the host omits get a neutral value, such as time 0, scale 1, no field, or a flag
  // that is off, so an incomplete argument set does not fail the action.
  RenderArguments a;
  a.time = in.find_double(kOfxPropTime).value_or(0);
  a.render_scale = {in.find_double(kOfxImageEffectPropRenderScale, 0).value_or(1),
                    in.find_double(kOfxImageEffectPropRenderScale, 1).value_or(1)};
  // As with image bounds, the window is accepted only as a complete set of four integers.
  if (in.find_dimension(kOfxImageEffectPropRenderWindow) == 4) {
    a.render_window = {in.get_int(kOfxImageEffectPropRenderWindow, 0), in.get_int(kOfxImageEffectPropRenderWindow, 1),
                       in.get_int(kOfxImageEffectPropRenderWindow, 2), in.get_int(kOfxImageEffectPropRenderWindow, 3)};
  }
  a.field_to_render = in.find_string(kOfxImageEffectPropFieldToRender).value_or(kOfxImageFieldNone);
  a.sequential_render = in.find_int(kOfxImageEffectPropSequentialRenderStatus).value_or(0) != 0;
  a.interactive_render = in.find_int(kOfxImageEffectPropInteractiveRenderStatus).value_or(0) != 0;
  a.draft = in.find_int(kOfxImageEffectPropRenderQualityDraft).value_or(0) != 0;
  a.opencl_enabled = in.find_int(kOfxImageEffectPropOpenCLEnabled).value_or(0) != 0;
  // The queue is read only when the host has enabled OpenCL for this render, so a pointer supplied
  // without the flag is ignored. The CUDA stream and the Metal queue follow the same pattern.
  if (a.opencl_enabled) a.opencl_command_queue = in.find_pointer(kOfxImageEffectPropOpenCLCommandQueue).value_or(nullptr);
  a.cuda_enabled = in.find_int(kOfxImageEffectPropCudaEnabled).value_or(0) != 0;
  if (a.cuda_enabled) a.cuda_stream = in.find_pointer(kOfxImageEffectPropCudaStream).value_or(nullptr);
  a.metal_enabled = in.find_int(kOfxImageEffectPropMetalEnabled).value_or(0) != 0;
  if (a.metal_enabled) a.metal_command_queue = in.find_pointer(kOfxImageEffectPropMetalCommandQueue).value_or(nullptr);
  a.thumbnail = in.find_int(kOfxImageClipPropThumbnail).value_or(0) != 0;
  return a;
}

// ---- effect instance ----------------------------------------------------------------

ImageEffect::ImageEffect(OfxImageEffectHandle handle) : handle_(handle) {
  // Mirrors the descriptor's constructor, but on an instance handle: these properties and
  // parameters are the instance's own. find_param and the edit blocks depend on params_ being set
  // here.
  OfxPropertySetHandle props = nullptr;
  check(image_effect_suite().getPropertySet(handle, &props), "effect properties");
  props_ = PropertySet(props);
  check(image_effect_suite().getParamSet(handle, &params_), "effect parameters");
}

Context ImageEffect::context() const { return context_from_ofx(props_.get_string(kOfxImageEffectPropContext)); }
OfxPointD ImageEffect::project_size() const {
  // The size is required and its absence throws. The offset and the pixel aspect ratio below are
  // optional and default to no offset and square pixels.
  return {props_.get_double(kOfxImageEffectPropProjectSize, 0), props_.get_double(kOfxImageEffectPropProjectSize, 1)};
}
OfxPointD ImageEffect::project_offset() const {
  return {props_.find_double(kOfxImageEffectPropProjectOffset, 0).value_or(0),
          props_.find_double(kOfxImageEffectPropProjectOffset, 1).value_or(0)};
}
double ImageEffect::project_pixel_aspect_ratio() const {
  return props_.find_double(kOfxImageEffectPropProjectPixelAspectRatio).value_or(1.0);
}

// Returns false when the host does not know the name. props is assigned only on success, so
// callers use the two outputs only after a true result.
bool ImageEffect::find_param(const std::string& name, OfxParamHandle& param, PropertySet& props) const {
  OfxPropertySetHandle p = nullptr;
  if (parameter_suite().paramGetHandle(params_, name.c_str(), &param, &p) != kOfxStatOK || !param) return false;
  props = PropertySet(p);
  return true;
}

// Rebuilds on an instance the pair that define_str_choice_param declared for hosts without string
// choices. It returns null when the name was not declared that way, when the parameter is not an
// index choice, or when its companion string parameter is missing or of another type.
std::unique_ptr<StrChoiceParam> ImageEffect::fetch_index_choice(const std::string& name, OfxParamHandle param,
                                                                PropertySet props) const {
  // Only what describe declared as a string choice: other index choices may keep ids of their own.
  const auto declared = find_declared_choice_ids(name);
  if (!declared || props.get_string(kOfxParamPropType) != kOfxParamTypeChoice) return nullptr;
  OfxParamHandle id_param = nullptr;
  PropertySet id_props;
  if (!find_param(name + kChoiceIdSuffix, id_param, id_props) ||
      id_props.get_string(kOfxParamPropType) != kOfxParamTypeString)
    return nullptr;
  std::shared_ptr<ChoiceIds> options;
  bool first = false;
  {
    // The mutex guards the map and the creation of its entries. The shared pointer is copied out
    // under the lock, so the table stays valid for the choice that is built after the lock is
    // released.
    std::lock_guard lock(choices_mutex_);
    // Indexing inserts a null pointer for a new name, and that null marks the first fetch in this
    // effect. The table is then built from the declared ids, and later fetches of the same name
    // share it.
    auto& shared = choice_options_[name];
    if (!shared) {
      shared = std::make_shared<ChoiceIds>(*declared);
      first = true;
    }
    options = shared;
  }
  // Construction and show_id happen outside the lock, so neither of them holds up another thread
  // that is fetching a choice.
  auto choice = std::make_unique<StrChoiceParam>(
      name, param, props, std::make_unique<StringParam>(name + kChoiceIdSuffix, id_param, id_props), options);
  // A restored project brings the id; the index shows its option from the start.
  if (first) choice->show_id();
  return choice;
}

void ImageEffect::sync_choice_id(const std::string& name) {
  // Names that were not declared as string choices leave here, before the host is asked for
  // anything. For the others a temporary choice object is enough, since its option table is shared
  // through choice_options_.
  if (!find_declared_choice_ids(name)) return;
  OfxParamHandle param = nullptr;
  PropertySet props;
  if (!find_param(name, param, props)) return;
  if (auto choice = fetch_index_choice(name, param, props)) choice->take_index();
}

bool ImageEffect::param_exists(const std::string& name) const {
  OfxParamHandle param = nullptr;
  PropertySet props;
  return find_param(name, param, props);
}

// Returns null when the host has no clip of that name, for example one that was not defined for
// the current context, so callers must test the result.
std::unique_ptr<Clip> ImageEffect::fetch_clip(const std::string& name) const {
  OfxImageClipHandle clip = nullptr;
  OfxPropertySetHandle props = nullptr;
  if (image_effect_suite().clipGetHandle(handle_, name.c_str(), &clip, &props) != kOfxStatOK || !clip) return nullptr;
  return std::make_unique<Clip>(name, clip, PropertySet(props));
}

// Prefers version 2 of the message suite, then version 1, and does nothing when the host offers
// neither. The text is passed as an argument to "%s", so a percent sign in it, as in "50% done",
// is not read as a format. The host's reply is not passed on.
void ImageEffect::send_message(MessageType type, const std::string& id, const std::string& text) const {
  const auto& s = suites();
  if (s.message_v2)
    s.message_v2->message(handle_, to_ofx(type), id.c_str(), "%s", text.c_str());
  else if (s.message)
    s.message->message(handle_, to_ofx(type), id.c_str(), "%s", text.c_str());
}

void ImageEffect::set_persistent_message(MessageType type, const std::string& id, const std::string& text) const {
  const auto& s = suites();
  // Only version 2 can keep a message on display. Older hosts get a one-time message instead, and
  // for them clear_persistent_message has nothing to do.
  if (s.message_v2)
    s.message_v2->setPersistentMessage(handle_, to_ofx(type), id.c_str(), "%s", text.c_str());
  else
    send_message(type, id, text);
}

void ImageEffect::clear_persistent_message() const {
  if (suites().message_v2) suites().message_v2->clearPersistentMessage(handle_);
}

// Keeps one text per topic and shows them all as a single message; an empty text withdraws the
// topic. For example, ("a", "x") shows x, then ("b", "y") shows both on separate lines, ("a", "")
// leaves y, and ("b", "") clears the message.
void ImageEffect::report_problem(const std::string& topic, const std::string& text) const {
  // Held until the host has been told, so the message on display matches the last change even when
  // several threads report at once.
  std::lock_guard lock(problems_lock_);
  const auto found = problems_.find(topic);
  // Returns when nothing would change: withdrawing a topic that is not recorded, or repeating the
  // recorded text. This spares the host a message on every repeated report, and it guarantees that
  // found is valid for the erase below.
  if (text.empty() ? found == problems_.end() : found != problems_.end() && found->second == text) return;
  if (text.empty()) {
    problems_.erase(found);
  } else {
    problems_[topic] = text;
  }
  std::string shown;
  // The persistent message is replaced as a whole, so it is rebuilt from the remaining topics,
  // with a newline before each text but the first.
  for (const auto& [_, problem] : problems_) shown += (shown.empty() ? "" : "\n") + problem;
  if (shown.empty()) {
    clear_persistent_message();
  } else {
    set_persistent_message(MessageType::error, "lumivane.problems", shown);
  }
}

std::string ImageEffect::problem(const std::string& topic) const {
  std::lock_guard lock(problems_lock_);
  const auto found = problems_.find(topic);
  // Returns a copy, because a reference could change once the lock is released. An empty result
  // means no problem, as report_problem never stores an empty text.
  return found == problems_.end() ? std::string() : found->second;
}

void ImageEffect::begin_edit_block(const std::string& name) const {
  // Begin and end must be paired by the caller; parameter changes made between them form one
  // undoable step in the host.
  parameter_suite().paramEditBegin(params_, name.c_str());
}
void ImageEffect::end_edit_block() const { parameter_suite().paramEditEnd(params_); }
// Nonzero means the host wants the current work stopped, so long renders should poll this and
// return early.
bool ImageEffect::abort() const { return image_effect_suite().abort(handle_) != 0; }

}  // namespace lumivane::ofx::support
