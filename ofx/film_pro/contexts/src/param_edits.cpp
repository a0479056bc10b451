#include <lumivane/ofx/contexts/param_edits.hpp>

#include <lumivane/ofx/support/host.hpp>

namespace lumivane::ofx {

void delete_all_keys(support::Param& param) {
  const OfxStatus status = support::parameter_suite().paramDeleteAllKeys(param.handle());
  if (status == kOfxStatOK) return;
  // A parameter that does not animate has no keys to delete. Hosts say so with
  // kOfxStatErrMissingHostFeature, also for a type they cannot animate whatever its declaration.
  const bool animates = param.props().find_int(kOfxParamPropAnimates).value_or(1) != 0;
  if (!animates || status == kOfxStatErrMissingHostFeature) return;
  support::check(status, param.name());
}

// A host may refuse these at run time; the parameter then keeps what it was described with.
void set_hint(support::Param& param, const std::string& hint) { param.props().try_set_string(kOfxParamPropHint, hint); }

void set_default(support::BooleanParam& param, bool value) { param.props().try_set_bool(kOfxParamPropDefault, value); }
void set_default(support::IntParam& param, int value) { param.props().try_set_int(kOfxParamPropDefault, value); }
void set_default(support::DoubleParam& param, double value) {
  param.props().try_set_double(kOfxParamPropDefault, value);
}
void set_default(support::ChoiceParam& param, int index) { param.props().try_set_int(kOfxParamPropDefault, index); }
void set_default(support::StrChoiceParam& param, const std::string& enumeration) { param.set_default(enumeration); }

void clear_options(support::StrChoiceParam& param) { param.clear_options(); }

void append_option(support::StrChoiceParam& param, const std::string& enumeration, const std::string& label) {
  param.append_option(enumeration, label);
}

}  // namespace lumivane::ofx
