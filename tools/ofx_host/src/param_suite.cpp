// The parameter suite: values are read and written through C varargs whose
// types follow the parameter's type.
#include "schema.hpp"
#include "suites.hpp"

#include <lumivane/ofx_host/host.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace lumivane::ofx_host {

// The two setters call this after storing the new value, so whatever it triggers can already read
// that value.
void notify_plugin_edit(Param& param);

namespace {

using Kind = PropertySet::Kind;

// The text a read hands out stays the reading thread's until its next read: another thread may
// change the parameter meanwhile.
thread_local std::string t_text;

// Hands a value out through the caller's pointers, one for each component in order. The pointer
// types follow from the parameter's type, and varargs carry no type information, so a caller
// passing other pointers causes undefined behaviour.
OfxStatus read_value(const Param& p, const ParamValue& value, va_list args) {
  const auto shape = schema::value_shape(p.type);
  if (!shape) return kOfxStatErrUnsupported;
  const schema::ValueShape s = *shape;
  for (int i = 0; i < s.count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // A value with fewer numbers than its type calls for reads as 0 in the missing components, so
    // every output is written. Integers drop the fraction: 2.9 reads as 2.
    const double v = at < value.numbers.size() ? value.numbers[at] : 0.0;
    if (s.kind == Kind::integer) {
      *va_arg(args, int*) = static_cast<int>(v);
    } else if (s.kind == Kind::real) {
      *va_arg(args, double*) = v;
    } else {
      // The value passed in is often a temporary that dies when the getter returns, so the text
      // has to be copied before its address is given out.
      t_text = value.text;
      *va_arg(args, char**) = t_text.data();
    }
  }
  return kOfxStatOK;
}

// The counterpart of read_value: takes the components themselves from the varargs. Integers are
// stored as doubles, which hold every 32-bit int exactly.
lumivane::expected<ParamValue> written_value(const Param& p, va_list args) {
  const auto shape = schema::value_shape(p.type);
  if (!shape) return lumivane::make_unexpected(lumivane::kNotSupportedFormat, p.name + " holds no value");
  const schema::ValueShape s = *shape;
  ParamValue value;
  if (s.kind == Kind::text) {
    const char* v = va_arg(args, const char*);
    // A null text is stored as an empty one.
    value.text = v ? v : "";
  } else {
    value.numbers.resize(static_cast<std::size_t>(s.count));
    for (int i = 0; i < s.count; ++i)
      value.numbers[static_cast<std::size_t>(i)] =
          s.kind == Kind::integer ? static_cast<double>(va_arg(args, int)) : va_arg(args, double);
  }
  return value;
}

OfxStatus param_define(OfxParamSetHandle set, const char* type, const char* name, OfxPropertySetHandle* props) {
  if (!set || !type || !name) return kOfxStatErrBadHandle;
  ParamSet* s = ParamSet::from(set);
  // A set that does not yet lead to a host through its owner falls back to the current one, so the
  // host's options apply in both cases.
  const Host* host = s->owner && s->owner->host ? s->owner->host : current_host();
  const bool strict = host && host->options().strict;
  // A host without the string-valued choice does not know its type.
  if (host && !host->options().string_choice && std::string_view(type) == kOfxParamTypeStrChoice)
    return kOfxStatErrUnknown;
  // Names are unique within a set, since find is how param_get_handle looks parameters up.
  if (s->find(name)) return kOfxStatErrExists;
  auto p = std::make_unique<Param>(s, name, type);
  schema::param_descriptor(p->props, type, name);
  // Closing has to follow param_descriptor, which fills in the properties first.
  if (strict) p->props.close();
  if (props) *props = p->props.handle();
  // The set takes ownership here. The Param lives on the heap, so it stays at its address when the
  // list grows.
  s->params.push_back(std::move(p));
  return kOfxStatOK;
}

OfxStatus param_get_handle(OfxParamSetHandle set, const char* name, OfxParamHandle* param, OfxPropertySetHandle* props) {
  if (!set || !name) return kOfxStatErrBadHandle;
  Param* p = ParamSet::from(set)->find(name);
  if (!p) return kOfxStatErrUnknown;
  // Either output may be null when the caller wants only the other; an unknown name leaves both
  // untouched.
  if (param) *param = p->handle();
  if (props) *props = p->props.handle();
  return kOfxStatOK;
}

OfxStatus param_set_props(OfxParamSetHandle set, OfxPropertySetHandle* props) {
  if (!set || !props) return kOfxStatErrBadHandle;
  *props = ParamSet::from(set)->props.handle();
  return kOfxStatOK;
}

OfxStatus param_props(OfxParamHandle param, OfxPropertySetHandle* props) {
  if (!param || !props) return kOfxStatErrBadHandle;
  *props = Param::from(param)->props.handle();
  return kOfxStatOK;
}

// The host's current time, at which values without a time are read and written.
constexpr OfxTime kNow = 0.0;

// Shares read_value with the timed getters, which differ only in the value they pass. The va_list
// must start after the last named argument, so each getter opens and closes its own.
OfxStatus get_value(OfxParamHandle param, ...) {
  if (!param) return kOfxStatErrBadHandle;
  const Param& p = *Param::from(param);
  va_list args;
  va_start(args, param);
  const OfxStatus s = read_value(p, p.value_at(kNow), args);
  va_end(args);
  return s;
}

OfxStatus get_value_at_time(OfxParamHandle param, OfxTime time, ...) {
  if (!param) return kOfxStatErrBadHandle;
  const Param& p = *Param::from(param);
  va_list values;
  va_start(values, time);
  const OfxStatus s = read_value(p, p.value_at(time), values);
  va_end(values);
  return s;
}

// The derivative and the integral treat the value at `time` as holding at every time.
OfxStatus get_derivative(OfxParamHandle param, OfxTime time, ...) {
  if (!param) return kOfxStatErrBadHandle;
  const Param& p = *Param::from(param);
  // Starting from the real value keeps the right number of components; only the numbers are then
  // cleared.
  ParamValue zero = p.value_at(time);
  std::fill(zero.numbers.begin(), zero.numbers.end(), 0.0);
  va_list values;
  va_start(values, time);
  const OfxStatus s = read_value(p, zero, values);
  va_end(values);
  return s;
}

OfxStatus get_integral(OfxParamHandle param, OfxTime time1, OfxTime time2, ...) {
  if (!param) return kOfxStatErrBadHandle;
  const Param& p = *Param::from(param);
  ParamValue scaled = p.value_at(time1);
  // A constant's integral is its value times the span: 2 held from time 1 to 4 gives 6, and
  // swapped times give -6.
  for (double& v : scaled.numbers) v *= (time2 - time1);
  va_list values;
  va_start(values, time2);
  const OfxStatus s = read_value(p, scaled, values);
  va_end(values);
  return s;
}

OfxStatus set_value(OfxParamHandle param, ...) {
  if (!param) return kOfxStatErrBadHandle;
  Param& p = *Param::from(param);
  va_list args;
  va_start(args, param);
  auto value = written_value(p, args);
  va_end(args);
  // The arguments are closed before this test so that va_end runs on the failing path as well.
  if (!value) return kOfxStatErrUnsupported;
  p.set_value_at(kNow, std::move(*value));
  notify_plugin_edit(p);
  return kOfxStatOK;
}

// A parameter that animates takes a key at the time; any other its one value.
OfxStatus set_value_at_time(OfxParamHandle param, OfxTime time, ...) {
  if (!param) return kOfxStatErrBadHandle;
  Param& p = *Param::from(param);
  va_list values;
  va_start(values, time);
  auto value = written_value(p, values);
  va_end(values);
  if (!value) return kOfxStatErrUnsupported;
  if (p.animates())
    p.set_key(time, std::move(*value));
  else
    p.set_value_at(time, std::move(*value));
  notify_plugin_edit(p);
  return kOfxStatOK;
}

// A strict host refuses key operations on a parameter that cannot hold keys: one without a value,
// or one its effect declared not to animate.
bool refuses_keys(const Param& p) {
  // Follows parameter, set and effect up to the host, tolerating a gap at any step by using the
  // current host. Hosts that are not strict refuse nothing here.
  const Effect* effect = p.owner ? p.owner->owner : nullptr;
  const Host* host = effect && effect->host ? effect->host : current_host();
  return host && host->options().strict && !p.animates();
}

// Each key operation, refused where keys are and done on the keys under the set's lock otherwise.
template <class Operation>
OfxStatus on_keys(OfxParamHandle param, Operation operation) {
  if (!param) return kOfxStatErrBadHandle;
  Param& p = *Param::from(param);
  if (refuses_keys(p)) return kOfxStatErrMissingHostFeature;
  std::lock_guard lock(p.owner->values_lock);
  return operation(p);
}

OfxStatus num_keys(OfxParamHandle param, unsigned int* n) {
  if (!n) return kOfxStatErrBadHandle;
  return on_keys(param, [&](Param& p) {
    *n = static_cast<unsigned int>(p.keys.size());
    return kOfxStatOK;
  });
}

OfxStatus key_time(OfxParamHandle param, unsigned int nth, OfxTime* time) {
  if (!time) return kOfxStatErrBadHandle;
  return on_keys(param, [&](Param& p) {
    // Keys are numbered from 0 in order of time: with keys at 1, 5 and 9, nth = 2 gives 9.
    if (nth >= p.keys.size()) return kOfxStatErrBadIndex;
    *time = std::next(p.keys.begin(), nth)->first;
    return kOfxStatOK;
  });
}

// The key at `time` (direction 0), the last one before it (-1) or the first one after it (1).
OfxStatus key_index(OfxParamHandle param, OfxTime time, int direction, int* index) {
  if (!index) return kOfxStatErrBadHandle;
  return on_keys(param, [&](Param& p) {
    // end() stands for "not found" throughout. With keys at 0, 10 and 20 and time 10, direction 0
    // gives index 1, -1 gives 0 and 1 gives 2; from time 20, direction 1 fails.
    auto found = p.keys.end();
    if (direction == 0) {
      found = p.keys.find(time);
    } else if (direction < 0) {
      // lower_bound finds the first key at or after the time, so the one before it is strictly
      // earlier. If that first key is already the beginning, nothing lies before it.
      const auto after = p.keys.lower_bound(time);
      if (after != p.keys.begin()) found = std::prev(after);
    } else {
      found = p.keys.upper_bound(time);
    }
    if (found == p.keys.end()) return kOfxStatFailed;
    *index = static_cast<int>(std::distance(p.keys.begin(), found));
    return kOfxStatOK;
  });
}

OfxStatus delete_key(OfxParamHandle param, OfxTime time) {
  // The time has to equal the key's exactly; erase returns 0 otherwise, which becomes a bad index.
  return on_keys(param, [&](Param& p) { return p.keys.erase(time) == 1 ? kOfxStatOK : kOfxStatErrBadIndex; });
}

// Makes the same checks as on_keys but leaves the removal to the parameter itself, passing it the
// host's current time.
OfxStatus delete_all_keys(OfxParamHandle param) {
  if (!param) return kOfxStatErrBadHandle;
  Param& p = *Param::from(param);
  if (refuses_keys(p)) return kOfxStatErrMissingHostFeature;
  p.delete_keys(kNow);
  return kOfxStatOK;
}

OfxStatus copy(OfxParamHandle to, OfxParamHandle from, OfxTime, const OfxRangeD*) {
  if (!to || !from) return kOfxStatErrBadHandle;
  Param* t = Param::from(to);
  const Param* f = Param::from(from);
  // Equal types guarantee that the numbers, text and keys mean the same in both parameters.
  if (t->type != f->type) return kOfxStatErrValue;
  if (t == f) return kOfxStatOK;
  ParamValue value;
  std::map<double, ParamValue> keys;
  {
    // The source is copied under its lock, which is released before the destination's is taken.
    // The two may belong to the same set, whose lock would otherwise be taken twice, and two
    // opposite copies between sets cannot block each other.
    std::lock_guard lock(f->owner->values_lock);
    value = {f->numbers, f->text};
    keys = f->keys;
  }
  std::lock_guard lock(t->owner->values_lock);
  t->numbers = std::move(value.numbers);
  t->text = std::move(value.text);
  t->keys = std::move(keys);
  return kOfxStatOK;
}

OfxStatus edit_begin(OfxParamSetHandle set, const char* name) {
  if (!set) return kOfxStatErrBadHandle;
  // Blocks nest, so each begin adds an entry, even without a name, and each end removes the
  // latest.
  ParamSet::from(set)->open_edit_blocks.push_back(name ? name : "");
  return kOfxStatOK;
}

OfxStatus edit_end(OfxParamSetHandle set) {
  if (!set) return kOfxStatErrBadHandle;
  auto& blocks = ParamSet::from(set)->open_edit_blocks;
  // An end without a matching begin is refused, since popping an empty list would be undefined.
  if (blocks.empty()) return kOfxStatFailed;
  blocks.pop_back();
  return kOfxStatOK;
}

// The entries are matched by position to the OpenFX struct. Several share a signature, such as
// get_value and set_value, so swapping them would still compile.
const OfxParameterSuiteV1 suite{param_define, param_get_handle, param_set_props, param_props,      get_value,
                                get_value_at_time, get_derivative, get_integral,   set_value,        set_value_at_time,
                                num_keys,     key_time,         key_index,       delete_key,       delete_all_keys,
                                copy,         edit_begin,       edit_end};

}  // namespace

// The table has static storage, so the pointer stays valid for as long as an effect may keep it.
const OfxParameterSuiteV1* parameter_suite() { return &suite; }

}  // namespace lumivane::ofx_host
