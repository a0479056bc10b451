/*
 * Forwards each call of the public launcher to the platform's implementation, which is created in
 * the constructor and owned through impl_; launch() there starts the program and returns only once
 * it has ended or failed to start.
 */
#include "lumivane/platform/launcher.hpp"

#include "posix/launcher.hpp"

namespace lumivane::platform {

Launcher::Launcher() : impl_(std::make_unique<impl::Launcher>()) {}
Launcher::~Launcher() = default;

Error Launcher::set_executable(const std::string& path) { return impl_->set_executable(path); }
void Launcher::set_arguments(const std::vector<std::string>& arguments) { impl_->set_arguments(arguments); }
Error Launcher::launch() { return impl_->launch(); }
void Launcher::set_completion_handler(CompletionHandler handler) { impl_->set_completion_handler(std::move(handler)); }
void Launcher::set_environment_variable(const std::string& name, const std::string& value) {
  impl_->set_environment_variable(name, value);
}

}  // namespace lumivane::platform
