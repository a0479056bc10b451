/*
 * Implements the OFX property, parameter, image effect and message suites on plain C++ objects, so
 * the support layer calls through C function tables as it would under a host. A handle is the
 * address of its object, and the suite functions cast it back and work on the same maps and
 * vectors that tests read and write directly; an object must therefore stay at its address while
 * handles to it are in use. install_fake_host registers the host, whose fetch_suite hands out the
 * tables. Parameters are defined on a descriptor first, and make_instance then copies them with
 * their default values.
 */
#include "fake_host.hpp"

#include <lumivane/ofx/support/host.hpp>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace lumivane::ofx::testing {

// ---- property sets ------------------------------------------------------------------

int FakePropertySet::dimension(const std::string& name) const {
  // A missing property and one without values both give 0; has() tells them apart.
  auto it = values.find(name);
  return it == values.end() ? 0 : static_cast<int>(it->second.size());
}
int FakePropertySet::get_int(const std::string& name, int index) const {
  return std::get<int>(values.at(name).at(index));
}
double FakePropertySet::get_double(const std::string& name, int index) const {
  return std::get<double>(values.at(name).at(index));
}
std::string FakePropertySet::get_string(const std::string& name, int index) const {
  return std::get<std::string>(values.at(name).at(index));
}
std::vector<std::string> FakePropertySet::get_strings(const std::string& name) const {
  std::vector<std::string> out;
  // A missing property gives an empty list here instead of throwing, because its dimension is 0.
  for (int i = 0; i < dimension(name); ++i) out.push_back(get_string(name, i));
  return out;
}

// ---- parameter sets -------------------------------------------------------------------

FakeParam* FakeParamSet::find(const std::string& name) {
  for (auto& p : params)
    if (p->name == name) return p.get();
  return nullptr;
}
const FakeParam* FakeParamSet::find(const std::string& name) const {
  for (const auto& p : params)
    if (p->name == name) return p.get();
  return nullptr;
}
FakeParam& FakeParamSet::add(const std::string& type, const std::string& name) {
  auto param = std::make_unique<FakeParam>();
  param->name = name;
  param->type = type;
  // Type and name are stored twice: as fields for this host's own code, and as properties because
  // the plug-in side reads them through the property suite.
  param->props.values[kOfxParamPropType] = {type};
  param->props.values[kOfxPropName] = {name};
  // The vector holds pointers, so parameters keep their addresses, and with them their handles,
  // when it grows.
  params.push_back(std::move(param));
  return *params.back();
}
void FakeParamSet::remove(const std::string& name) {
  for (auto it = params.begin(); it != params.end(); ++it)
    if ((*it)->name == name) {
      // This destroys the parameter, so handles fetched earlier must be fetched again. The loop
      // has to end here, as erase invalidates the iterator.
      params.erase(it);
      return;
    }
}

