/*
 * Describes effect parameters to an OFX host, then reads and writes them on a live effect.
 * Descriptors use the throwing property setters, while instances change properties through the
 * try_ setters, which log a refusal and carry on. Parameter values go through the host's parameter
 * suite with their status checked, and ranged numbers are limited to the declared range on the way
 * out. A string choice uses either the host's own enumeration property or an index choice paired
 * with a hidden string parameter holding the id. In that index form a table keyed by parameter
 * name holds the ids, whose order must match the labels.
 */
#include <lumivane/ofx/support/host.hpp>
#include <lumivane/ofx/support/params.hpp>

#include <map>
#include <mutex>
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace lumivane::ofx::support {

// ---- descriptors ------------------------------------------------------------

void ParamDescriptor::set_labels(const std::string& label, const std::string& short_label,
                                 const std::string& long_label) {
  props_.set_string(kOfxPropLabel, label);
  props_.set_string(kOfxPropShortLabel, short_label);
  props_.set_string(kOfxPropLongLabel, long_label);
}
void ParamDescriptor::set_hint(const std::string& hint) { props_.set_string(kOfxParamPropHint, hint); }
void ParamDescriptor::set_script_name(const std::string& name) { props_.set_string(kOfxParamPropScriptName, name); }
void ParamDescriptor::set_parent(const GroupParamDescriptor& group) {
  props_.set_string(kOfxParamPropParent, group.name());
}
void ParamDescriptor::set_secret(bool secret) { props_.set_bool(kOfxParamPropSecret, secret); }
void ParamDescriptor::set_enabled(bool enabled) { props_.set_bool(kOfxParamPropEnabled, enabled); }
void ParamDescriptor::set_animates(bool animates) { props_.set_bool(kOfxParamPropAnimates, animates); }
void ParamDescriptor::set_evaluate_on_change(bool evaluate) {
  props_.set_bool(kOfxParamPropEvaluateOnChange, evaluate);
}
void ParamDescriptor::set_persistent(bool persistent) { props_.set_bool(kOfxParamPropPersistant, persistent); }
void ParamDescriptor::set_can_undo(bool can_undo) { props_.set_bool(kOfxParamPropCanUndo, can_undo); }

void GroupParamDescriptor::set_open(bool open) { props_.set_bool(kOfxParamPropGroupOpen, open); }

// The current number of children is the next free index, so children land in call order: with two
// present, the third goes to index 2. A property the host does not report counts as zero, so the
// first call writes index 0.
void PageParamDescriptor::add_child(const ParamDescriptor& param) {
  props_.set_string(kOfxParamPropPageChild, param.name(), props_.find_dimension(kOfxParamPropPageChild));
}

void BooleanParamDescriptor::set_default(bool value) { props_.set_bool(kOfxParamPropDefault, value); }

void IntParamDescriptor::set_default(int value) { props_.set_int(kOfxParamPropDefault, value); }
void IntParamDescriptor::set_range(int min, int max) {
  props_.set_int(kOfxParamPropMin, min);
  props_.set_int(kOfxParamPropMax, max);
}
void IntParamDescriptor::set_display_range(int min, int max) {
  props_.set_int(kOfxParamPropDisplayMin, min);
  props_.set_int(kOfxParamPropDisplayMax, max);
}

void DoubleParamDescriptor::set_default(double value) { props_.set_double(kOfxParamPropDefault, value); }
void DoubleParamDescriptor::set_range(double min, double max) {
  props_.set_double(kOfxParamPropMin, min);
  props_.set_double(kOfxParamPropMax, max);
}
void DoubleParamDescriptor::set_display_range(double min, double max) {
  props_.set_double(kOfxParamPropDisplayMin, min);
  props_.set_double(kOfxParamPropDisplayMax, max);
}
void DoubleParamDescriptor::set_increment(double increment) {
  props_.set_double(kOfxParamPropIncrement, increment);
}
void DoubleParamDescriptor::set_digits(int digits) { props_.set_int(kOfxParamPropDigits, digits); }
void DoubleParamDescriptor::set_double_type(const char* type) { props_.set_string(kOfxParamPropDoubleType, type); }

void Double2DParamDescriptor::set_default(double x, double y) { props_.set_doubles(kOfxParamPropDefault, {x, y}); }
// The limits are stored as x, y pairs. within_declared_range reads index 0 for x and index 1 for
// y, so the order inside the pairs matters.
void Double2DParamDescriptor::set_range(double min_x, double min_y, double max_x, double max_y) {
  props_.set_doubles(kOfxParamPropMin, {min_x, min_y});
  props_.set_doubles(kOfxParamPropMax, {max_x, max_y});
}
void Double2DParamDescriptor::set_display_range(double min_x, double min_y, double max_x, double max_y) {
  props_.set_doubles(kOfxParamPropDisplayMin, {min_x, min_y});
  props_.set_doubles(kOfxParamPropDisplayMax, {max_x, max_y});
}
void Double2DParamDescriptor::set_double_type(const char* type) {
  props_.set_string(kOfxParamPropDoubleType, type);
}
void Double2DParamDescriptor::set_default_coordinate_system(const char* system) {
  props_.set_string(kOfxParamPropDefaultCoordinateSystem, system);
}
void Double2DParamDescriptor::set_use_host_overlay_handle(bool use) {
  props_.set_bool(kOfxParamPropUseHostOverlayHandle, use);
}

void RGBParamDescriptor::set_default(double r, double g, double b) {
  props_.set_doubles(kOfxParamPropDefault, {r, g, b});
}
void RGBAParamDescriptor::set_default(double r, double g, double b, double a) {
  props_.set_doubles(kOfxParamPropDefault, {r, g, b, a});
}

// The position of the label is the value the host holds for the option, so reordering these calls
// changes what an already saved index means.
void ChoiceParamDescriptor::append_option(const std::string& label) {
  props_.set_string(kOfxParamPropChoiceOption, label, option_count());
}
void ChoiceParamDescriptor::set_default(int index) { props_.set_int(kOfxParamPropDefault, index); }
int ChoiceParamDescriptor::option_count() { return props_.find_dimension(kOfxParamPropChoiceOption); }

// Returns the first match, so with duplicate ids the later ones are not found. Callers must test
// for -1 before using the result as an index.
int ChoiceIds::index_of(const std::string& id) const {
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == id) return static_cast<int>(i);
  return -1;
}

