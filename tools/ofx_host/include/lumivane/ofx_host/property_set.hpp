#pragma once
// The host's property sets: named, typed, indexed values that plug-ins reach
// through the property suite.

#include <ofx/ofx.h>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumivane::ofx_host {

class PropertySet {
 public:
  using Value = std::variant<int, double, std::string, void*>;
  // The C type of a property, as the index of its alternative in Value.
  enum class Kind : std::size_t { integer = 0, real = 1, text = 2, pointer = 3 };
  struct Property {
    std::vector<Value> values;
    // Known once declared or first written; a write of another type is refused.
    std::optional<Kind> kind;
  };

  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  static PropertySet* from(OfxPropertySetHandle handle) { return reinterpret_cast<PropertySet*>(handle); }

  // Host-side writes replace the whole property.
  void set(const std::string& name, std::vector<Value> values);
  // A property of the given type, possibly without values (a list the plug-in fills).
  void declare(const std::string& name, Kind kind, std::vector<Value> values = {});
  void set_int(const std::string& name, int value) { set(name, {value}); }
  void set_double(const std::string& name, double value) { set(name, {value}); }
  void set_string(const std::string& name, const std::string& value) { set(name, {value}); }
  void set_pointer(const std::string& name, void* value) { set(name, {value}); }
  void erase(const std::string& name) { props_.erase(name); }

  bool has(const std::string& name) const { return props_.count(name) != 0; }
  int dimension(const std::string& name) const;
  std::optional<int> get_int(const std::string& name, int index = 0) const;
  std::optional<double> get_double(const std::string& name, int index = 0) const;
  std::optional<std::string> get_string(const std::string& name, int index = 0) const;
  std::optional<void*> get_pointer(const std::string& name, int index = 0) const;
  std::vector<std::string> get_strings(const std::string& name) const;
  const std::map<std::string, Property>& all() const { return props_; }

  // A closed set refuses, with kOfxStatErrUnknown, the plug-in's writes of properties it does not
  // hold, as a host answers for properties it does not know. Copies keep the flag.
  void close() { closed_ = true; }
  bool closed() const { return closed_; }
  // Every write of the plug-in is answered with `status` and changes nothing, as a host answers
  // for properties it does not let a plug-in change at run time; kOfxStatOK takes writes again.
  void refuse_writes(OfxStatus status) { refusal_ = status; }

  // Plug-in side, through the suite: a set at index == dimension appends, and
  // on an open set a property the plug-in sets for the first time is created with its type.
  template <class T>
  OfxStatus suite_set(const char* name, int index, T value);
  template <class T>
  OfxStatus suite_get(const char* name, int index, T& value) const;
  OfxStatus suite_reset(const char* name);

 private:
  std::map<std::string, Property> props_;
  bool closed_ = false;
  OfxStatus refusal_ = kOfxStatOK;
};

// The property suite this host hands plug-ins.
const OfxPropertySuiteV1* property_suite();

}  // namespace lumivane::ofx_host