namespace {

bool is_text_type(const std::string& type) { return type == kOfxParamTypeString || type == kOfxParamTypeStrChoice; }
bool is_double_type(const std::string& type) {
  return type == kOfxParamTypeDouble || type == kOfxParamTypeDouble2D || type == kOfxParamTypeRGB ||
         type == kOfxParamTypeRGBA;
}
// How many entries of numbers a type uses. 0 means no numeric value: groups, pages and push
// buttons have none, and text types keep theirs in text. Types not named here, such as booleans,
// integers and choices, count as one.
int component_count(const std::string& type) {
  if (type == kOfxParamTypeDouble2D) return 2;
  if (type == kOfxParamTypeRGB) return 3;
  if (type == kOfxParamTypeRGBA) return 4;
  if (type == kOfxParamTypeGroup || type == kOfxParamTypePage || type == kOfxParamTypePushButton) return 0;
  return is_text_type(type) ? 0 : 1;
}

// The value of the parameter's default property as numbers (or text).
void apply_default(FakeParam& p) {
  const int n = component_count(p.type);
  // Sized before the default is looked up, so components that the default does not cover stay 0.
  // An RGB parameter with the single default 0.5 ends up as 0.5, 0, 0.
  p.numbers.assign(n, 0.0);
  auto it = p.props.values.find(kOfxParamPropDefault);
  if (it == p.props.values.end()) return;
  if (is_text_type(p.type)) {
    if (!it->second.empty()) p.text = std::get<std::string>(it->second[0]);
    return;
  }
  for (int i = 0; i < n && i < static_cast<int>(it->second.size()); ++i) {
    const auto& v = it->second[i];
    // Numbers are held as doubles whatever the type, so an integer default of 1 becomes 1.0. A
    // default that is neither int nor double throws.
    p.numbers[i] = std::holds_alternative<int>(v) ? std::get<int>(v) : std::get<double>(v);
  }
}

// Keys take precedence over numbers. With keys 0 -> 1 and 10 -> 3, time 5 finds 10 as the later
// key and 0 as the earlier one, so t is 0.5 and a double reads 2, while an integer holds 1. Times
// before the first key give its value, and times from the last key on give the last value. Map
// keys are distinct, so the division never has a zero span.
double value_at(const FakeParam& p, double time) {
  if (p.keys.empty()) return p.numbers.at(0);
  auto after = p.keys.upper_bound(time);
  if (after == p.keys.begin()) return after->second;
  auto at = std::prev(after);
  if (after == p.keys.end() || !is_double_type(p.type)) return at->second;
  const double t = (time - at->first) / (after->first - at->first);
  return at->second + (after->second - at->second) * t;
}

// Writes the value at the time into the caller's variadic out-pointers.
OfxStatus get_value(FakeParam* p, double time, va_list ap) {
  if (!p) return kOfxStatErrBadHandle;
  // The caller receives a pointer into the parameter's own string, which stays good only until the
  // text changes or the parameter is removed.
  if (is_text_type(p->type)) {
    *va_arg(ap, char**) = const_cast<char*>(p->text.c_str());
    return kOfxStatOK;
  }
  const int n = component_count(p->type);
  if (n == 0) return kOfxStatErrUnsupported;
  if (is_double_type(p->type)) {
    // Keyframes apply to one-component parameters only; the others read numbers whatever the time.
    // Each pass takes the next out-pointer, so the caller must pass one per component, in order.
    for (int i = 0; i < n; ++i) *va_arg(ap, double*) = n == 1 ? value_at(*p, time) : p->numbers.at(i);
  } else {
    *va_arg(ap, int*) = static_cast<int>(value_at(*p, time));
  }
  return kOfxStatOK;
}

OfxStatus set_value(FakeParam* p, va_list ap) {
  if (!p) return kOfxStatErrBadHandle;
  // Counted before the type is examined, so an attempt on a group or push button, which is refused
  // below, counts too.
  ++p->set_count;
  // Keys would hide the new value from value_at, so a set value replaces them and then holds at
  // all times.
  p->keys.clear();
  if (is_text_type(p->type)) {
    p->text = va_arg(ap, const char*);
    return kOfxStatOK;
  }
  const int n = component_count(p->type);
  if (n == 0) return kOfxStatErrUnsupported;
  // The argument type has to match what the caller passed: double for the double types, int for
  // the rest. numbers already has n entries on an instance, because apply_default sized it.
  for (int i = 0; i < n; ++i) p->numbers[i] = is_double_type(p->type) ? va_arg(ap, double) : va_arg(ap, int);
  return kOfxStatOK;
}

// ---- property suite -------------------------------------------------------------------

template <class T>
OfxStatus prop_set(OfxPropertySetHandle h, const char* name, int index, T value) {
  if (!h) return kOfxStatErrBadHandle;
  if (index < 0) return kOfxStatErrBadIndex;
  auto& v = FakePropertySet::from(h)->values[name];
  // Writing past the end fills the gap with zero values of the same type: index 2 of a new int
  // property set to 7 gives 0, 0, 7.
  if (static_cast<int>(v.size()) <= index) v.resize(index + 1, T{});
  v[index] = value;
  return kOfxStatOK;
}

template <class T, class Out>
OfxStatus prop_get(OfxPropertySetHandle h, const char* name, int index, Out* out) {
  if (!h) return kOfxStatErrBadHandle;
  auto* set = FakePropertySet::from(h);
  auto it = set->values.find(name);
  if (it == set->values.end()) return kOfxStatErrUnknown;
  if (index < 0 || index >= static_cast<int>(it->second.size())) return kOfxStatErrBadIndex;
  auto* value = std::get_if<T>(&it->second[index]);
  if (!value) return kOfxStatErrValue;
  // Strings are handed out as a pointer into the stored value, which holds until that property is
  // changed.
  if constexpr (std::is_same_v<T, std::string>)
    *out = const_cast<char*>(value->c_str());
  else
    *out = *value;
  return kOfxStatOK;
}

template <class T, class In>
OfxStatus prop_set_n(OfxPropertySetHandle h, const char* name, int count, const In* values) {
  if (!h) return kOfxStatErrBadHandle;
  auto& v = FakePropertySet::from(h)->values[name];
  // The new values replace the whole property, so setting two values over three leaves a dimension
  // of 2.
  v.clear();
  // The conversion to T picks the variant alternative, so a C string is stored as std::string.
  for (int i = 0; i < count; ++i) v.emplace_back(T(values[i]));
  return kOfxStatOK;
}

template <class T, class Out>
OfxStatus prop_get_n(OfxPropertySetHandle h, const char* name, int count, Out* out) {
  for (int i = 0; i < count; ++i)
    if (OfxStatus s = prop_get<T>(h, name, i, out + i); s != kOfxStatOK) return s;
  return kOfxStatOK;
}

// The initializers are matched to the suite's function pointers by position, so their order must
// follow OfxPropertySuiteV1: single setters, array setters, single getters, array getters, reset,
// dimension. The lambdas capture nothing, which is what lets them convert to C function pointers.
const OfxPropertySuiteV1 property_suite = {
    [](OfxPropertySetHandle h, const char* n, int i, void* v) { return prop_set<void*>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, const char* v) {
      // std::string cannot be built from a null pointer, so null is stored as an empty string.
      return prop_set<std::string>(h, n, i, std::string(v ? v : ""));
    },
    [](OfxPropertySetHandle h, const char* n, int i, double v) { return prop_set<double>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, int v) { return prop_set<int>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int c, void* const* v) { return prop_set_n<void*>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, const char* const* v) {
      return prop_set_n<std::string>(h, n, c, v);
    },
    [](OfxPropertySetHandle h, const char* n, int c, const double* v) { return prop_set_n<double>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, const int* v) { return prop_set_n<int>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int i, void** v) { return prop_get<void*>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, char** v) { return prop_get<std::string>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, double* v) { return prop_get<double>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int i, int* v) { return prop_get<int>(h, n, i, v); },
    [](OfxPropertySetHandle h, const char* n, int c, void** v) { return prop_get_n<void*>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, char** v) { return prop_get_n<std::string>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, double* v) { return prop_get_n<double>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, int* v) { return prop_get_n<int>(h, n, c, v); },
    [](OfxPropertySetHandle h, const char* n) -> OfxStatus {
      if (!h) return kOfxStatErrBadHandle;
      // The name stays in the map with no values, so after a reset the property still exists and
      // reports dimension 0.
      FakePropertySet::from(h)->values[n].clear();
      return kOfxStatOK;
    },
    [](OfxPropertySetHandle h, const char* n, int* count) -> OfxStatus {
      if (!h) return kOfxStatErrBadHandle;
      auto* set = FakePropertySet::from(h);
      // Separates a property that was never set, which is an error, from one that was reset, which
      // has 0 values.
      if (!set->has(n)) return kOfxStatErrUnknown;
      *count = set->dimension(n);
      return kOfxStatOK;
    },
};

// ---- parameter suite ------------------------------------------------------------------

OfxStatus param_get_value(OfxParamHandle h, ...) {
  va_list ap;
  va_start(ap, h);
  // Variadic arguments cannot be passed on directly, so they travel as a va_list. Time 0 is the
  // host's current time.
  const OfxStatus s = get_value(FakeParam::from(h), 0.0, ap);
  va_end(ap);
  return s;
}
OfxStatus param_get_value_at_time(OfxParamHandle h, OfxTime time, ...) {
  va_list ap;
  va_start(ap, time);
  const OfxStatus s = get_value(FakeParam::from(h), time, ap);
  va_end(ap);
  return s;
}
OfxStatus param_set_value(OfxParamHandle h, ...) {
  va_list ap;
  va_start(ap, h);
  const OfxStatus s = set_value(FakeParam::from(h), ap);
  va_end(ap);
  return s;
}
// Fills both the derivative slot and the set-at-time slot, so the plug-in side cannot create
// keyframes through this host.
OfxStatus param_unsupported(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus param_integral_unsupported(OfxParamHandle, OfxTime, OfxTime, ...) { return kOfxStatErrUnsupported; }

// Matched by position to OfxParameterSuiteV1, like the property suite. Edit blocks are accepted
// and have no effect, and the key functions other than deleting all keys are refused.
const OfxParameterSuiteV1 parameter_suite = {
    [](OfxParamSetHandle set, const char* type, const char* name, OfxPropertySetHandle* props) -> OfxStatus {
      auto* params = FakeParamSet::from(set);
      if (!params) return kOfxStatErrBadHandle;
      // A second definition under the same name is refused and leaves the first as it was.
      if (params->find(name)) return kOfxStatErrExists;
      auto& p = params->add(type, name);
      if (props) *props = p.props.handle();
      return kOfxStatOK;
    },
    [](OfxParamSetHandle set, const char* name, OfxParamHandle* param, OfxPropertySetHandle* props) -> OfxStatus {
      auto* params = FakeParamSet::from(set);
      if (!params) return kOfxStatErrBadHandle;
      FakeParam* p = params->find(name);
      if (!p) return kOfxStatErrUnknown;
      *param = p->handle();
      if (props) *props = p->props.handle();
      return kOfxStatOK;
    },
    [](OfxParamSetHandle set, OfxPropertySetHandle* props) -> OfxStatus {
      *props = FakeParamSet::from(set)->props.handle();
      return kOfxStatOK;
    },
    [](OfxParamHandle param, OfxPropertySetHandle* props) -> OfxStatus {
      *props = FakeParam::from(param)->props.handle();
      return kOfxStatOK;
    },
    param_get_value,
    param_get_value_at_time,
    param_unsupported,
    param_integral_unsupported,
    param_set_value,
    param_unsupported,
    [](OfxParamHandle, unsigned int*) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxParamHandle, unsigned int, OfxTime*) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxParamHandle, OfxTime, int, int*) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxParamHandle, OfxTime) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxParamHandle h) -> OfxStatus {
      FakeParam* p = FakeParam::from(h);
      // Counted even when there are no keys. Afterwards the value comes from numbers again, not
      // from the key last in effect.
      ++p->delete_keys_count;
      p->keys.clear();
      return kOfxStatOK;
    },
    [](OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxParamSetHandle, const char*) -> OfxStatus { return kOfxStatOK; },
    [](OfxParamSetHandle) -> OfxStatus { return kOfxStatOK; },
};

