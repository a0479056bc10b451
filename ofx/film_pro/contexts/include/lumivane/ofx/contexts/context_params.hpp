#pragma once
// Declarations every tool context makes the same way: its group, its switches and the fetch of
// its parameter handles.

#include <lumivane/ofx/contexts/param_edits.hpp>
#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/support/effect.hpp>
#include <lumivane/state/state.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumivane::ofx {

// Label, short label and long label of a parameter; most tools use one text for all three.
struct Labels {
  Labels(const char* all) : label(all), short_label(all), long_label(all) {}
  Labels(std::string label_, std::string short_label_, std::string long_label_)
      : label(std::move(label_)), short_label(std::move(short_label_)), long_label(std::move(long_label_)) {}
  std::string label;
  std::string short_label;
  std::string long_label;
};

// A tool's group. It is never a page child itself: its parameters are. Without `open` the host
// decides whether it starts open.
support::GroupParamDescriptor define_tool_group(support::ImageEffectDescriptor& desc, const std::string& identifier,
                                                const Labels& labels, const std::string& hint,
                                                std::optional<bool> open);

// A boolean switch of a tool: not animated, in the group, on the page, without a hint.
support::BooleanParamDescriptor define_switch_param(support::ImageEffectDescriptor& desc,
                                                    const std::string& identifier, const Labels& labels,
                                                    support::PageParamDescriptor* page,
                                                    const support::GroupParamDescriptor& group, bool default_value,
                                                    bool evaluate_on_change = true);

// The usual default of a tool's Enabled switch: on when the build's default-enabled mask has the
// tool's bit or when the default State has the tool enabled.
constexpr bool enabled_by_default(std::uint32_t default_enabled_mask, std::uint32_t tool_bit, bool state_enabled) {
  return (default_enabled_mask & tool_bit) != 0 || state_enabled;
}

// The handle of a parameter of the effect; null without an effect (a factory's context) or when
// the host has no parameter of that name.
template <class P>
std::unique_ptr<P> fetch_param(const support::ImageEffect* effect, const std::string& name) {
  return effect ? effect->fetch_param<P>(name) : nullptr;
}

// The failure of looking up a chosen profile, as the user reads it: which profile of which kind
// could not be had, and why. Success stays success.
Error unavailable_profile(const char* kind, const std::string& id, const Error& lookup);

// A tool profile's value of a field that a parameter shows, taken the way the host's value of that
// parameter is read: within its declared range, NaN as its default. Without the parameter the
// field keeps the profile's value.
template <class Param, class Field>
void take_within_range(const Param* param, Field& field) {
  if (param) field = static_cast<Field>(param->within_range(static_cast<double>(field)));
}

// A tool profile's value as the parameter's own value, for its default or its value: within its
// declared range, NaN as its default; an integer parameter drops the fraction.
inline double value_for(const support::DoubleParam& param, double value) { return param.within_range(value); }
inline int value_for(const support::IntParam& param, double value) {
  return static_cast<int>(param.within_range(value));
}

// A slider's State field: where update_state writes the value, and the bounds describe declares.
struct SliderField {
  float* value;
  float min;
  float max;
};
inline SliderField slider_field(states::ValueRange& r) { return {&r.value, r.min, r.max}; }
inline SliderField slider_field(states::Cut& c) { return {&c.value, c.min, c.max}; }

// One double parameter of a tool whose default and range come from the default State.
struct SliderSpec {
  const char* name;
  const char* label;
  const char* hint;
  double increment;
  SliderField (*field)(State&);
};

// The tool record that the State member `record` holds.
template <auto record>
using RecordOf = std::remove_cvref_t<decltype(std::declval<State&>().*record)>;

// A tool profile's value of a slider, read through the slider's own State field: `record` is the
// State member that holds the tool's record.
template <auto record>
float profile_value(const RecordOf<record>& profile, const SliderSpec& spec) {
  State holder;
  holder.*record = profile;
  return *spec.field(holder).value;
}

// Declares each slider with define_double_param, evaluated on change, in the group, on the page.
void define_sliders(support::ImageEffectDescriptor& desc, support::PageParamDescriptor* page,
                    const support::GroupParamDescriptor& group, std::span<const SliderSpec> sliders,
                    const State& defaults);

// The handles of a tool's sliders, index for index with its table; a missing one stays null.
class Sliders {
 public:
  Sliders(const support::ImageEffect* effect, std::span<const SliderSpec> specs);
  // Writes every existing slider's value at the time into its field, as a float.
  void read_into(State& state, double time) const;
  // Brings every field an existing slider shows within that slider's declared range, as a
  // profile's values are taken (see take_within_range).
  void take_within_ranges(State& state) const;
  support::DoubleParam* operator[](std::size_t i) const { return params_[i].get(); }

  // Gives every existing slider but `left_alone` the profile's value (see profile_value) within its
  // declared range: as its instance default, for the profile a new instance starts from, or as its
  // value, for a profile the user chose.
  template <auto record>
  void take_profile(const RecordOf<record>& profile, bool as_defaults,
                    std::optional<std::size_t> left_alone = std::nullopt) const {
    for (std::size_t i = 0; i < params_.size(); ++i) {
      support::DoubleParam* slider = params_[i].get();
      if (!slider || i == left_alone) continue;
      const double value = value_for(*slider, profile_value<record>(profile, specs_[i]));
      as_defaults ? set_default(*slider, value) : slider->set_value(value);
    }
  }

 private:
  std::span<const SliderSpec> specs_;
  std::vector<std::unique_ptr<support::DoubleParam>> params_;
};

}  // namespace lumivane::ofx
