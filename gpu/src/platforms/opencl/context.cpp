/*
 * Resolves a command queue to its device and context once, at construction, and answers device
 * queries from those handles afterwards. The constructor throws when either lookup fails, so a
 * finished object holds both. The OpenCL calls leave their status in last_error_, which is mutable
 * so that the const queries can write it too.
 */
#include "platforms/opencl/context.hpp"

#include <stdexcept>

#include "lumivane/gpu/opencl/cl_helper.hpp"

namespace lumivane::opencl {

Context::Context(const void* command_queue)
    : command_queue_(static_cast<cl_command_queue>(const_cast<void*>(command_queue))) {
  last_error_ = clGetCommandQueueInfo(command_queue_, CL_QUEUE_DEVICE, sizeof device_, &device_, nullptr);
  if (last_error_ != CL_SUCCESS) throw std::runtime_error("Unable to get OpenCL the device");
  last_error_ = clGetCommandQueueInfo(command_queue_, CL_QUEUE_CONTEXT, sizeof context_, &context_, nullptr);
  if (last_error_ != CL_SUCCESS) throw std::runtime_error("Unable to get OpenCL context");
}

int Context::get_device_type() const {
  cl_device_type type = 0;
  last_error_ = clGetDeviceInfo(device_, CL_DEVICE_TYPE, sizeof type, &type, nullptr);
  if (last_error_ != CL_SUCCESS) throw std::runtime_error("Unable to get OpenCL device info");
  return device::library_type(type);
}

TextureSize Context::get_max_texture_size(int type) const {
  struct Query {
    cl_device_info width, height, depth;
  };
  const bool three_d = type == 2;
  const Query query = three_d ? Query{CL_DEVICE_IMAGE3D_MAX_WIDTH, CL_DEVICE_IMAGE3D_MAX_HEIGHT,
                                      CL_DEVICE_IMAGE3D_MAX_DEPTH}
                              : Query{CL_DEVICE_IMAGE2D_MAX_WIDTH, CL_DEVICE_IMAGE2D_MAX_HEIGHT, 0};
  auto ask = [&](cl_device_info what) -> std::uint64_t {
    size_t value = 0;
    last_error_ = clGetDeviceInfo(device_, what, sizeof value, &value, nullptr);
    if (last_error_ != CL_SUCCESS) throw std::runtime_error("Unable to get OpenCL context");
    return value;
  };
  // A 2D query does not ask the device for a depth: the 0 in its Query goes unused and the answer
  // is 1. Limits of 16384 by 16384 come back as {16384, 16384, 1}.
  return {ask(query.width), ask(query.height), three_d ? ask(query.depth) : 1};
}

}  // namespace lumivane::opencl
