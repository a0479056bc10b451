/*
 * Turns property sets into readable text for the plug-in and effect listings. Both public
 * functions read the stored properties through the same small helpers, so a value looks alike
 * wherever it appears. They change nothing and call no plug-in, which means the describe actions
 * must have run before there is much to show.
 */
#include <lumivane/ofx_host/describe.hpp>

#include <sstream>

namespace lumivane::ofx_host {
namespace {

// Tries the alternatives in the order of Value; what remains is a pointer. Pointers print as
// present or null rather than as addresses, so listings of two runs can be compared.
std::string value_text(const PropertySet::Value& v) {
  std::ostringstream out;
  if (const int* i = std::get_if<int>(&v))
    out << *i;
  else if (const double* d = std::get_if<double>(&v))
    out << *d;
  else if (const std::string* s = std::get_if<std::string>(&v))
    out << '"' << *s << '"';
  else
    out << (std::get<void*>(v) ? "<pointer>" : "null");
  return out.str();
}

// A property the set lacks gives "-", while one declared without values gives an empty text.
std::string values_text(const PropertySet& props, const std::string& name) {
  auto it = props.all().find(name);
  if (it == props.all().end()) return "-";
  std::string out;
  for (std::size_t i = 0; i < it->second.values.size(); ++i) out += (i ? ", " : "") + value_text(it->second.values[i]);
  return out;
}

std::string short_type(const std::string& type) {
  const std::string prefix = "OfxParamType";
  // The search is pinned to position 0, so "OfxParamTypeDouble2D" becomes "Double2D" and a type
  // without the prefix stays whole.
  return type.rfind(prefix, 0) == 0 ? type.substr(prefix.size()) : type;
}

}  // namespace

std::string list_plugin(const Plugin& plugin) {
  std::ostringstream out;
  out << plugin.identifier << " " << plugin.version_major << "." << plugin.version_minor;
  // The descriptor exists after a successful describe; before that the line ends with the version.
  if (plugin.descriptor) {
    const auto& p = plugin.descriptor->props;
    out << "  \"" << p.get_string(kOfxPropLabel).value_or("") << "\"  group \""
        << p.get_string(kOfxImageEffectPluginPropGrouping).value_or("") << "\"";
  }
  return out.str();
}

std::string describe_effect(const Plugin& plugin, const Effect& effect) {
  std::ostringstream out;
  out << "effect " << plugin.identifier << " " << plugin.version_major << "." << plugin.version_minor << "\n";
  // The properties come from a map and so print sorted by name, unlike clips and parameters.
  for (const auto& [name, prop] : effect.props.all()) out << "  " << name << " = " << values_text(effect.props, name) << "\n";
  out << "clips:\n";
  for (const auto& clip : effect.clips) {
    out << "  " << clip->name << "  components " << values_text(clip->props, kOfxImageEffectPropSupportedComponents)
        << "  mask " << values_text(clip->props, kOfxImageClipPropIsMask) << "  tiles "
        << values_text(clip->props, kOfxImageEffectPropSupportsTiles) << "  temporal "
        << values_text(clip->props, kOfxImageEffectPropTemporalClipAccess) << "\n";
  }
  out << "parameters:\n";
  for (const auto& param : effect.params.params) {
    const PropertySet& p = param->props;
    out << "  " << param->name << " (" << short_type(param->type) << ")  label " << values_text(p, kOfxPropLabel);
    if (p.has(kOfxParamPropDefault)) out << "  default " << values_text(p, kOfxParamPropDefault);
    // The minimum alone decides whether a range is shown; a missing maximum then prints as "-".
    if (p.has(kOfxParamPropMin)) out << "  range " << values_text(p, kOfxParamPropMin) << " .. " << values_text(p, kOfxParamPropMax);
    if (p.dimension(kOfxParamPropChoiceEnum) > 0) out << "  values " << values_text(p, kOfxParamPropChoiceEnum);
    if (p.dimension(kOfxParamPropChoiceOption) > 0) out << "  options " << values_text(p, kOfxParamPropChoiceOption);
    if (p.dimension(kOfxParamPropPageChild) > 0) out << "  children " << values_text(p, kOfxParamPropPageChild);
    const std::string parent = p.get_string(kOfxParamPropParent).value_or("");
    if (!parent.empty()) out << "  parent " << parent;
    if (p.get_int(kOfxParamPropSecret).value_or(0)) out << "  secret";
    out << "\n";
  }
  return out.str();
}

}  // namespace lumivane::ofx_host
