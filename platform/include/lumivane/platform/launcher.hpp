#pragma once
// Starts a program of the bundle with a list of arguments, blocks until it has ended, then calls
// a completion handler.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumivane/platform/error.hpp"

namespace lumivane::platform {

namespace impl {
class Launcher;
}

class LauncherProtocol {
 public:
  /// Called once per launch: (process id, 0) after a run that exited with status 0;
  /// (process id, status) after a run that failed, the status being the exit code, or 128 plus
  /// the signal number for a program killed by a signal; (-1, -1) when the program did not start.
  using CompletionHandler = std::function<void(int, int)>;

  virtual ~LauncherProtocol() = default;

  /// Stores the path when the file is readable; otherwise 602 with an empty text and the stored
  /// path stays as it was.
  virtual Error set_executable(const std::string& path) = 0;
  /// Replaces the arguments. Each reaches the program as one argument, exactly as given:
  /// nothing passes through a shell or a command-line parser.
  virtual void set_arguments(const std::vector<std::string>& arguments) = 0;
  /// Starts the program, waits for it to end and calls the handler before returning. Success
  /// only for a program that exited with status 0; 500 when it could not be started
  /// ("CreateProcess failed for %s" with the command line) or when it failed or crashed.
  virtual Error launch() = 0;
  virtual void set_completion_handler(CompletionHandler handler) = 0;
  /// Sets a variable in the started program's environment only; the caller's own environment
  /// is left as it is.
  virtual void set_environment_variable(const std::string& name, const std::string& value) = 0;
};

class Launcher final : public LauncherProtocol {
 public:
  Launcher();
  ~Launcher() override;
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  Error set_executable(const std::string& path) override;
  void set_arguments(const std::vector<std::string>& arguments) override;
  Error launch() override;
  void set_completion_handler(CompletionHandler handler) override;
  void set_environment_variable(const std::string& name, const std::string& value) override;

 private:
  std::unique_ptr<impl::Launcher> impl_;
};

}  // namespace lumivane::platform