namespace {

// The mutex covers lookups and inserts in the map. The ChoiceIds objects behind the pointers are
// filled by the descriptors without it.
struct DeclaredChoices {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<ChoiceIds>> by_name;
};

// The static is built on first use, which the language guards against concurrent first calls and
// which avoids depending on the initialisation order of other source files.
DeclaredChoices& declared_choices() {
  static DeclaredChoices declared;
  return declared;
}

}  // namespace

// Gives the one shared list for the name, not a copy. For a new name operator[] inserts a null
// pointer, which is replaced by an empty list before the lock is released.
std::shared_ptr<ChoiceIds> declared_choice_ids(const std::string& name) {
  DeclaredChoices& declared = declared_choices();
  std::lock_guard lock(declared.mutex);
  auto& ids = declared.by_name[name];
  if (!ids) ids = std::make_shared<ChoiceIds>();
  return ids;
}

// Looks up without inserting, so an undeclared name gives null and leaves the table as it was. The
// caller can read the shared list through the result but not change it.
std::shared_ptr<const ChoiceIds> find_declared_choice_ids(const std::string& name) {
  DeclaredChoices& declared = declared_choices();
  std::lock_guard lock(declared.mutex);
  const auto found = declared.by_name.find(name);
  return found == declared.by_name.end() ? nullptr : found->second;
}

