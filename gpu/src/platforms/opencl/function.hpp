#pragma once

#include <CL/cl.h>

#include <memory>
#include <string>
#include <vector>

#include "lumivane/gpu/impl/platform.hpp"
#include "platforms/opencl/context.hpp"

namespace lumivane::opencl {

/// Releases every kernel the functions looked up; the caller holds the launch mutex.
void release_kernels();

/// Platform part of `lumivane::Function`: the kernel of its queue (held) and its launch.
class Function final : public impl::Function {
 public:
  Function(std::shared_ptr<opencl::Command> command, std::string kernel_name, std::string library_path);
  /// The kernel stays with the function also when its queue's kernels are dropped meanwhile.
  ~Function() override;
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;

  std::size_t get_block_max_size() const override;
  CommandEncoder::ComputeSize ask_compute_size(std::size_t width, std::size_t height,
                                               std::size_t depth) const override;
  void execute(const lumivane::Function::Binding& binding) override;

 private:
  void enqueue(const CommandEncoder::ComputeSize& compute);

  std::shared_ptr<opencl::Command> command_;
  std::string kernel_name_;
  std::string library_path_;
  cl_kernel kernel_ = nullptr;
  cl_uint argument_count_ = 0;
  std::vector<cl_kernel_arg_access_qualifier> access_;  // per argument
};

}  // namespace lumivane::opencl