// ---- image effect suite (the parts an effect's construction reaches) -----------------------

OfxImageEffectSuiteV1 make_image_effect_suite() {
  // Value-initialized, so the entries not assigned below are null pointers and must not be called.
  OfxImageEffectSuiteV1 s{};
  s.getPropertySet = [](OfxImageEffectHandle effect, OfxPropertySetHandle* props) -> OfxStatus {
    if (!effect) return kOfxStatErrBadHandle;
    *props = FakeEffect::from(effect)->props.handle();
    return kOfxStatOK;
  };
  s.getParamSet = [](OfxImageEffectHandle effect, OfxParamSetHandle* params) -> OfxStatus {
    if (!effect) return kOfxStatErrBadHandle;
    *params = FakeEffect::from(effect)->params.handle();
    return kOfxStatOK;
  };
  s.clipDefine = [](OfxImageEffectHandle, const char*, OfxPropertySetHandle*) -> OfxStatus {
    return kOfxStatErrUnsupported;
  };
  s.clipGetHandle = [](OfxImageEffectHandle, const char*, OfxImageClipHandle*, OfxPropertySetHandle*) -> OfxStatus {
    return kOfxStatErrUnknown;
  };
  // 0 tells the plug-in to carry on.
  s.abort = [](OfxImageEffectHandle) { return 0; };
  return s;
}
const OfxImageEffectSuiteV1 image_effect_suite = make_image_effect_suite();