// Sets up the index form: the index parameter is what the user sees, the string parameter is what
// identifies the choice. The shared list is emptied in place, so describing the same parameter
// again does not append to the earlier ids, and other holders of the pointer see the change. The
// declared pointer must not be null.
StrChoiceParamDescriptor::StrChoiceParamDescriptor(std::string name, PropertySet index_props,
                                                   StringParamDescriptor id, std::shared_ptr<ChoiceIds> declared)
    : ParamDescriptor(std::move(name), index_props), id_(std::move(id)), declared_(std::move(declared)) {
  *declared_ = ChoiceIds{};
  // The qualified call matters: this class's own set_persistent forwards to the string parameter
  // in the index form, whereas here it is the index that must stay out of the saved project.
  ParamDescriptor::set_persistent(false);
  // The string is not animated, which is what lets StrChoiceParam::value_at ignore its time in the
  // index form. With evaluation on change off, storing an id does not by itself ask the host for a
  // new render.
  id_->set_secret(true);
  id_->set_animates(false);
  id_->set_evaluate_on_change(false);
  id_->set_default("");
}

void StrChoiceParamDescriptor::append_option(const std::string& enumeration, const std::string& label) {
  // Taken before anything is written, since the writes below raise the count.
  const int index = option_count();
  if (!by_index()) {
    props_.set_string(kOfxParamPropChoiceEnum, enumeration, index);
    props_.set_string(kOfxParamPropChoiceOption, label, index);
    return;
  }
  // The label goes first: if the host refuses it, set_string throws before the id is added, and
  // ids and labels keep the same length.
  props_.set_string(kOfxParamPropChoiceOption, label, index);
  declared_->ids.push_back(enumeration);
  // A default may be named before its option exists. After set_default("b"), appending "a" and
  // then "b" finds the match at index 1 and writes 1 as the default.
  if (enumeration == declared_->default_id) props_.set_int(kOfxParamPropDefault, index);
}

void StrChoiceParamDescriptor::set_default(const std::string& enumeration) {
  if (!by_index()) {
    props_.set_string(kOfxParamPropDefault, enumeration);
    return;
  }
  // The id is remembered for options appended later, given to the string parameter, and turned
  // into an index now if its option is already there. Otherwise the index default stays untouched
  // until append_option meets the id.
  declared_->default_id = enumeration;
  id_->set_default(enumeration);
  if (const int index = declared_->index_of(enumeration); index >= 0) props_.set_int(kOfxParamPropDefault, index);
}

// Both forms count enumerations rather than labels. A missing enumeration property counts as zero,
// so the first option gets index 0.
int StrChoiceParamDescriptor::option_count() {
  return by_index() ? static_cast<int>(declared_->ids.size()) : props_.find_dimension(kOfxParamPropChoiceEnum);
}

// In the index form the id is the saved state, so the request goes to the string parameter and the
// index remains non-persistent.
void StrChoiceParamDescriptor::set_persistent(bool persistent) {
  if (by_index())
    id_->set_persistent(persistent);
  else
    ParamDescriptor::set_persistent(persistent);
}

void StringParamDescriptor::set_default(const std::string& value) {
  props_.set_string(kOfxParamPropDefault, value);
}
void StringParamDescriptor::set_string_type(const char* mode) { props_.set_string(kOfxParamPropStringMode, mode); }

// ---- instances --------------------------------------------------------------

