#pragma once
// POSIX implementation of the process launcher: posix_spawn with an argument vector.

#include <map>
#include <string>
#include <vector>

#include "lumivane/platform/launcher.hpp"

namespace lumivane::platform {

namespace posix {

class Launcher : public LauncherProtocol {
 public:
  Error set_executable(const std::string& path) override;
  void set_arguments(const std::vector<std::string>& arguments) override;
  Error launch() override;
  void set_completion_handler(CompletionHandler handler) override;
  void set_environment_variable(const std::string& name, const std::string& value) override;

  /// The executable followed by each argument as blank, quote, argument, quote: the form the
  /// messages show.
  std::string command_line() const;

 private:
  std::string executable_;
  std::vector<std::string> arguments_;
  std::map<std::string, std::string> environment_;
  CompletionHandler handler_;
};

}  // namespace posix

namespace impl {
/// The implementation this platform builds.
class Launcher final : public posix::Launcher {};
}  // namespace impl

}  // namespace lumivane::platform
