/*
 * Looks up kernels, records their arguments and launches them. A Function takes its kernel from a
 * cache kept per queue, creating it from the program on the first request, and holds its own
 * reference to it. For each launch, execute hands a fresh CommandEncoder to the binding callback,
 * which packs values and object handles into byte slots. Only then, under the launch mutex, are
 * the slots set on the cl_kernel and the kernel enqueued. The same mutex guards the cache, so code
 * that already holds it must not construct a Function or call execute.
 */
#include "platforms/opencl/function.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "lumivane/gpu/memory.hpp"
#include "lumivane/gpu/queue_serial.hpp"
#include "lumivane/gpu/texture.hpp"
#include "platforms/opencl/encoder.hpp"
#include "platforms/opencl/program.hpp"

namespace lumivane::opencl {

namespace {

// Converts each component to Out and lays them side by side; slots must be at least N. A Bool3 of
// true, false, true with 4 slots becomes the 32-bit values 1, 0, 1, 0, which is 16 bytes.
template <typename Out, typename In, int N>
std::vector<std::uint8_t> pack_components(const gpu::Vector<In, N>& value, int slots) {
  // The zero fill gives the unused fourth slot of a 3-component vector a defined value.
  std::vector<std::uint8_t> bytes(slots * sizeof(Out), 0);
  for (int i = 0; i < N; ++i) {
    const Out component = static_cast<Out>(value.v[i]);
    std::memcpy(bytes.data() + i * sizeof(Out), &component, sizeof(Out));
  }
  return bytes;
}

template <int N>
std::vector<std::uint8_t> pack_matrix(const gpu::Matrix<N>& value) {
  std::vector<std::uint8_t> bytes(sizeof value.m);
  std::memcpy(bytes.data(), value.m, sizeof value.m);
  return bytes;
}

// The cache owns one reference to the kernel, dropped by release_kernel; each Function retains
// another for itself.
struct KernelEntry {
  cl_kernel kernel = nullptr;
  cl_uint argument_count = 0;
  std::vector<cl_kernel_arg_access_qualifier> access;  // per argument
};

// A kernel is known by its library (empty: the built-in kernels) and its name: two libraries may
// hold kernels of the same name.
using KernelKey = std::pair<std::string, std::string>;

// How the kernel accesses each argument (images: read or write only); empty when the program
// keeps no argument information.
std::vector<cl_kernel_arg_access_qualifier> argument_access(cl_kernel kernel, cl_uint count) {
  std::vector<cl_kernel_arg_access_qualifier> access(count, CL_KERNEL_ARG_ACCESS_NONE);
  for (cl_uint i = 0; i < count; ++i) {
    if (clGetKernelArgInfo(kernel, i, CL_KERNEL_ARG_ACCESS_QUALIFIER, sizeof access[i], &access[i], nullptr) !=
        CL_SUCCESS) {
      // One failed query discards the whole list, and reject_read_write_image then finds no
      // qualifier to compare and lets the launch through.
      return {};
    }
  }
  return access;
}

void release_kernel(KernelEntry& entry) { clReleaseKernel(entry.kernel); }

// Per queue, so the arguments of one cl_kernel are only ever set by the one borrower of its queue.
QueueObjects<KernelKey, KernelEntry, release_kernel>& kernel_cache() {
  static QueueObjects<KernelKey, KernelEntry, release_kernel> cache;
  return cache;
}

}  // namespace

void release_kernels() { kernel_cache().release_all(); }

std::vector<std::uint8_t> pack(const gpu::Bool4& value) { return pack_components<std::uint32_t>(value, 4); }
std::vector<std::uint8_t> pack(const gpu::Bool3& value) { return pack_components<std::uint32_t>(value, 4); }
std::vector<std::uint8_t> pack(const gpu::Bool2& value) { return pack_components<std::uint32_t>(value, 2); }
std::vector<std::uint8_t> pack(const gpu::Int4& value) { return pack_components<std::int32_t>(value, 4); }
std::vector<std::uint8_t> pack(const gpu::Int3& value) { return pack_components<std::int32_t>(value, 4); }
std::vector<std::uint8_t> pack(const gpu::Int2& value) { return pack_components<std::int32_t>(value, 2); }
std::vector<std::uint8_t> pack(const gpu::UInt4& value) { return pack_components<std::uint32_t>(value, 4); }
std::vector<std::uint8_t> pack(const gpu::UInt3& value) { return pack_components<std::uint32_t>(value, 4); }
std::vector<std::uint8_t> pack(const gpu::UInt2& value) { return pack_components<std::uint32_t>(value, 2); }
std::vector<std::uint8_t> pack(const gpu::Float4& value) { return pack_components<float>(value, 4); }
std::vector<std::uint8_t> pack(const gpu::Float3& value) { return pack_components<float>(value, 4); }
std::vector<std::uint8_t> pack(const gpu::Float2& value) { return pack_components<float>(value, 2); }
std::vector<std::uint8_t> pack(const gpu::Matrix4& value) { return pack_matrix(value); }
std::vector<std::uint8_t> pack(const gpu::Matrix3& value) { return pack_matrix(value); }
std::vector<std::uint8_t> pack(const gpu::Matrix2& value) { return pack_matrix(value); }

// ---- Encoder ----------------------------------------------------------------------------------

CommandEncoder::CommandEncoder(cl_kernel kernel, cl_uint argument_count, cl_device_id device,
                               const std::string& kernel_name)
    : kernel_(kernel),
      argument_count_(argument_count),
      device_(device),
      kernel_name_(kernel_name),
      arguments_(argument_count) {}

// Takes the smaller of the work-group size and the power of two that fits the private memory
// limit. With 3000 bytes per item, 1048576 / 3000 gives 349, rounded down to 256, so a reported
// size of 4096 becomes 256. A reported 100 stays 100: only the memory bound is rounded.
std::size_t CommandEncoder::get_block_max_size() const {
  size_t size = 0;
  if (!kernel_ ||
      clGetKernelWorkGroupInfo(kernel_, device_, CL_KERNEL_WORK_GROUP_SIZE, sizeof size, &size, nullptr) !=
          CL_SUCCESS ||
      size == 0) {
    // Every OpenCL 2.0 device runs work-groups of 256.
    size = 256;
  }
  cl_ulong per_item = 0;
  if (kernel_ &&
      clGetKernelWorkGroupInfo(kernel_, device_, CL_KERNEL_PRIVATE_MEM_SIZE, sizeof per_item, &per_item, nullptr) ==
          CL_SUCCESS &&
      per_item > 0) {
    // An item that needs more than the whole limit makes the quotient 0; raising it to 1 keeps the
    // block size from becoming 0.
    const auto fitting = static_cast<std::size_t>(std::max<cl_ulong>(kWorkGroupPrivateMemory / per_item, 1));
    size = std::min(size, std::bit_floor(fitting));
  }
  return size;
}

void CommandEncoder::set(bool value, int index) {
  const std::uint32_t flag = value ? 1u : 0u;
  set_bytes(&flag, sizeof flag, index);
}

CommandEncoder::Argument& CommandEncoder::slot(int index) {
  // The cast turns a negative index into a huge one, so this single comparison rejects both ends
  // of the range.
  if (static_cast<cl_uint>(index) >= argument_count_) {
    throw std::runtime_error("Unable to pass to kernel " + kernel_name_ + " bytes at index: " + std::to_string(index) +
                             ", error code: " + std::to_string(CL_INVALID_ARG_INDEX));
  }
  if (static_cast<std::size_t>(index) >= arguments_.size()) arguments_.resize(static_cast<std::size_t>(index) + 1);
  return arguments_[static_cast<std::size_t>(index)];
}

// Copies the data, so the caller's buffer may go away as soon as this returns. Binding an index
// again replaces its earlier value.
void CommandEncoder::set_bytes(const void* data, std::size_t size, int index) {
  if (!kernel_) throw std::runtime_error("Unable to pass bytes to null kernel " + kernel_name_);
  if (!data || index < 0) {
    throw std::runtime_error("Unable to pass to kernel " + kernel_name_ +
                             " the memory object at index: " + std::to_string(index));
  }
  Argument& argument = slot(index);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  argument.bytes.assign(bytes, bytes + size);
  // Marks the slot as plain bytes again in case an object was bound here before; otherwise the
  // image check would still treat it as an object.
  argument.object_failure = nullptr;
  argument.bound = true;
}

// Records a memory or texture argument. A null holder arrives here as a null object and throws, so
// it leaves the slot as it was.
void CommandEncoder::set_object(const void* object, const std::shared_ptr<void>& owner, int index,
                                const char* null_kernel, const char* what) {
  if (!kernel_) throw std::runtime_error(std::string(null_kernel) + kernel_name_);
  if (!object || index < 0) {
    throw std::runtime_error("Unable to pass to kernel " + kernel_name_ +
                             " the memory object at index: " + std::to_string(index));
  }
  const cl_mem memory = static_cast<cl_mem>(const_cast<void*>(object));
  Argument& argument = slot(index);
  // The bytes are the cl_mem handle itself, not the contents of the object, because clSetKernelArg
  // expects the address of a handle.
  argument.bytes.resize(sizeof memory);
  std::memcpy(argument.bytes.data(), &memory, sizeof memory);
  // Doubles as the mark of an object argument and as the text of a later error. Only the pointer
  // is kept, so it has to be a string that outlives the encoder, such as a literal.
  argument.object_failure = what;
  argument.bound = true;
  // Binding the index again adds a second owner without dropping the first; all of them go with
  // the encoder.
  keep_alive_.push_back(owner);
}

void CommandEncoder::set(const std::shared_ptr<MemoryHolder>& memory, int index) {
  set_object(memory ? memory->get_memory() : nullptr, memory, index, "Unable to pass memory to null kernel ",
             " the memory object at index: ");
}

void CommandEncoder::set(const std::shared_ptr<TextureHolder>& texture, int index) {
  set_object(texture ? texture->get_memory() : nullptr, texture, index, "Unable to pass texture to null kernel ",
             " the texture buffer at index: ");
}

// Works through the slots in index order. With three arguments and only 0 and 2 bound, it sets 0
// and then throws at 1. The value left on the kernel does no harm, as the next launch has to set
// every argument again before it enqueues.
void CommandEncoder::apply() const {
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    const Argument& argument = arguments_[i];
    if (!argument.bound) {
      throw std::runtime_error("Unable to enqueue kernel: " + kernel_name_ + " argument " + std::to_string(i) +
                               " is not bound");
    }
    const cl_int result = clSetKernelArg(kernel_, static_cast<cl_uint>(i), argument.bytes.size(), argument.bytes.data());
    if (result == CL_SUCCESS) continue;
    if (argument.object_failure) {
      throw std::runtime_error("Unable to pass to kernel " + kernel_name_ + argument.object_failure + std::to_string(i));
    }
    throw std::runtime_error("Unable to pass to kernel " + kernel_name_ + " bytes at index: " + std::to_string(i) +
                             ", error code: " + std::to_string(result));
  }
}