namespace {

const OfxParameterSuiteV1& ps() { return parameter_suite(); }

// Every numeric value the plug-in reads is brought into the range its parameter declares: hosts
// need not clamp, and a value past the range reaches the kernels as a radius, a count or a size.
// NaN becomes the declared default (0 when the host gives none); without a declared range an
// infinity becomes the largest finite value.
double within_declared_range(const PropertySet& props, double value, int dimension) {
  // NaN has to be dealt with first: comparisons with it are false, so it would pass both limits
  // and std::clamp unchanged. The declared default may be NaN as well, hence the second test, and
  // a default taken here is still limited below.
  if (std::isnan(value)) {
    value = props.find_double(kOfxParamPropDefault, dimension).value_or(0.0);
    if (std::isnan(value)) value = 0.0;
  }
  // A limit the host does not report is skipped. With limits 0 and 100, -3 becomes 0 and 250
  // becomes 100. The maximum is applied last, so it wins if the two are reversed.
  if (const auto low = props.find_double(kOfxParamPropMin, dimension); low && value < *low) value = *low;
  if (const auto high = props.find_double(kOfxParamPropMax, dimension); high && value > *high) value = *high;
  // Also catches an infinity that came from a declared limit.
  return std::clamp(value, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
}

int within_declared_range(const PropertySet& props, int value) {
  if (const auto low = props.find_int(kOfxParamPropMin); low && value < *low) value = *low;
  if (const auto high = props.find_int(kOfxParamPropMax); high && value > *high) value = *high;
  return value;
}

// A number from outside the host within an integer parameter's declared range and the int range;
// NaN is the declared default.
double within_declared_int_range(const PropertySet& props, double value) {
  if (std::isnan(value)) return within_declared_range(props, props.find_int(kOfxParamPropDefault).value_or(0));
  // The limits are compared as doubles, so a huge number is cut down before anyone narrows it to
  // int: with a declared maximum of 50, 1e12 becomes 50. Nothing is rounded, so 3.7 stays 3.7
  // within that range.
  const double low = props.find_int(kOfxParamPropMin).value_or(std::numeric_limits<int>::min());
  const double high = props.find_int(kOfxParamPropMax).value_or(std::numeric_limits<int>::max());
  // std::clamp requires a lower bound that is not above the upper one. With reversed limits the
  // upper bound is raised to the lower, and the result is the lower.
  return std::clamp(value, low, std::max(low, high));
}

// Component i is limited by dimension i of the properties, so the components of one value may have
// different ranges.
template <std::size_t N>
std::array<double, N> within_declared_range(const PropertySet& props, std::array<double, N> values) {
  for (std::size_t i = 0; i < N; ++i) values[i] = within_declared_range(props, values[i], static_cast<int>(i));
  return values;
}

}  // namespace

std::string Param::type() const { return props_.get_string(kOfxParamPropType); }
// A host that does not report the property leaves the parameter counted as not secret; is_enabled
// likewise falls back to enabled.
bool Param::is_secret() const { return props_.find_int(kOfxParamPropSecret).value_or(0) != 0; }
void Param::set_secret(bool secret) { props_.try_set_bool(kOfxParamPropSecret, secret); }
bool Param::is_enabled() const { return props_.find_int(kOfxParamPropEnabled).value_or(1) != 0; }
void Param::set_enabled(bool enabled) { props_.try_set_bool(kOfxParamPropEnabled, enabled); }
void Param::set_label(const std::string& label) { props_.try_set_string(kOfxPropLabel, label); }

namespace {

// The type the host passes a one-value parameter's value as: a switch's is an int.
template <typename T>
using HostValue = std::conditional_t<std::is_same_v<T, bool>, int, T>;

// The host's value now (a null time) or at the time, as `reading` says the plug-in reads it.
template <typename T, Reading reading>
T read_value(OfxParamHandle handle, const std::string& name, PropertySet props, const double* time) {
  // The suite call is variadic and writes through the pointer, so v must have exactly the type the
  // host writes. Passing the address of a bool would let an int be written over it.
  HostValue<T> v{};
  check(time ? ps().paramGetValueAtTime(handle, *time, &v) : ps().paramGetValue(handle, &v), name);
  if constexpr (reading == Reading::as_switch) {
    return v != 0;
  } else if constexpr (reading == Reading::within_range && std::is_same_v<T, double>) {
    return within_declared_range(props, v, 0);
  } else if constexpr (reading == Reading::within_range) {
    return within_declared_range(props, v);
  } else {
    return v;
  }
}

}  // namespace

template <typename T, Reading reading>
T ValueParam<T, reading>::value() const {
  return read_value<T, reading>(handle_, name_, props_, nullptr);
}
template <typename T, Reading reading>
T ValueParam<T, reading>::value_at(double time) const {
  return read_value<T, reading>(handle_, name_, props_, &time);
}
// Limits a number that came from elsewhere, reading the declared properties but not the
// parameter's current value. The requires clause removes the method for readings that have no
// range.
template <typename T, Reading reading>
double ValueParam<T, reading>::within_range(double value) const
  requires(reading == Reading::within_range)
{
  if constexpr (std::is_same_v<T, double>) {
    return within_declared_range(props_, value, 0);
  } else {
    return within_declared_int_range(props_, value);
  }
}
template <typename T, Reading reading>
void ValueParam<T, reading>::set_value(T value) {
  // The value goes to the host as given; for ranged parameters the limits are applied when it is
  // read back.
  check(ps().paramSetValue(handle_, static_cast<HostValue<T>>(value)), name_);
}

// The member templates are defined in this source file, so other code links against these
// instantiations. A new pair of type and reading needs its own line here.
template class ValueParam<bool, Reading::as_switch>;
template class ValueParam<int, Reading::within_range>;
template class ValueParam<double, Reading::within_range>;
template class ValueParam<int, Reading::as_given>;

// The host fills x and y separately, and each is then limited by its own dimension: with minima 0
// and maxima 10 and 20, (15, 15) is returned as (10, 15).
OfxPointD Double2DParam::value() const {
  OfxPointD v{0, 0};
  check(ps().paramGetValue(handle_, &v.x, &v.y), name_);
  const auto bounded = within_declared_range(props_, std::array<double, 2>{v.x, v.y});
  return {bounded[0], bounded[1]};
}
OfxPointD Double2DParam::value_at(double time) const {
  OfxPointD v{0, 0};
  check(ps().paramGetValueAtTime(handle_, time, &v.x, &v.y), name_);
  const auto bounded = within_declared_range(props_, std::array<double, 2>{v.x, v.y});
  return {bounded[0], bounded[1]};
}
void Double2DParam::set_value(double x, double y) { check(ps().paramSetValue(handle_, x, y), name_); }

std::array<double, 3> RGBParam::value_at(double time) const {
  std::array<double, 3> v{};
  // The compiler cannot check the variadic arguments, so the number and type of pointers must
  // match the components of the parameter kind.
  check(ps().paramGetValueAtTime(handle_, time, &v[0], &v[1], &v[2]), name_);
  return within_declared_range(props_, v);
}
void RGBParam::set_value(double r, double g, double b) { check(ps().paramSetValue(handle_, r, g, b), name_); }

std::array<double, 4> RGBAParam::value_at(double time) const {
  std::array<double, 4> v{};
  check(ps().paramGetValueAtTime(handle_, time, &v[0], &v[1], &v[2], &v[3]), name_);
  return within_declared_range(props_, v);
}
void RGBAParam::set_value(double r, double g, double b, double a) {
  check(ps().paramSetValue(handle_, r, g, b, a), name_);
}

int ChoiceParam::option_count() const { return props_.dimension(kOfxParamPropChoiceOption); }
std::string ChoiceParam::option_label(int index) const { return props_.get_string(kOfxParamPropChoiceOption, index); }
// Replaces the labels but leaves the selected index alone, so the same index may name a different
// option afterwards.
void ChoiceParam::set_options(const std::vector<std::string>& labels) {
  props_.try_set_strings(kOfxParamPropChoiceOption, labels);
}

StrChoiceParam::StrChoiceParam(std::string name, OfxParamHandle handle, PropertySet props,
                               std::unique_ptr<StringParam> id, std::shared_ptr<ChoiceIds> options)
    : Param(std::move(name), handle, props), id_(std::move(id)), options_(std::move(options)) {}

// In the index form the string parameter decides, so an index that names no option does not affect
// the result. Otherwise the text belongs to the host and is copied at once, with a null pointer
// read as an empty string.
std::string StrChoiceParam::value() const {
  if (by_index()) return id_->value();
  char* v = nullptr;
  check(ps().paramGetValue(handle_, &v), name_);
  return v ? std::string(v) : std::string();
}
std::string StrChoiceParam::value_at(double time) const {
  if (by_index()) return id_->value();
  char* v = nullptr;
  check(ps().paramGetValueAtTime(handle_, time, &v), name_);
  return v ? std::string(v) : std::string();
}
void StrChoiceParam::set_value(const std::string& enumeration) {
  if (!by_index()) {
    check(ps().paramSetValue(handle_, enumeration.c_str()), name_);
    return;
  }
  // An id that is not among the options is still stored; show_id then leaves the index where it
  // was.
  if (id_->value() != enumeration) id_->set_value(enumeration);
  show_id();
}
int StrChoiceParam::option_count() const {
  return by_index() ? static_cast<int>(options_->ids.size()) : props_.find_dimension(kOfxParamPropChoiceEnum);
}
std::vector<std::string> StrChoiceParam::enumerations() const {
  return by_index() ? options_->ids : props_.get_strings(kOfxParamPropChoiceEnum);
}

// A host may refuse to change the options at run time. The ids an index choice stands for then
// follow the labels the host holds, so that each index still names the option the user sees.
void StrChoiceParam::clear_options() {
  // default_id is kept through the clearing, so append_option can set the default index again when
  // that id comes back.
  const bool cleared = props_.try_reset(kOfxParamPropChoiceOption);
  if (!by_index())
    props_.try_reset(kOfxParamPropChoiceEnum);
  else if (cleared)
    options_->ids.clear();
}

void StrChoiceParam::append_option(const std::string& enumeration, const std::string& label) {
  const int index = option_count();
  const bool appended = props_.try_set_string(kOfxParamPropChoiceOption, label, index);
  if (!by_index()) {
    props_.try_set_string(kOfxParamPropChoiceEnum, enumeration, index);
    return;
  }
  if (!appended) return;
  options_->ids.push_back(enumeration);
  if (enumeration == options_->default_id) props_.try_set_int(kOfxParamPropDefault, index);
  // Restores the selection while a list is rebuilt. With "b" stored, clearing and then appending
  // "a" and "b" moves the index to 1 at the second call.
  if (enumeration == id_->value()) set_index(index);
}

// Changes the declared default and not the current value. In the index form an id without an
// option yet is picked up later by append_option.
void StrChoiceParam::set_default(const std::string& enumeration) {
  if (!by_index()) {
    props_.try_set_string(kOfxParamPropDefault, enumeration);
    return;
  }
  options_->default_id = enumeration;
  id_->props().try_set_string(kOfxParamPropDefault, enumeration);
  if (const int index = options_->index_of(enumeration); index >= 0) props_.try_set_int(kOfxParamPropDefault, index);
}

// Carries the shown index over to the id, the opposite direction of show_id. An index without an
// id is ignored and the stored id stays: with three ids, 0 to 2 are taken, while -1 and 3 are not.
void StrChoiceParam::take_index() {
  if (!by_index()) return;
  const int chosen = index();
  if (chosen < 0 || chosen >= option_count()) return;
  const std::string& id = options_->ids[static_cast<std::size_t>(chosen)];
  if (id_->value() != id) id_->set_value(id);
}

// An id missing from the list, such as one saved with other options, keeps its stored text, and
// the index is not moved.
void StrChoiceParam::show_id() {
  if (!by_index()) return;
  const int found = options_->index_of(id_->value());
  if (found >= 0) set_index(found);
}

// This is the host's index without a range check, so take_index tests it before using it on the
// ids.
int StrChoiceParam::index() const {
  int v = 0;
  check(ps().paramGetValue(handle_, &v), name_);
  return v;
}

// Like take_index, this writes only on a difference, so a change handed back and forth between
// index and id comes to rest once they agree.
void StrChoiceParam::set_index(int index) {
  if (this->index() != index) check(ps().paramSetValue(handle_, index), name_);
}

std::string StringParam::value() const {
  char* v = nullptr;
  check(ps().paramGetValue(handle_, &v), name_);
  return v ? std::string(v) : std::string();
}
std::string StringParam::value_at(double time) const {
  char* v = nullptr;
  check(ps().paramGetValueAtTime(handle_, time, &v), name_);
  return v ? std::string(v) : std::string();
}
// The host receives null-terminated text, so anything after an embedded null character does not
// reach it.
void StringParam::set_value(const std::string& value) { check(ps().paramSetValue(handle_, value.c_str()), name_); }

}  // namespace lumivane::ofx::support
