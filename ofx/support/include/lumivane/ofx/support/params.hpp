#pragma once
// Parameter descriptors (describe time) and parameter instances (effect time).

#include <lumivane/ofx/support/property_set.hpp>

#include <ofx/ofx.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumivane::ofx::support {

// ---- descriptors ------------------------------------------------------------

class GroupParamDescriptor;

class ParamDescriptor {
 public:
  ParamDescriptor(std::string name, PropertySet props) : name_(std::move(name)), props_(props) {}
  const std::string& name() const noexcept { return name_; }
  PropertySet& props() noexcept { return props_; }

  // Sets label, short label and long label to one text.
  void set_label(const std::string& label) { set_labels(label, label, label); }
  void set_labels(const std::string& label, const std::string& short_label, const std::string& long_label);
  void set_hint(const std::string& hint);
  void set_script_name(const std::string& name);
  void set_parent(const GroupParamDescriptor& group);
  void set_secret(bool secret);
  void set_enabled(bool enabled);
  void set_animates(bool animates);
  void set_evaluate_on_change(bool evaluate);
  void set_persistent(bool persistent);
  void set_can_undo(bool can_undo);

 protected:
  std::string name_;
  PropertySet props_;
};

class GroupParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void set_open(bool open);
};

class PageParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void add_child(const ParamDescriptor& param);
};

class PushButtonParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
};

class BooleanParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void set_default(bool value);
};

class IntParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void set_default(int value);
  void set_range(int min, int max);
  void set_display_range(int min, int max);
};

class DoubleParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void set_default(double value);
  void set_range(double min, double max);
  void set_display_range(double min, double max);
  void set_increment(double increment);
  void set_digits(int digits);
  void set_double_type(const char* type);
};

class Double2DParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void set_default(double x, double y);
  void set_range(double min_x, double min_y, double max_x, double max_y);
  void set_display_range(double min_x, double min_y, double max_x, double max_y);
  void set_double_type(const char* type);
  void set_default_coordinate_system(const char* system);
  void set_use_host_overlay_handle(bool use);
};

class RGBParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void set_default(double r, double g, double b);
};

class RGBAParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void set_default(double r, double g, double b, double a);
};

class ChoiceParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void append_option(const std::string& label);
  void set_default(int index);
  int option_count();
};

class StringParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void set_default(const std::string& value);
  void set_string_type(const char* mode);
};

// The options of a string-valued choice that an index choice stands in for, in order: the id of
// each and the id a new instance starts from.
struct ChoiceIds {
  std::vector<std::string> ids;
  std::string default_id;
  int index_of(const std::string& id) const;
};

// Suffix of the hidden, persistent string parameter beside an index choice that keeps the id of
// the chosen option, so that a project restores the choice by its id, never by its place.
inline constexpr const char* kChoiceIdSuffix = "Id";

// Standard 1.5 string-valued choice: each option has an enumeration string (the value, the
// option's id) and a label (what the user sees). On a host without it an index choice with the
// same options stands in, and the hidden parameter <name>Id keeps the chosen option's id; the
// layer maps between the two, so callers see ids either way.
class StrChoiceParamDescriptor : public ParamDescriptor {
 public:
  StrChoiceParamDescriptor(std::string name, PropertySet props) : ParamDescriptor(std::move(name), props) {}
  StrChoiceParamDescriptor(std::string name, PropertySet index_props, StringParamDescriptor id,
                           std::shared_ptr<ChoiceIds> declared);
  void append_option(const std::string& enumeration, const std::string& label);
  void set_default(const std::string& enumeration);
  int option_count();
  // Whether an index choice stands in.
  bool by_index() const noexcept { return declared_ != nullptr; }
  // The index choice is never restored by its index: its id parameter carries the persistence.
  void set_persistent(bool persistent);

 private:
  std::optional<StringParamDescriptor> id_;
  std::shared_ptr<ChoiceIds> declared_;
};

// The options declared for the index choices that stand in for string-valued choices, by name;
// each describe declares them afresh. The first makes the record, the second finds it (null for
// a name no such choice has).
std::shared_ptr<ChoiceIds> declared_choice_ids(const std::string& name);
std::shared_ptr<const ChoiceIds> find_declared_choice_ids(const std::string& name);

// ---- instances --------------------------------------------------------------
// Numeric values are read within the range the parameter declares (NaN as its default), so no
// value a host lets through unclamped reaches the plug-in.

class Param {
 public:
  Param(std::string name, OfxParamHandle handle, PropertySet props)
      : name_(std::move(name)), handle_(handle), props_(props) {}
  virtual ~Param() = default;
  const std::string& name() const noexcept { return name_; }
  OfxParamHandle handle() const noexcept { return handle_; }
  PropertySet& props() noexcept { return props_; }