void CommandEncoder::reject_read_write_image(const std::vector<cl_kernel_arg_access_qualifier>& access) const {
  // An argument counts only when an object is bound to it and its qualifier is exactly the one
  // asked for. Buffers report no access qualifier, so they match neither way.
  const auto image = [&](std::size_t i, cl_kernel_arg_access_qualifier way) {
    return i < access.size() && i < arguments_.size() && arguments_[i].object_failure && access[i] == way;
  };
  for (std::size_t r = 0; r < arguments_.size(); ++r) {
    if (!image(r, CL_KERNEL_ARG_ACCESS_READ_ONLY)) continue;
    for (std::size_t w = 0; w < arguments_.size(); ++w) {
      // Equal bytes mean the same cl_mem handle. One image bound to read-only argument 0 and
      // write-only argument 1 throws here.
      if (image(w, CL_KERNEL_ARG_ACCESS_WRITE_ONLY) && arguments_[w].bytes == arguments_[r].bytes) {
        throw std::runtime_error("Unable to enqueue kernel: " + kernel_name_ + " reads argument " + std::to_string(r) +
                                 " and writes argument " + std::to_string(w) + ", one image");
      }
    }
  }
}

// ---- Function ---------------------------------------------------------------------------------

Function::Function(std::shared_ptr<opencl::Command> command, std::string kernel_name, std::string library_path)
    : command_(std::move(command)), kernel_name_(std::move(kernel_name)), library_path_(std::move(library_path)) {
  const Context& context = command_->context();
  const QueueSerial serial = queue_serial(context.get_queue());
  // Held from the lookup to the insertion, so two functions made at once for the same queue cannot
  // both create the kernel.
  std::lock_guard lock(launch_mutex());
  auto& per_queue = kernel_cache().of(serial);
  const KernelKey key{library_path_, kernel_name_};
  if (auto found = per_queue.find(key); found != per_queue.end()) {
    kernel_ = found->second.kernel;
    // This reference belongs to the function and is given back in its destructor, whatever happens
    // to the cache entry.
    clRetainKernel(kernel_);
    argument_count_ = found->second.argument_count;
    access_ = found->second.access;
    return;
  }
  cl_program program = program_for(serial, context, kernel_name_, library_path_);
  cl_int result = CL_SUCCESS;
  cl_kernel kernel = clCreateKernel(program, kernel_name_.c_str(), &result);
  // A failed lookup is not cached: every later lookup fails the same way instead of handing out a
  // null kernel that could reach the queue.
  if (result != CL_SUCCESS || !kernel) throw std::runtime_error("Unable to create kernel for: " + kernel_name_);
  cl_uint count = 0;
  if (clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof count, &count, nullptr) != CL_SUCCESS) {
    // The kernel is not in the cache yet, so nothing else would release it.
    clReleaseKernel(kernel);
    throw std::runtime_error("Unable to create kernel for: " + kernel_name_);
  }
  access_ = argument_access(kernel, count);
  // The reference from clCreateKernel passes to the cache; the retain below adds the function's
  // own.
  per_queue[key] = KernelEntry{kernel, count, access_};
  kernel_ = kernel;
  clRetainKernel(kernel_);
  argument_count_ = count;
}

