#include <lumivane/ofx/contexts/param_edits.hpp>

#include <lumivane/ofx/support/host.hpp>

namespace lumivane::ofx {

void delete_all_keys(support::Param& param) {
  support::check(support::parameter_suite().paramDeleteAllKeys(param.handle()), param.name());
}

void set_hint(support::Param& param, const std::string& hint) { param.props().set_string(kOfxParamPropHint, hint); }

void set_default(support::BooleanParam& param, bool value) { param.props().set_int(kOfxParamPropDefault, value); }
void set_default(support::IntParam& param, int value) { param.props().set_int(kOfxParamPropDefault, value); }
void set_default(support::DoubleParam& param, double value) { param.props().set_double(kOfxParamPropDefault, value); }
void set_default(support::ChoiceParam& param, int index) { param.props().set_int(kOfxParamPropDefault, index); }
void set_default(support::StrChoiceParam& param, const std::string& enumeration) {
  param.props().set_string(kOfxParamPropDefault, enumeration);
}

void clear_options(support::StrChoiceParam& param) {
  param.props().reset(kOfxParamPropChoiceEnum);
  param.props().reset(kOfxParamPropChoiceOption);
}

void append_option(support::StrChoiceParam& param, const std::string& enumeration, const std::string& label) {
  const int index = param.props().find_dimension(kOfxParamPropChoiceEnum);
  param.props().set_string(kOfxParamPropChoiceEnum, enumeration, index);
  param.props().set_string(kOfxParamPropChoiceOption, label, index);
}

}  // namespace lumivane::ofx
