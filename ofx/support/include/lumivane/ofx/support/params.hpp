#pragma once
// Parameter descriptors (describe time) and parameter instances (effect time).

#include <lumivane/ofx/support/property_set.hpp>

#include <ofx/ofx.h>

#include <array>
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

// Standard 1.5 string-valued choice: each option has an enumeration string
// (the value) and a label (what the user sees).
class StrChoiceParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void append_option(const std::string& enumeration, const std::string& label);
  void set_default(const std::string& enumeration);
  int option_count();
};

class StringParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void set_default(const std::string& value);
  void set_string_type(const char* mode);
};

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
  void set_secret(bool secret);
  bool is_enabled() const;
  void set_enabled(bool enabled);
  void set_label(const std::string& label);

 protected:
  std::string name_;
  OfxParamHandle handle_;
  PropertySet props_;
};

class BooleanParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypeBoolean;
  using Param::Param;
  bool value() const;
  bool value_at(double time) const;
  void set_value(bool value);
};

class IntParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypeInteger;
  using Param::Param;
  int value() const;
  int value_at(double time) const;
  void set_value(int value);
};

class DoubleParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypeDouble;
  using Param::Param;
  double value() const;
  double value_at(double time) const;
  void set_value(double value);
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

class ChoiceParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypeChoice;
  using Param::Param;
  int value() const;
  int value_at(double time) const;
  void set_value(int index);
  int option_count() const;
  std::string option_label(int index) const;
  // Replaces every option at once.
  void set_options(const std::vector<std::string>& labels);
};

class StrChoiceParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypeStrChoice;
  using Param::Param;
  std::string value() const;
  std::string value_at(double time) const;
  void set_value(const std::string& enumeration);
  int option_count() const;
  std::vector<std::string> enumerations() const;
};

class StringParam : public Param {
 public:
  static constexpr const char* kType = kOfxParamTypeString;
  using Param::Param;
  std::string value() const;
  std::string value_at(double time) const;
  void set_value(const std::string& value);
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
