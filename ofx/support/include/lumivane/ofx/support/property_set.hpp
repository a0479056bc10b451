#pragma once
// Typed access to OFX property sets through the host's property suite.

#include <ofx/ofx.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::ofx::support {

// A failed OFX call; the main entry turns it back into its status code.
class Exception : public std::runtime_error {
 public:
  Exception(OfxStatus status, const std::string& what) : std::runtime_error(what), status_(status) {}
  OfxStatus status() const noexcept { return status_; }

 private:
  OfxStatus status_;
};

// Throws Exception when status is not kOfxStatOK; `what` names the call's subject.
void check(OfxStatus status, std::string_view what);

// The OFX boundary's answer to the exception being handled, for an entry point's `catch (...)`:
// an Exception's own status, kOfxStatErrMemory for an allocation failure, kOfxStatFailed for any
// other standard exception, kOfxStatErrUnknown for anything else. Logs the action with the
// failure's text; the host learns only the status, so whatever the user must read is sent as a
// message before the exception leaves the plug-in's code.
OfxStatus failure_status(const char* action) noexcept;

// Properties a conforming host may not know: the GPU render properties and the later additions
// to the standard. A host that answers kOfxStatErrUnknown when the plug-in sets one of them has
// simply no use for it; every other property a plug-in sets is required.
bool is_optional_property(std::string_view name);

class PropertySet {
 public:
  PropertySet() = default;
  explicit PropertySet(OfxPropertySetHandle handle) : handle_(handle) {}
  OfxPropertySetHandle handle() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

  void set_string(const char* name, const std::string& value, int index = 0);
  void set_int(const char* name, int value, int index = 0);
  void set_double(const char* name, double value, int index = 0);
  void set_pointer(const char* name, void* value, int index = 0);
  void set_ints(const char* name, const std::vector<int>& values);
  void set_doubles(const char* name, const std::vector<double>& values);
  void set_bool(const char* name, bool value, int index = 0) { set_int(name, value ? 1 : 0, index); }

  std::string get_string(const char* name, int index = 0) const;
  int get_int(const char* name, int index = 0) const;
  double get_double(const char* name, int index = 0) const;
  void* get_pointer(const char* name, int index = 0) const;
  bool get_bool(const char* name, int index = 0) const { return get_int(name, index) != 0; }
  int dimension(const char* name) const;
  // 0 when the host lacks the property.
  int find_dimension(const char* name) const;
  std::vector<std::string> get_strings(const char* name) const;

  // Reads that treat a property the host lacks as absent instead of failing.
  std::optional<int> find_int(const char* name, int index = 0) const;
  std::optional<double> find_double(const char* name, int index = 0) const;
  std::optional<std::string> find_string(const char* name, int index = 0) const;
  std::optional<void*> find_pointer(const char* name, int index = 0) const;

  void reset(const char* name);

  // Writes a host may refuse on an instance at run time (a parameter's options, default, label,
  // hint, visibility): attempted; a refusal, whatever its status, is logged once per property and
  // status and answered with false, so that the effect goes on with what the host holds.
  bool try_set_string(const char* name, const std::string& value, int index = 0);
  bool try_set_int(const char* name, int value, int index = 0);
  bool try_set_double(const char* name, double value, int index = 0);
  bool try_set_bool(const char* name, bool value, int index = 0) { return try_set_int(name, value ? 1 : 0, index); }
  // Replaces every value at once.
  bool try_set_strings(const char* name, const std::vector<std::string>& values);
  bool try_reset(const char* name);

 private:
  OfxPropertySetHandle handle_ = nullptr;
};

}  // namespace lumivane::ofx::support