Function::~Function() { clReleaseKernel(kernel_); }

std::size_t Function::get_block_max_size() const {
  // The temporary encoder records no arguments; it only lends its size calculation.
  return CommandEncoder(kernel_, argument_count_, command_->context().get_device(), kernel_name_).get_block_max_size();
}

lumivane::CommandEncoder::ComputeSize Function::ask_compute_size(std::size_t width, std::size_t height,
                                                                 std::size_t depth) const {
  return CommandEncoder(kernel_, argument_count_, command_->context().get_device(), kernel_name_)
      .ask_compute_size(width, height, depth);
}

void Function::execute(const lumivane::Function::Binding& binding) {
  // Declared before the lock and so destroyed after it: the holders it keeps alive are let go once
  // the mutex is free again.
  CommandEncoder encoder(kernel_, argument_count_, command_->context().get_device(), kernel_name_);
  const auto size = binding(encoder);
  const auto compute = encoder.ask_compute_size(size);
  encoder.reject_read_write_image(access_);
  // One lock spans setting the arguments and enqueuing, because another launch of the same
  // cl_kernel in between would overwrite them.
  std::lock_guard lock(launch_mutex());
  encoder.apply();
  enqueue(compute);
}

void Function::enqueue(const lumivane::CommandEncoder::ComputeSize& compute) {
  // Drops trailing dimensions of size 1. A grid of 512x512x1 with blocks of 16x16x1 runs as 2D and
  // 1024x1x1 with 64x1x1 as 1D, but 64x1x8 stays 3D because the depth is tested first.
  cl_uint work_dim = 3;
  if (compute.grid.depth == 1 && compute.block.depth == 1) {
    work_dim = (compute.grid.height == 1 && compute.block.height == 1) ? 1 : 2;
  }
  // The grid is passed as the global size, so it counts work items, not work groups.
  const size_t global[3] = {compute.grid.width, compute.grid.height, compute.grid.depth};
  const size_t local[3] = {compute.block.width, compute.block.height, compute.block.depth};
  const bool wait = command_->get_wait_completed();
  cl_event event = nullptr;
  // An event is requested only when waiting, so there is none to release otherwise. Without the
  // wait, success here means the kernel was queued, not that it has run.
  const cl_int result = clEnqueueNDRangeKernel(command_->context().get_queue(), kernel_, work_dim, nullptr, global,
                                               local, 0, nullptr, wait ? &event : nullptr);
  if (result != CL_SUCCESS) {
    throw std::runtime_error("Unable to enqueue kernel: " + kernel_name_ + " error code: " + std::to_string(result));
  }
  if (wait) {
    const cl_int waited = clWaitForEvents(1, &event);
    // Released before the status is checked, so a failed wait does not leak the event.
    clReleaseEvent(event);
    if (waited != CL_SUCCESS) {
      throw std::runtime_error("Unable to waiting execution of kernel: " + kernel_name_ +
                               " error code: " + std::to_string(waited));
    }
  }
}

}  // namespace lumivane::opencl