  std::string type() const;
  bool is_secret() const;
  bool is_enabled() const;
  // A host may refuse these writes at run time (see PropertySet::try_set_string); the parameter
  // then keeps what it has.
  void set_secret(bool secret);
  void set_enabled(bool enabled);
  void set_label(const std::string& label);

 protected:
  std::string name_;
  OfxParamHandle handle_;
  PropertySet props_;
};

// How a one-value parameter's host value becomes what the plug-in reads: a switch's 0 or 1 as
// a bool, a number within its declared range, a choice's index as the host gives it.
enum class Reading { as_switch, within_range, as_given };

// A parameter of one value, read now or at a time.
template <typename T, Reading reading>
class ValueParam : public Param {
 public:
  using Param::Param;
  T value() const;
  T value_at(double time) const;
  void set_value(T value);
  // A value that comes from elsewhere (a shipped preset) brought within the range the host's
  // values are read in: the declared range, NaN as the declared default, an integer parameter's
  // within the int range too. A whole value stays whole; a fraction is kept.
  double within_range(double value) const
    requires(reading == Reading::within_range);
};

class BooleanParam : public ValueParam<bool, Reading::as_switch> {
 public:
  static constexpr const char* kType = kOfxParamTypeBoolean;
  using ValueParam::ValueParam;
};

class IntParam : public ValueParam<int, Reading::within_range> {
 public:
  static constexpr const char* kType = kOfxParamTypeInteger;
  using ValueParam::ValueParam;
};

class DoubleParam : public ValueParam<double, Reading::within_range> {
 public:
  static constexpr const char* kType = kOfxParamTypeDouble;
  using ValueParam::ValueParam;
};

class Double2DParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypeDouble2D;
  using Param::Param;
  OfxPointD value() const;
  OfxPointD value_at(double time) const;
  void set_value(double x, double y);
};

class RGBParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypeRGB;
  using Param::Param;
  std::array<double, 3> value_at(double time) const;
  void set_value(double r, double g, double b);
};

class RGBAParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypeRGBA;
  using Param::Param;
  std::array<double, 4> value_at(double time) const;
  void set_value(double r, double g, double b, double a);
};

class ChoiceParam : public ValueParam<int, Reading::as_given> {
 public:
  static constexpr const char* kType = kOfxParamTypeChoice;
  using ValueParam::ValueParam;
  int option_count() const;
  std::string option_label(int index) const;
  // Replaces every option at once; a host that refuses keeps the options it has.
  void set_options(const std::vector<std::string>& labels);
};

class StringParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypeString;
  using Param::Param;
  std::string value() const;
  std::string value_at(double time) const;
  void set_value(const std::string& value);
};

// A string-valued choice of the instance, or the index choice that stands in for it with its id
// parameter (see StrChoiceParamDescriptor); values are option ids either way.
class StrChoiceParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypeStrChoice;
  StrChoiceParam(std::string name, OfxParamHandle handle, PropertySet props) : Param(std::move(name), handle, props) {}
  // `options` is shared by every handle to this parameter of one instance.
  StrChoiceParam(std::string name, OfxParamHandle handle, PropertySet props, std::unique_ptr<StringParam> id,
                 std::shared_ptr<ChoiceIds> options);

  bool by_index() const noexcept { return id_ != nullptr; }
  std::string value() const;
  // A choice does not animate: its value is the same at every time.
  std::string value_at(double time) const;
  // An id no option has is kept as the value; an index choice then keeps showing its last option.
  void set_value(const std::string& enumeration);
  int option_count() const;
  std::vector<std::string> enumerations() const;

  // The options of this instance, which a plug-in may build at run time. A host may refuse them
  // and keep the options it has; an index choice standing in then keeps the ids of those.
  void clear_options();
  void append_option(const std::string& enumeration, const std::string& label);
  // The value a host's reset restores, on this instance only.
  void set_default(const std::string& enumeration);
  // After the host moved an index choice: its id parameter takes the chosen option's id.
  void take_index();
  // After its id was restored: an index choice shows the option with that id.
  void show_id();

 private:
  int index() const;
  void set_index(int index);
  std::unique_ptr<StringParam> id_;
  std::shared_ptr<ChoiceIds> options_;
};

class PushButtonParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypePushButton;
  using Param::Param;
};

class GroupParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypeGroup;
  using Param::Param;
};

class PageParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypePage;
  using Param::Param;
};

}  // namespace lumivane::ofx::support
