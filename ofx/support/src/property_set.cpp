/*
 * Wraps the host's property suite and translates between its status codes and C++ exceptions. The
 * plain setters and getters throw on failure, the find_ readers return an empty result or zero,
 * and the try_ writers log a refusal and return false. Choosing a family therefore decides whether
 * a missing property stops the caller. On the way back to the host, failure_status turns the
 * exception in flight into a status.
 */
#include <lumivane/ofx/support/host.hpp>
#include <lumivane/ofx/support/property_set.hpp>
#include <lumivane/platform/error.hpp>
#include <lumivane/platform/log.hpp>

#include <mutex>
#include <new>
#include <set>
#include <utility>

namespace lumivane::ofx::support {

// Anything but kOfxStatOK throws, including statuses that are not errors in OFX, such as
// kOfxStatReplyDefault.
void check(OfxStatus status, std::string_view what) {
  if (status != kOfxStatOK) throw Exception(status, std::string(what));
}

// Call this from within a catch block: it rethrows the current exception to find its type, and
// with none in flight the bare throw would end the process. The status starts as unknown and keeps
// that value for types not derived from std::exception.
OfxStatus failure_status(const char* action) noexcept {
  OfxStatus status = kOfxStatErrUnknown;
  try {
    throw;
  } catch (const Exception& e) {
    status = e.status();
  } catch (const std::bad_alloc&) {
    // This handler must stand before the one for std::exception, its base class, or running out of
    // memory would be reported as a plain failure.
    status = kOfxStatErrMemory;  // logged below with the failure's text
  } catch (const std::exception&) {
    status = kOfxStatFailed;  // logged below with the failure's text
  } catch (...) {
    // Not a standard exception: kOfxStatErrUnknown.
  }
  LUMIVANE_LOG("OFX %s failed (status %d): %s", action ? action : "action", status, exception_text().c_str());
  return status;
}

namespace {

constexpr std::string_view kOptionalProperties[] = {
    // GPU rendering, standard 1.5 and host extensions.
    kOfxImageEffectPropOpenCLRenderSupported, kOfxImageEffectPropOpenCLSupported,
    kOfxImageEffectPropCudaRenderSupported, kOfxImageEffectPropCudaStreamSupported,
    kOfxImageEffectPropMetalRenderSupported, kOfxImageEffectPropOpenGLRenderSupported,
    // Later additions to the effect and parameter descriptions.
    kOfxImageEffectPropNoSpatialAwareness, kOfxImageEffectPluginPropOverlayInteractV2, kOfxParamPropChoiceOrder,
    kOfxParamPropUseHostOverlayHandle};

// A write the host refused; an optional property the host does not know is no failure.
void check_set(OfxStatus status, const char* name) {
  // Both conditions are needed: an optional property refused for another reason, such as a bad
  // index, still throws.
  if (status == kOfxStatErrUnknown && is_optional_property(name)) return;
  check(status, name);
}

// A run-time write the host refused: logged the first time the property meets the status.
bool accepted(OfxStatus status, const char* name) {
  if (status == kOfxStatOK) return true;
  static std::mutex mutex;
  // Shared by all property sets in the process, so a refusal met by one effect is not logged again
  // for another. The same property with a different status is logged once more.
  static std::set<std::pair<std::string, OfxStatus>> logged;
  std::lock_guard lock(mutex);
  if (logged.emplace(name ? name : "", status).second)
    LUMIVANE_LOG("PropertySet: the host refused a write of %s (status %d); the effect goes on without it",
                 name ? name : "", status);
  return false;
}

}  // namespace

bool is_optional_property(std::string_view name) {
  // string_view compares the characters, so a name from another module matches even if its address
  // differs.
  for (std::string_view optional : kOptionalProperties)
    if (name == optional) return true;
  return false;
}

void PropertySet::set_string(const char* name, const std::string& value, int index) {
  check_set(property_suite().propSetString(handle_, name, index, value.c_str()), name);
}
void PropertySet::set_int(const char* name, int value, int index) {
  check_set(property_suite().propSetInt(handle_, name, index, value), name);
}
void PropertySet::set_double(const char* name, double value, int index) {
  check_set(property_suite().propSetDouble(handle_, name, index, value), name);
}
void PropertySet::set_pointer(const char* name, void* value, int index) {
  check_set(property_suite().propSetPointer(handle_, name, index, value), name);
}
// The host is told the element count, so the number of values passed must suit the property's
// dimension.
void PropertySet::set_ints(const char* name, const std::vector<int>& values) {
  check_set(property_suite().propSetIntN(handle_, name, static_cast<int>(values.size()), values.data()), name);
}
void PropertySet::set_doubles(const char* name, const std::vector<double>& values) {
  check_set(property_suite().propSetDoubleN(handle_, name, static_cast<int>(values.size()), values.data()), name);
}

// The characters belong to the host, so they are copied before returning. A null pointer reported
// with success reads as an empty string, while a failed status throws.
std::string PropertySet::get_string(const char* name, int index) const {
  char* value = nullptr;
  check(property_suite().propGetString(handle_, name, index, &value), name);
  return value ? std::string(value) : std::string();
}
int PropertySet::get_int(const char* name, int index) const {
  int value = 0;
  check(property_suite().propGetInt(handle_, name, index, &value), name);
  return value;
}
double PropertySet::get_double(const char* name, int index) const {
  double value = 0;
  check(property_suite().propGetDouble(handle_, name, index, &value), name);
  return value;
}
void* PropertySet::get_pointer(const char* name, int index) const {
  void* value = nullptr;
  check(property_suite().propGetPointer(handle_, name, index, &value), name);
  return value;
}
int PropertySet::dimension(const char* name) const {
  int count = 0;
  check(property_suite().propGetDimension(handle_, name, &count), name);
  return count;
}
// Returns 0 for a null handle or a property the host does not know, where dimension would throw.
// That lets callers use the result as the index for appending.
int PropertySet::find_dimension(const char* name) const {
  int count = 0;
  if (!handle_ || property_suite().propGetDimension(handle_, name, &count) != kOfxStatOK) return 0;
  return count;
}

// A missing property throws in dimension, but one with no values gives an empty vector.
std::vector<std::string> PropertySet::get_strings(const char* name) const {
  std::vector<std::string> values;
  const int count = dimension(name);
  for (int i = 0; i < count; ++i) values.push_back(get_string(name, i));
  return values;
}

// The handle is tested before the suite is called, so a property set without a handle behaves like
// one without the property.
std::optional<int> PropertySet::find_int(const char* name, int index) const {
  int value = 0;
  if (!handle_ || property_suite().propGetInt(handle_, name, index, &value) != kOfxStatOK) return std::nullopt;
  return value;
}
std::optional<double> PropertySet::find_double(const char* name, int index) const {
  double value = 0;
  if (!handle_ || property_suite().propGetDouble(handle_, name, index, &value) != kOfxStatOK) return std::nullopt;
  return value;
}
// A null string reported with success counts as present but empty, unlike a failed read, which
// gives nullopt.
std::optional<std::string> PropertySet::find_string(const char* name, int index) const {
  char* value = nullptr;
  if (!handle_ || property_suite().propGetString(handle_, name, index, &value) != kOfxStatOK) return std::nullopt;
  return value ? std::string(value) : std::string();
}
// A stored null pointer comes back as an optional that holds null, so testing the optional alone
// does not prove that the pointer is usable.
std::optional<void*> PropertySet::find_pointer(const char* name, int index) const {
  void* value = nullptr;
  if (!handle_ || property_suite().propGetPointer(handle_, name, index, &value) != kOfxStatOK) return std::nullopt;
  return value;
}

void PropertySet::reset(const char* name) { check(property_suite().propReset(handle_, name), name); }

bool PropertySet::try_set_string(const char* name, const std::string& value, int index) {
  return accepted(property_suite().propSetString(handle_, name, index, value.c_str()), name);
}
bool PropertySet::try_set_int(const char* name, int value, int index) {
  return accepted(property_suite().propSetInt(handle_, name, index, value), name);
}
bool PropertySet::try_set_double(const char* name, double value, int index) {
  return accepted(property_suite().propSetDouble(handle_, name, index, value), name);
}
bool PropertySet::try_set_strings(const char* name, const std::vector<std::string>& values) {
  // A refused reset returns before any value is written and leaves the old list in place. If the
  // reset succeeds and the write below is refused, the old list is not restored.
  if (!try_reset(name)) return false;
  // These pointers refer into the strings of values, which outlive the host call. An empty list
  // passes a count of 0.
  std::vector<const char*> texts;
  for (const auto& value : values) texts.push_back(value.c_str());
  return accepted(property_suite().propSetStringN(handle_, name, static_cast<int>(texts.size()), texts.data()), name);
}
bool PropertySet::try_reset(const char* name) { return accepted(property_suite().propReset(handle_, name), name); }

}  // namespace lumivane::ofx::support