// ---- message suite -------------------------------------------------------------------

OfxStatus record_message(void* handle, const char* type, const char* id, const char* format, va_list ap) {
  char text[4096];
  // Text beyond 4095 characters is cut off; the last byte is for the terminator.
  std::vsnprintf(text, sizeof text, format, ap);
  FakeEffect::from(handle)->messages.push_back({type ? type : "", id ? id : "", text});
  return kOfxStatOK;
}
OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const OfxStatus s = record_message(handle, type, id, format, ap);
  va_end(ap);
  return s;
}

// Replaces the previous persistent message and keeps only the text, dropping type and id. The
// messages list is not touched.
OfxStatus persistent_message(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char text[4096];
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  FakeEffect::from(handle)->persistent = text;
  return kOfxStatOK;
}
OfxStatus clear_persistent_message(void* handle) {
  FakeEffect::from(handle)->persistent.clear();
  return kOfxStatOK;
}

const OfxMessageSuiteV1 message_suite_v1 = {message};
const OfxMessageSuiteV2 message_suite_v2 = {message, persistent_message, clear_persistent_message};

// Lives as long as the program, since the host struct keeps a handle to it.
FakePropertySet host_props;

const void* fetch_suite(OfxPropertySetHandle, const char* name, int version) {
  // Name and version must both match: version 2 exists for the message suite only, and any other
  // request gets null.
  const std::string n = name;
  if (n == kOfxPropertySuite && version == 1) return &property_suite;
  if (n == kOfxParameterSuite && version == 1) return &parameter_suite;
  if (n == kOfxImageEffectSuite && version == 1) return &image_effect_suite;
  if (n == kOfxMessageSuite && version == 1) return &message_suite_v1;
  if (n == kOfxMessageSuite && version == 2) return &message_suite_v2;
  return nullptr;
}

