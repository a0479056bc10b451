/*
 * Fronts a compute platform with two classes that hold almost no logic themselves. Command wraps a
 * queue and a platform command; Function adds a named kernel from a library and runs it through a
 * caller's binding. Construction order carries the link between them, because the base's platform
 * command is what the kernel function is made from.
 */
#include "lumivane/gpu/command.hpp"

#include "lumivane/gpu/impl/platform.hpp"

namespace lumivane {

Command::Command(const void* command_queue, bool wait_until_completed)
    : command_queue_(command_queue),
      platform_(impl::platform().make_command(command_queue, wait_until_completed)) {}

Command::~Command() = default;

void Command::set_wait_completed(bool wait_until_completed) { platform_->set_wait_completed(wait_until_completed); }

bool Command::get_wait_completed() const { return platform_->get_wait_completed(); }

TextureSize Command::get_max_texture_size(int type) const {
  // A type outside the range i1d to i3d gets one texel per axis, and the platform is not asked.
  if (type < TextureDesc::i1d || type > TextureDesc::i3d) return {1, 1, 1};
  return platform_->get_max_texture_size(type);
}

int Command::get_device_type() const { return platform_->get_device_type(); }

std::shared_ptr<TextureHolder> Command::make_texture(std::size_t width, std::size_t height, std::size_t depth) const {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  // The type follows from the extents, so it cannot be chosen separately from them.
  desc.type = TextureDesc::type_for(width, height, depth);
  return TextureHolder::Make(command_queue_, desc);
}

// The base is constructed before function_, so get_platform() already has its command when
// make_function receives it.
Function::Function(const void* command_queue, const std::string& kernel_name, bool wait_until_completed,
                   const std::string& library_path)
    : Command(command_queue, wait_until_completed),
      kernel_name_(kernel_name),
      library_path_(library_path),
      function_(impl::platform().make_function(get_platform(), kernel_name, library_path)) {}

std::size_t Function::get_block_max_size() const { return function_->get_block_max_size(); }

// The texture is dereferenced at once and must not be null.
CommandEncoder::ComputeSize Function::ask_compute_size(const std::shared_ptr<TextureHolder>& texture) const {
  return ask_compute_size(texture->get_width(), texture->get_height(), texture->get_depth());
}

CommandEncoder::ComputeSize Function::ask_compute_size(const CommandEncoder::Size& size) const {
  return ask_compute_size(size.width, size.height, size.depth);
}

CommandEncoder::ComputeSize Function::ask_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const {
  return function_->ask_compute_size(width, height, depth);
}

void Function::execute(const Binding& binding) { function_->execute(binding); }

}  // namespace lumivane
