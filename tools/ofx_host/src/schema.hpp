#pragma once
// The properties this host holds on each kind of property set, with their defaults: those of the
// OpenFX image-effect API a minimal conforming host knows. A strict host closes the sets after
// filling them, so that a plug-in's write of anything else is answered with kOfxStatErrUnknown.

#include <lumivane/ofx_host/property_set.hpp>

#include <optional>
#include <string>

namespace lumivane::ofx_host::schema {

// What the describe action receives.
void effect_descriptor(PropertySet& props, const std::string& file_path);
// An instance's own properties, over a copy of its described ones.
void effect_instance(PropertySet& props, const std::string& context);
void clip_descriptor(PropertySet& props, const std::string& name);
void clip_instance(PropertySet& props);
// A parameter of the type, as paramDefine makes it.
void param_descriptor(PropertySet& props, const std::string& type, const std::string& name);
// The instance's parameter, over a copy of its descriptor.
void param_instance(PropertySet& props);
// An overlay interact's instance properties.
void interact_instance(PropertySet& props, void* effect);

// How many values of which C type a parameter of the type passes; none for types without a value.
struct ValueShape {
  PropertySet::Kind kind;
  int count;
};
std::optional<ValueShape> value_shape(const std::string& type);

// Whether parameters of the type can hold keyframes in this host: those of every type that holds
// a value.
bool type_animates(const std::string& type);

}  // namespace lumivane::ofx_host::schema
