/*
 * Holds an OpenCL buffer, either allocated here or bound to an existing handle, and copies it to
 * and from host memory. Both constructors throw on failure, so get_contents and set_contents work
 * on a buffer whose length_ is known. Both transfers block and report trouble through Error, with
 * the driver's code left in last_error_.
 */
#include <stdexcept>
#include <string>

#include "platforms/opencl/holders.hpp"

namespace lumivane::opencl {

MemoryHolder::MemoryHolder(const void* command_queue, const void* buffer, std::size_t length, int flags)
    : Context(command_queue), length_(length) {
  const std::string failure = "Device memory could not be allocated with size: " + std::to_string(length);
  if (length == 0) throw std::runtime_error(failure);
  cl_mem_flags cl_flags = CL_MEM_READ_WRITE;
  // Initial data takes precedence: with a buffer given, device_only is ignored.
  if (buffer) {
    cl_flags |= CL_MEM_COPY_HOST_PTR;
  } else if (flags & lumivane::MemoryHolder::device_only) {
    // The driver refuses host reads and writes of such a buffer, so get_contents and set_contents
    // return kFailure.
    cl_flags |= CL_MEM_HOST_NO_ACCESS;
  }
  cl_int result = CL_SUCCESS;
  buffer_ = clCreateBuffer(context_, cl_flags, length, const_cast<void*>(buffer), &result);
  if (result != CL_SUCCESS || !buffer_) throw std::runtime_error(failure);
  owns_memory_ = true;
}

MemoryHolder::MemoryHolder(const void* command_queue, void* device_memory) : Context(command_queue) {
  cl_mem memory = static_cast<cl_mem>(device_memory);
  cl_mem_object_type type = 0;
  if (!memory || clGetMemObjectInfo(memory, CL_MEM_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) {
    throw std::runtime_error("Device memory could not bind with device handler object");
  }
  // Images are cl_mem handles too and would pass the query above.
  if (type != CL_MEM_OBJECT_BUFFER) throw std::runtime_error("Device memory is not a memory object");
  size_t size = 0;
  if (clGetMemObjectInfo(memory, CL_MEM_SIZE, sizeof size, &size, nullptr) != CL_SUCCESS) {
    throw std::runtime_error("Device memory could not get memory size");
  }
  buffer_ = memory;
  length_ = size;
}

MemoryHolder::~MemoryHolder() {
  if (owns_memory_ && buffer_) clReleaseMemObject(buffer_);
}

Error MemoryHolder::get_contents(void* buffer, std::size_t length) {
  if (!buffer_) return Error(kMemoryTooSmall, "Memory object is null");
  // The whole buffer is read: with length_ 1024, a length of 512 is refused and 2048 receives 1024
  // bytes.
  if (length < length_) return Error(kMemoryTooSmall, "Buffer length not enough to copy memory object");
  last_error_ = clEnqueueReadBuffer(command_queue_, buffer_, CL_TRUE, 0, length_, buffer, 0, nullptr, nullptr);
  if (last_error_ != CL_SUCCESS) return Error(kFailure, "Memory could not be read");
  return {};
}

Error MemoryHolder::set_contents(const void* buffer, std::size_t length) {
  if (!buffer_) return Error(kMemoryTooSmall, "Memory object is null");
  // A shorter write is allowed: 512 bytes into 1024 leave the rest unchanged.
  if (length > length_) return Error(kMemoryTooSmall, "Memory object too small for the buffer");
  last_error_ = clEnqueueWriteBuffer(command_queue_, buffer_, CL_TRUE, 0, length, buffer, 0, nullptr, nullptr);
  if (last_error_ != CL_SUCCESS) return Error(kFailure, "Memory could not be written");
  return {};
}

}  // namespace lumivane::opencl