// The property set handle stays null until install_fake_host fills it in.
OfxHost host = {nullptr, fetch_suite};

}  // namespace

// ---- effects ----------------------------------------------------------------------------

FakeEffect::FakeEffect() = default;

std::unique_ptr<FakeEffect> FakeEffect::instance_of(const FakeEffect& descriptor) {
  auto instance = std::make_unique<FakeEffect>();
  instance->props = descriptor.props;
  for (const auto& d : descriptor.params.params) {
    auto& p = instance->params.add(d->type, d->name);
    // The properties must be in place before apply_default, which reads the default from them.
    // They are copies, so later changes to the descriptor do not reach the instance.
    p.props = d->props;
    apply_default(p);
  }
  return instance;
}

FakeParam& FakeEffect::param(const std::string& name) {
  FakeParam* p = params.find(name);
  // Throws so that a misspelt name in a test fails at once.
  if (!p) throw std::out_of_range("no parameter " + name);
  return *p;
}

std::vector<std::string> FakeEffect::param_names() const {
  std::vector<std::string> names;
  for (const auto& p : params.params) names.push_back(p->name);
  return names;
}

void FakeEffect::set_bool(const std::string& name, bool value) { param(name).numbers.at(0) = value ? 1 : 0; }
void FakeEffect::set_int(const std::string& name, int value) { param(name).numbers.at(0) = value; }
void FakeEffect::set_double(const std::string& name, double value) {
  auto& p = param(name);
  // value_at prefers keys over numbers, so leftover keys would hide the value written next.
  p.keys.clear();
  p.numbers.at(0) = value;
}
void FakeEffect::set_text(const std::string& name, const std::string& value) { param(name).text = value; }
void FakeEffect::set_keys(const std::string& name, std::map<double, double> keys) {
  // Replaces the whole set of keys and leaves numbers alone, so an empty map brings the unkeyed
  // value back.
  param(name).keys = std::move(keys);
}

void install_fake_host() {
  // Announces string-choice parameters as supported. Assigning the same value again changes
  // nothing, which lets each descriptor and instance maker below call this function.
  host_props.values[kOfxParamHostPropSupportsStrChoice] = {1};
  host.host = host_props.handle();
  support::set_host(&host);
}

std::unique_ptr<Described> make_descriptor() {
  install_fake_host();
  // On the heap because the descriptor made next keeps working through the address of the effect
  // member, which must not move when the result is handed on.
  auto d = std::make_unique<Described>();
  d->descriptor = std::make_unique<support::ImageEffectDescriptor>(d->effect.handle());
  d->page = std::make_unique<support::PageParamDescriptor>(d->descriptor->define_page_param("main_page"));
  return d;
}

Instance make_instance(const FakeEffect& descriptor) {
  install_fake_host();
  Instance i;
  // The fake has to exist before the support layer's effect is built on its handle. Moving the
  // Instance moves just the pointer, so that handle stays good.
  i.fake = FakeEffect::instance_of(descriptor);
  i.effect = std::make_unique<support::ImageEffect>(i.fake->handle());
  return i;
}

support::InstanceChangedArgs user_edit(double time) {
  support::InstanceChangedArgs a;
  a.reason = support::ChangeReason::user_edit;
  a.time = time;
  return a;
}
// Differs from user_edit in the reason alone, so a test can check whether a context treats its own
// changes differently from the user's.
support::InstanceChangedArgs plugin_edit(double time) {
  support::InstanceChangedArgs a;
  a.reason = support::ChangeReason::plugin_edit;
  a.time = time;
  return a;
}
support::RenderArguments render_at(double time) {
  support::RenderArguments a;
  a.time = time;
  return a;
}

}  // namespace lumivane::ofx::testing
