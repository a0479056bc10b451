#include <lumivane/ofx_host/property_set.hpp>

namespace lumivane::ofx_host {

void PropertySet::set(const std::string& name, std::vector<Value> values) {
  Property& p = props_[name];
  if (!values.empty()) p.kind = static_cast<Kind>(values.front().index());
  p.values = std::move(values);
}

void PropertySet::declare(const std::string& name, Kind kind, std::vector<Value> values) {
  Property& p = props_[name];
  p.kind = kind;
  p.values = std::move(values);
}

int PropertySet::dimension(const std::string& name) const {
  auto it = props_.find(name);
  return it == props_.end() ? 0 : static_cast<int>(it->second.values.size());
}

namespace {

template <class T>
std::optional<T> typed(const std::map<std::string, PropertySet::Property>& props, const std::string& name, int index) {
  auto it = props.find(name);
  if (it == props.end() || index < 0 || index >= static_cast<int>(it->second.values.size())) return std::nullopt;
  if (const T* value = std::get_if<T>(&it->second.values[static_cast<std::size_t>(index)])) return *value;
  return std::nullopt;
}

}  // namespace

std::optional<int> PropertySet::get_int(const std::string& name, int index) const {
  return typed<int>(props_, name, index);
}
std::optional<double> PropertySet::get_double(const std::string& name, int index) const {
  return typed<double>(props_, name, index);
}
std::optional<std::string> PropertySet::get_string(const std::string& name, int index) const {
  return typed<std::string>(props_, name, index);
}
std::optional<void*> PropertySet::get_pointer(const std::string& name, int index) const {
  return typed<void*>(props_, name, index);
}
std::vector<std::string> PropertySet::get_strings(const std::string& name) const {
  std::vector<std::string> out;
  for (int i = 0; i < dimension(name); ++i) out.push_back(get_string(name, i).value_or(""));
  return out;
}

template <class T>
OfxStatus PropertySet::suite_set(const char* name, int index, T value) {
  if (!name || index < 0) return kOfxStatErrBadIndex;
  if (refusal_ != kOfxStatOK) return refusal_;
  const Value typed(std::move(value));
  const auto kind = static_cast<Kind>(typed.index());
  auto it = props_.find(name);
  if (it == props_.end()) {
    if (closed_) return kOfxStatErrUnknown;
    if (index != 0) return kOfxStatErrBadIndex;
    props_[name] = Property{{typed}, kind};
    return kOfxStatOK;
  }
  Property& p = it->second;
  if (p.kind && *p.kind != kind) return kOfxStatErrValue;
  p.kind = kind;
  auto& values = p.values;
  if (index > static_cast<int>(values.size())) return kOfxStatErrBadIndex;
  if (index == static_cast<int>(values.size()))
    values.push_back(typed);
  else
    values[static_cast<std::size_t>(index)] = typed;
  return kOfxStatOK;
}

template <class T>
OfxStatus PropertySet::suite_get(const char* name, int index, T& value) const {
  if (!name) return kOfxStatErrUnknown;
  auto it = props_.find(name);
  if (it == props_.end()) return kOfxStatErrUnknown;
  const auto& values = it->second.values;
  if (index < 0 || index >= static_cast<int>(values.size())) return kOfxStatErrBadIndex;
  const T* typed_value = std::get_if<T>(&values[static_cast<std::size_t>(index)]);
  if (!typed_value) return kOfxStatErrValue;
  value = *typed_value;
  return kOfxStatOK;
}

OfxStatus PropertySet::suite_reset(const char* name) {
  if (refusal_ != kOfxStatOK) return refusal_;
  auto it = props_.find(name ? name : "");
  if (it == props_.end()) return kOfxStatErrUnknown;
  it->second.values.clear();
  return kOfxStatOK;
}

namespace {

PropertySet* set_of(OfxPropertySetHandle h) { return PropertySet::from(h); }

OfxStatus set_pointer(OfxPropertySetHandle h, const char* p, int i, void* v) {
  return h ? set_of(h)->suite_set<void*>(p, i, v) : kOfxStatErrBadHandle;
}
OfxStatus set_string(OfxPropertySetHandle h, const char* p, int i, const char* v) {
  return h ? set_of(h)->suite_set<std::string>(p, i, v ? v : "") : kOfxStatErrBadHandle;
}
OfxStatus set_double(OfxPropertySetHandle h, const char* p, int i, double v) {
  return h ? set_of(h)->suite_set<double>(p, i, v) : kOfxStatErrBadHandle;
}
OfxStatus set_int(OfxPropertySetHandle h, const char* p, int i, int v) {
  return h ? set_of(h)->suite_set<int>(p, i, v) : kOfxStatErrBadHandle;
}

template <class T, class In>
OfxStatus set_n(OfxPropertySetHandle h, const char* p, int count, In values) {
  if (!h) return kOfxStatErrBadHandle;
  for (int i = 0; i < count; ++i) {
    T v;
    if constexpr (std::is_same_v<T, std::string>)
      v = values[i] ? values[i] : "";
    else
      v = values[i];
    if (OfxStatus s = set_of(h)->suite_set<T>(p, i, v); s != kOfxStatOK) return s;
  }
  return kOfxStatOK;
}

OfxStatus set_pointer_n(OfxPropertySetHandle h, const char* p, int n, void* const* v) { return set_n<void*>(h, p, n, v); }
OfxStatus set_string_n(OfxPropertySetHandle h, const char* p, int n, const char* const* v) {
  return set_n<std::string>(h, p, n, v);
}
OfxStatus set_double_n(OfxPropertySetHandle h, const char* p, int n, const double* v) { return set_n<double>(h, p, n, v); }
OfxStatus set_int_n(OfxPropertySetHandle h, const char* p, int n, const int* v) { return set_n<int>(h, p, n, v); }

OfxStatus get_pointer(OfxPropertySetHandle h, const char* p, int i, void** v) {
  return h && v ? set_of(h)->suite_get<void*>(p, i, *v) : kOfxStatErrBadHandle;
}
OfxStatus get_double(OfxPropertySetHandle h, const char* p, int i, double* v) {
  return h && v ? set_of(h)->suite_get<double>(p, i, *v) : kOfxStatErrBadHandle;
}
OfxStatus get_int(OfxPropertySetHandle h, const char* p, int i, int* v) {
  return h && v ? set_of(h)->suite_get<int>(p, i, *v) : kOfxStatErrBadHandle;
}
// Strings are handed out as pointers into the host's storage; they stay valid
// until the property is next written.
OfxStatus get_string(OfxPropertySetHandle h, const char* p, int i, char** v) {
  if (!h || !v) return kOfxStatErrBadHandle;
  const auto& props = set_of(h)->all();
  auto it = props.find(p ? p : "");
  if (it == props.end()) return kOfxStatErrUnknown;
  if (i < 0 || i >= static_cast<int>(it->second.values.size())) return kOfxStatErrBadIndex;
  const auto* text = std::get_if<std::string>(&it->second.values[static_cast<std::size_t>(i)]);
  if (!text) return kOfxStatErrValue;
  *v = const_cast<char*>(text->c_str());
  return kOfxStatOK;
}

template <class Get, class T>
OfxStatus get_n(Get get, OfxPropertySetHandle h, const char* p, int count, T* values) {
  for (int i = 0; i < count; ++i)
    if (OfxStatus s = get(h, p, i, &values[i]); s != kOfxStatOK) return s;
  return kOfxStatOK;
}

OfxStatus get_pointer_n(OfxPropertySetHandle h, const char* p, int n, void** v) { return get_n(get_pointer, h, p, n, v); }
OfxStatus get_string_n(OfxPropertySetHandle h, const char* p, int n, char** v) { return get_n(get_string, h, p, n, v); }
OfxStatus get_double_n(OfxPropertySetHandle h, const char* p, int n, double* v) { return get_n(get_double, h, p, n, v); }
OfxStatus get_int_n(OfxPropertySetHandle h, const char* p, int n, int* v) { return get_n(get_int, h, p, n, v); }

OfxStatus reset(OfxPropertySetHandle h, const char* p) { return h ? set_of(h)->suite_reset(p) : kOfxStatErrBadHandle; }

OfxStatus get_dimension(OfxPropertySetHandle h, const char* p, int* count) {
  if (!h || !count) return kOfxStatErrBadHandle;
  if (!set_of(h)->has(p ? p : "")) return kOfxStatErrUnknown;
  *count = set_of(h)->dimension(p);
  return kOfxStatOK;
}

const OfxPropertySuiteV1 suite{set_pointer,   set_string,   set_double,   set_int,      set_pointer_n, set_string_n,
                               set_double_n,  set_int_n,    get_pointer,  get_string,   get_double,    get_int,
                               get_pointer_n, get_string_n, get_double_n, get_int_n,    reset,         get_dimension};

}  // namespace

const OfxPropertySuiteV1* property_suite() { return &suite; }

}  // namespace lumivane::ofx_host
