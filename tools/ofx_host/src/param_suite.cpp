// The parameter suite: values are read and written through C varargs whose
// types follow the parameter's type.
#include "schema.hpp"
#include "suites.hpp"

#include <lumivane/ofx_host/host.hpp>

#include <cstdarg>
#include <cstring>
#include <string_view>

namespace lumivane::ofx_host {

void notify_plugin_edit(Param& param);

namespace {

using Kind = PropertySet::Kind;

OfxStatus read_value(Param* p, va_list args) {
  const auto shape = schema::value_shape(p->type);
  if (!shape) return kOfxStatErrUnsupported;
  const schema::ValueShape s = *shape;
  for (int i = 0; i < s.count; ++i) {
    const double v = i < static_cast<int>(p->numbers.size()) ? p->numbers[static_cast<std::size_t>(i)] : 0.0;
    if (s.kind == Kind::integer)
      *va_arg(args, int*) = static_cast<int>(v);
    else if (s.kind == Kind::real)
      *va_arg(args, double*) = v;
    else
      *va_arg(args, char**) = const_cast<char*>(p->text.c_str());
  }
  return kOfxStatOK;
}

OfxStatus write_value(Param* p, va_list args) {
  const auto shape = schema::value_shape(p->type);
  if (!shape) return kOfxStatErrUnsupported;
  const schema::ValueShape s = *shape;
  if (s.kind == Kind::text) {
    const char* v = va_arg(args, const char*);
    p->text = v ? v : "";
  } else {
    p->numbers.resize(static_cast<std::size_t>(s.count));
    for (int i = 0; i < s.count; ++i)
      p->numbers[static_cast<std::size_t>(i)] =
          s.kind == Kind::integer ? static_cast<double>(va_arg(args, int)) : va_arg(args, double);
  }
  return kOfxStatOK;
}

OfxStatus param_define(OfxParamSetHandle set, const char* type, const char* name, OfxPropertySetHandle* props) {
  if (!set || !type || !name) return kOfxStatErrBadHandle;
  ParamSet* s = ParamSet::from(set);
  const Host* host = s->owner && s->owner->host ? s->owner->host : current_host();
  const bool strict = host && host->options().strict;
  // A host without the string-valued choice does not know its type.
  if (host && !host->options().string_choice && std::string_view(type) == kOfxParamTypeStrChoice)
    return kOfxStatErrUnknown;
  if (s->find(name)) return kOfxStatErrExists;
  auto p = std::make_unique<Param>(s, name, type);
  schema::param_descriptor(p->props, type, name);
  if (strict) p->props.close();
  if (props) *props = p->props.handle();
  s->params.push_back(std::move(p));
  return kOfxStatOK;
}

OfxStatus param_get_handle(OfxParamSetHandle set, const char* name, OfxParamHandle* param, OfxPropertySetHandle* props) {
  if (!set || !name) return kOfxStatErrBadHandle;
  Param* p = ParamSet::from(set)->find(name);
  if (!p) return kOfxStatErrUnknown;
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

OfxStatus get_value(OfxParamHandle param, ...) {
  if (!param) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, param);
  const OfxStatus s = read_value(Param::from(param), args);
  va_end(args);
  return s;
}

// Parameters are not animated in this host: every time has the one value.
OfxStatus get_value_at_time(OfxParamHandle param, OfxTime time, ...) {
  if (!param) return kOfxStatErrBadHandle;
  va_list values;
  va_start(values, time);
  const OfxStatus s = read_value(Param::from(param), values);
  va_end(values);
  return s;
}

OfxStatus get_derivative(OfxParamHandle param, OfxTime time, ...) {
  if (!param) return kOfxStatErrBadHandle;
  Param zero(*Param::from(param));
  std::fill(zero.numbers.begin(), zero.numbers.end(), 0.0);
  va_list values;
  va_start(values, time);
  const OfxStatus s = read_value(&zero, values);
  va_end(values);
  return s;
}

OfxStatus get_integral(OfxParamHandle param, OfxTime time1, OfxTime time2, ...) {
  if (!param) return kOfxStatErrBadHandle;
  Param scaled(*Param::from(param));
  for (double& v : scaled.numbers) v *= (time2 - time1);
  va_list values;
  va_start(values, time2);
  const OfxStatus s = read_value(&scaled, values);
  va_end(values);
  return s;
}

OfxStatus set_value(OfxParamHandle param, ...) {
  if (!param) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, param);
  const OfxStatus s = write_value(Param::from(param), args);
  va_end(args);
  if (s == kOfxStatOK) notify_plugin_edit(*Param::from(param));
  return s;
}

OfxStatus set_value_at_time(OfxParamHandle param, OfxTime time, ...) {
  if (!param) return kOfxStatErrBadHandle;
  va_list values;
  va_start(values, time);
  const OfxStatus s = write_value(Param::from(param), values);
  va_end(values);
  if (s == kOfxStatOK) notify_plugin_edit(*Param::from(param));
  return s;
}

// A strict host refuses key operations on a parameter that cannot hold keys: one declared not to
// animate, or of a type this host does not animate.
bool refuses_keys(const Param& p) {
  const Effect* effect = p.owner ? p.owner->owner : nullptr;
  const Host* host = effect && effect->host ? effect->host : current_host();
  if (!host || !host->options().strict) return false;
  return !schema::type_animates(p.type) || p.props.get_int(kOfxParamPropAnimates).value_or(1) == 0;
}

OfxStatus num_keys(OfxParamHandle param, unsigned int* n) {
  if (!param || !n) return kOfxStatErrBadHandle;
  if (refuses_keys(*Param::from(param))) return kOfxStatErrMissingHostFeature;
  *n = 0;
  return kOfxStatOK;
}
OfxStatus key_time(OfxParamHandle, unsigned int, OfxTime*) { return kOfxStatErrBadIndex; }
OfxStatus key_index(OfxParamHandle, OfxTime, int, int*) { return kOfxStatFailed; }
OfxStatus delete_key(OfxParamHandle, OfxTime) { return kOfxStatErrBadIndex; }
OfxStatus delete_all_keys(OfxParamHandle param) {
  if (!param) return kOfxStatErrBadHandle;
  return refuses_keys(*Param::from(param)) ? kOfxStatErrMissingHostFeature : kOfxStatOK;
}

OfxStatus copy(OfxParamHandle to, OfxParamHandle from, OfxTime, const OfxRangeD*) {
  if (!to || !from) return kOfxStatErrBadHandle;
  Param* t = Param::from(to);
  const Param* f = Param::from(from);
  if (t->type != f->type) return kOfxStatErrValue;
  t->numbers = f->numbers;
  t->text = f->text;
  return kOfxStatOK;
}

OfxStatus edit_begin(OfxParamSetHandle set, const char* name) {
  if (!set) return kOfxStatErrBadHandle;
  ParamSet::from(set)->open_edit_blocks.push_back(name ? name : "");
  return kOfxStatOK;
}

OfxStatus edit_end(OfxParamSetHandle set) {
  if (!set) return kOfxStatErrBadHandle;
  auto& blocks = ParamSet::from(set)->open_edit_blocks;
  if (blocks.empty()) return kOfxStatFailed;
  blocks.pop_back();
  return kOfxStatOK;
}

const OfxParameterSuiteV1 suite{param_define, param_get_handle, param_set_props, param_props,      get_value,
                                get_value_at_time, get_derivative, get_integral,   set_value,        set_value_at_time,
                                num_keys,     key_time,         key_index,       delete_key,       delete_all_keys,
                                copy,         edit_begin,       edit_end};

}  // namespace

const OfxParameterSuiteV1* parameter_suite() { return &suite; }

}  // namespace lumivane::ofx_host
