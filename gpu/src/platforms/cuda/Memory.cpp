/*
 * Allocates, wraps, copies and frees linear device memory. The steps that call CUDA first open a
 * ContextScope on the holder's own context, since the runtime works on whatever context the thread
 * has current. Constructors report a failure by throwing, the content copies by returning an
 * Error, and the destructor only logs. owns_ decides whether the destructor frees the block: it is
 * set for allocated memory and stays false for wrapped memory.
 */
#include "Memory.hpp"

#include <cuda_runtime_api.h>

#include <stdexcept>
#include <string>

#include "Driver.hpp"
#include "Error.hpp"
#include "lumivane/platform/log.hpp"

namespace lumivane::cuda {

MemoryHolder::MemoryHolder(const void* command_queue, const void* buffer, std::size_t length)
    : Context(command_queue), length_(length) {
  if (length == 0)
    throw std::runtime_error("Device memory could not be allocated with size: " + std::to_string(length));
  ContextScope scope(*this);
  void* block = nullptr;
  check(cudaMalloc(&block, length_), "cudaMalloc((void**)&memobj_, length_)");
  memobj_ = reinterpret_cast<CUdeviceptr>(block);
  owns_ = true;
  // cudaMalloc does not clear memory, so without a source the block holds undefined bytes.
  if (!buffer) return;
  const cudaError_t copied = cudaMemcpyAsync(block, buffer, length, cudaMemcpyHostToDevice, get_cu_command_queue());
  if (copied != cudaSuccess) {
    // The destructor does not run for a constructor that throws.
    cudaFree(block);
    memobj_ = 0;
    // `copied` is a failure code here, so this check throws and the constructor never completes.
    check(copied, "cudaMemcpyAsync((void*)memobj_, p, length, cudaMemcpyHostToDevice, get_cu_command_queue())");
  }
}

MemoryHolder::MemoryHolder(const void* command_queue, void* device_memory)
    : Context(command_queue), memobj_(reinterpret_cast<CUdeviceptr>(device_memory)) {
  ContextScope scope(*this);
  CUdeviceptr base = 0;
  check(driver::mem_get_address_range(&base, &length_, memobj_), "cuMemGetAddressRange (&pbase, &length_, memobj_ )");
}

MemoryHolder::~MemoryHolder() {
  if (!owns_ || memobj_ == 0) return;
  // A destructor runs inside the host's render; whatever goes wrong here must not end the host.
  try {
    ContextScope scope(*this);
    const cudaError_t freed = cudaFree(reinterpret_cast<void*>(memobj_));
    if (freed != cudaSuccess) LUMIVANE_LOG("cuda::MemoryHolder::~MemoryHolder: %s", cudaGetErrorName(freed));
  } catch (const std::exception& e) {
    LUMIVANE_LOG("cuda::MemoryHolder::~MemoryHolder: %s", e.what());
  }
}

// Copies the whole block, so the buffer must hold at least get_length() bytes: for a 1024-byte
// block, a length of 1000 is refused and one of 4096 receives 1024 bytes.
Error MemoryHolder::get_contents(void* buffer, std::size_t length) {
  if (memobj_ == 0) return Error(kMemoryTooSmall, "Memory object is null");
  if (length < get_length()) return Error(kMemoryTooSmall, "Buffer length not enough to copy memory object");
  return copy_with_host(buffer, reinterpret_cast<const void*>(memobj_), get_length(), cudaMemcpyDeviceToHost,
                        "cudaMemcpyAsync(buffer, (const void *)memobj_, get_length(), cudaMemcpyDeviceToHost, "
                        "get_cu_command_queue())");
}

// Writes from the start of the block and accepts a shorter buffer: 256 bytes into a 1024-byte
// block leave the last 768 as they were.
Error MemoryHolder::set_contents(const void* buffer, std::size_t length) {
  if (memobj_ == 0) return Error(kMemoryTooSmall, "Memory object is null");
  if (length > get_length()) return Error(kMemoryTooSmall, "Memory object too small for the buffer");
  return copy_with_host(reinterpret_cast<void*>(memobj_), buffer, length, cudaMemcpyHostToDevice,
                        "cudaMemcpyAsync((void*)memobj_, buffer, length, cudaMemcpyHostToDevice, "
                        "get_cu_command_queue())");
}

// `call` is the text of the copy for the error report; a thrown report becomes the returned Error.
Error MemoryHolder::copy_with_host(void* to, const void* from, std::size_t length, cudaMemcpyKind kind,
                                   const char* call) {
  try {
    ContextScope scope(*this);
    check(cudaMemcpyAsync(to, from, length, kind, get_cu_command_queue()), call);
    // A pinned host buffer would otherwise still be in use when the caller takes it back.
    check(cudaStreamSynchronize(get_cu_command_queue()), "cudaStreamSynchronize(get_cu_command_queue())");
  } catch (const std::exception& e) {
    return exception_error(e);
  }
  return {};
}

}  // namespace lumivane::cuda
