#pragma once

#include <CL/cl.h>

#include "lumivane/gpu/impl/platform.hpp"

namespace lumivane::opencl {

/// The binding of one command queue to its device and context; owns none of them.
class Context {
 public:
  explicit Context(const void* command_queue);

  TextureSize get_max_texture_size(int type) const;
  /// The library type flag of the device.
  int get_device_type() const;
  cl_command_queue get_queue() const noexcept { return command_queue_; }
  cl_device_id get_device() const noexcept { return device_; }
  cl_context get_context() const noexcept { return context_; }

 protected:
  cl_command_queue command_queue_ = nullptr;
  cl_device_id device_ = nullptr;
  cl_context context_ = nullptr;
  mutable cl_int last_error_ = CL_SUCCESS;
};

/// Platform part of every `lumivane::Command` in the OpenCL build.
class Command final : public impl::Command {
 public:
  Command(const void* command_queue, bool wait_until_completed)
      : context_(command_queue) {
    wait_until_completed_ = wait_until_completed;
  }
  TextureSize get_max_texture_size(int type) const override { return context_.get_max_texture_size(type); }
  int get_device_type() const override { return context_.get_device_type(); }
  const Context& context() const noexcept { return context_; }

 private:
  Context context_;
};

}  // namespace lumivane::opencl
