#pragma once
// An in-memory OFX host for the tool context tests: property sets, parameter sets with values and
// keyframes, effect descriptors and instances, and the messages an effect sends. It implements
// only what the contexts reach through the support layer.

#include <lumivane/ofx/support/effect.hpp>

#include <ofx/ofx.h>

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace lumivane::ofx::testing {

using PropValue = std::variant<int, double, std::string, void*>;

class FakePropertySet {
 public:
  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  static FakePropertySet* from(OfxPropertySetHandle handle) { return reinterpret_cast<FakePropertySet*>(handle); }

  bool has(const std::string& name) const { return values.count(name) != 0; }
  int dimension(const std::string& name) const;
  // Each throws std::out_of_range for a missing property and std::bad_variant_access for a
  // property of another type, so a test fails loudly on a wrong declaration.
  int get_int(const std::string& name, int index = 0) const;
  double get_double(const std::string& name, int index = 0) const;
  std::string get_string(const std::string& name, int index = 0) const;
  std::vector<std::string> get_strings(const std::string& name) const;

  std::map<std::string, std::vector<PropValue>> values;
};

struct FakeParam {
  OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
  static FakeParam* from(OfxParamHandle handle) { return reinterpret_cast<FakeParam*>(handle); }

  std::string name;
  std::string type;
  FakePropertySet props;
  // Numeric value components (booleans, integers and choices hold one) and the text of string
  // and string-choice parameters.
  std::vector<double> numbers;
  std::string text;
  // Keyframes of a one-component numeric parameter; doubles interpolate linearly between them,
  // the other types hold the value of the last key at or before the time. The host's current
  // time is 0, so a value read without a time is the value at time 0.
  std::map<double, double> keys;
  // How often the plug-in set the value.
  int set_count = 0;
  int delete_keys_count = 0;  // how often the plug-in dropped every key
};

class FakeParamSet {
 public:
  OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
  static FakeParamSet* from(OfxParamSetHandle handle) { return reinterpret_cast<FakeParamSet*>(handle); }

  FakeParam* find(const std::string& name);
  const FakeParam* find(const std::string& name) const;
  FakeParam& add(const std::string& type, const std::string& name);
  void remove(const std::string& name);

  // In definition order.
  std::vector<std::unique_ptr<FakeParam>> params;
  FakePropertySet props;
};

struct FakeMessage {
  std::string type;
  std::string id;
  std::string text;
};

// An effect descriptor or an effect instance.
class FakeEffect {
 public:
  FakeEffect();
  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
  static FakeEffect* from(const void* handle) { return reinterpret_cast<FakeEffect*>(const_cast<void*>(handle)); }

  // An instance of a described effect: every parameter of the descriptor with its properties
  // and its default value, as a host makes one.
  static std::unique_ptr<FakeEffect> instance_of(const FakeEffect& descriptor);

  FakeParam& param(const std::string& name);
  bool has_param(const std::string& name) const { return params.find(name) != nullptr; }
  // Names of the parameters in definition order.
  std::vector<std::string> param_names() const;

  // Values as a user or the host would set them (set_count is left alone).
  void set_bool(const std::string& name, bool value);
  void set_int(const std::string& name, int value);
  void set_double(const std::string& name, double value);
  void set_text(const std::string& name, const std::string& value);
  void set_keys(const std::string& name, std::map<double, double> keys);

  bool get_bool(const std::string& name) { return param(name).numbers.at(0) != 0; }
  double get_double(const std::string& name) { return param(name).numbers.at(0); }

  FakePropertySet props;
  FakeParamSet params;
  std::vector<FakeMessage> messages;
  // What the persistent message shows now; empty when it is cleared.
  std::string persistent;
};

// Registers the fake suites with the support layer; call once per test (it is idempotent).
void install_fake_host();

// Support-layer views of a fake effect.
struct Described {
  FakeEffect effect;
  std::unique_ptr<support::ImageEffectDescriptor> descriptor;
  std::unique_ptr<support::PageParamDescriptor> page;
};

// A descriptor with the page "main_page" defined, ready for a context's describe.
std::unique_ptr<Described> make_descriptor();

// An instance with the support layer's effect on top of it.
struct Instance {
  std::unique_ptr<FakeEffect> fake;
  std::unique_ptr<support::ImageEffect> effect;
};
Instance make_instance(const FakeEffect& descriptor);

support::InstanceChangedArgs user_edit(double time = 0);
support::InstanceChangedArgs plugin_edit(double time = 0);
support::RenderArguments render_at(double time);

}  // namespace lumivane::ofx::testing
