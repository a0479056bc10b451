#include "posix/launcher.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "lumivane/platform/log.hpp"
#include "lumivane/platform/utf8.hpp"

extern char** environ;

namespace lumivane::platform::posix {

namespace {

constexpr int kNotStarted = -1;
constexpr int kStatusUnknown = -1;
constexpr int kSignalStatusBase = 128;

// Spawn attributes and file actions with their destroy calls tied to scope.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    // The started program gets the standard streams only, as a program started from a desktop
    // would, and none of the host's other open files.
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    // A host may block or handle signals in its threads; the program starts with the defaults.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Pointers into the given strings, ending with the null pointer execve expects.
std::vector<char*> pointer_list(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<std::string> child_environment(const std::map<std::string, std::string>& additions) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text(*entry);
    if (!additions.count(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : additions) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace

Error Launcher::set_executable(const std::string& path) {
  if (!is_accessible(path, kFileReadable)) return Error(kNotFound, "");
  executable_ = path;
  return {};
}

void Launcher::set_arguments(const std::vector<std::string>& arguments) { arguments_ = arguments; }

void Launcher::set_completion_handler(CompletionHandler handler) { handler_ = std::move(handler); }

void Launcher::set_environment_variable(const std::string& name, const std::string& value) {
  environment_[name] = value;
}

std::string Launcher::command_line() const {
  std::string line = executable_;
  for (const std::string& argument : arguments_) line += " \"" + argument + "\"";
  return line;
}

Error Launcher::launch() {
  const std::string line = command_line();
  LUMIVANE_LOG("Launcher::launch: %s", line.c_str());

  std::vector<std::string> argument_texts{executable_};
  argument_texts.insert(argument_texts.end(), arguments_.begin(), arguments_.end());
  std::vector<std::string> environment_texts = child_environment(environment_);
  std::vector<char*> argv = pointer_list(argument_texts);
  std::vector<char*> envp = pointer_list(environment_texts);

  const SpawnSetup setup;
  pid_t pid = 0;
  const int spawn_error =
      ::posix_spawn(&pid, executable_.c_str(), setup.actions(), setup.attributes(), argv.data(), envp.data());
  if (spawn_error != 0) {
    LUMIVANE_LOG("Launcher::launch: %s", std::strerror(spawn_error));
    if (handler_) handler_(kNotStarted, kNotStarted);
    return Error(kProcessFailed, error_format("CreateProcess failed for %s", line.c_str()));
  }

  int status = 0;
  pid_t waited = 0;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);

  // A program that failed or crashed must not look like one that did its work.
  int handler_status = 0;
  Error result;
  if (waited < 0) {
    // Only when the host has set SIGCHLD to be ignored: the system reaped the program itself.
    handler_status = kStatusUnknown;
    result = Error(kProcessFailed, error_format("%s ended with an unknown status", line.c_str()));
  } else if (WIFSIGNALED(status)) {
    const int signal_number = WTERMSIG(status);
    handler_status = kSignalStatusBase + signal_number;
    result = Error(kProcessFailed, error_format("%s was ended by signal %d (%s)", line.c_str(), signal_number,
                                                strsignal(signal_number)));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    handler_status = WEXITSTATUS(status);
    result = Error(kProcessFailed, error_format("%s exited with code %d", line.c_str(), handler_status));
  }
  LUMIVANE_LOG("Launcher::launch: process %d ended with %d", static_cast<int>(pid), handler_status);
  if (handler_) handler_(static_cast<int>(pid), handler_status);
  return result;
}

}  // namespace lumivane::platform::posix
