// The counting layer between the program and the OpenCL library (see opencl_counter.hpp). Each
// entry point calls the next definition of its name, the OpenCL library's.
#include "opencl_counter.hpp"

// Both macros must stand before the header: the first selects the API level it declares, the
// second keeps it from marking `clCreateCommandQueue` and `clCreateSampler` as deprecated.
#define CL_TARGET_OPENCL_VERSION 300
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#include <CL/cl.h>

#include <dlfcn.h>

#include <atomic>

// Everything here is the library's interface, whatever the build's default visibility.
#pragma GCC visibility push(default)

namespace {

// `kKinds` is the number of kinds and sizes `g_held`, so a new kind goes before it, and also needs
// a field in `OpenClObjects` and a place in `held_opencl_objects`.
enum Kind { kContext, kQueue, kMemory, kProgram, kKernel, kSampler, kEvent, kKinds };
// Atomic, as OpenCL may be called from several threads at once. Static storage starts each count
// at zero.
std::atomic<long> g_held[kKinds];
std::atomic<long> g_launches{0};
std::atomic<long> g_large_memory_made{0};
// The largest `size_t` stands for "no limit set": no real allocation reaches it, so nothing counts
// as large until `count_memory_made_from` lowers it.
std::atomic<size_t> g_large_memory_bytes{~size_t{0}};

// Bytes of an image of the format and size.
size_t image_bytes(const cl_image_format* format, size_t width, size_t height, size_t depth) {
  // Without a format the size is unknown; 0 stays below any limit but 0 itself. The real call
  // still runs and reports its own error.
  if (!format) return 0;
  // Four bytes per channel unless the type is listed below, which fits the 32-bit float and
  // integer types.
  size_t channel = 4;
  switch (format->image_channel_data_type) {
    case CL_HALF_FLOAT: case CL_UNSIGNED_INT16: case CL_SIGNED_INT16: case CL_UNORM_INT16: channel = 2; break;
    case CL_UNSIGNED_INT8: case CL_SIGNED_INT8: case CL_UNORM_INT8: channel = 1; break;
    default: break;
  }
  const size_t channels = format->image_channel_order == CL_R || format->image_channel_order == CL_A ? 1 : 4;
  // A height or depth of 0, as for an image with fewer dimensions, counts as 1 so that it does not
  // wipe out the product. A 16 by 12 `CL_RGBA` image of `CL_FLOAT` gives 16 * 12 * 1 * 4 * 4 =
  // 3072 bytes, one of `CL_HALF_FLOAT` 1536.
  return width * (height ? height : 1) * (depth ? depth : 1) * channels * channel;
}

template <class F>
F next(const char* name) {
  // `RTLD_NEXT` searches the libraries after this one in the load order, so this library has to
  // come before the OpenCL library. Calling the name directly would come back to the wrapper and
  // recurse without end.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A creation that failed returns null and leaves the count alone. The object passes through
// unchanged, so a wrapper can return this call's result directly.
template <class T>
T created(Kind kind, T object) {
  if (object) ++g_held[kind];
  return object;
}

// The large count only grows: it tells how many such objects were made, while `g_held` tells how
// many references remain. The limit is inclusive: at 3072, a buffer of 3072 bytes counts and one
// of 3071 does not.
cl_mem made_memory(cl_mem memory, size_t bytes) {
  if (memory && bytes >= g_large_memory_bytes) ++g_large_memory_made;
  return created(kMemory, memory);
}

// The step is 1 for a retain and -1 for a release, applied only on success, as a refused call
// changes no reference count. The tally is therefore of references: an object created and retained
// once counts 2 and needs two releases to get back to 0.
cl_int counted(Kind kind, cl_int result, int step) {
  if (result == CL_SUCCESS) g_held[kind] += step;
  return result;
}

}  // namespace

// The name gives both the symbol to look up and, through the header's declaration, the exact
// function type. The static is set on the first call, under the language's thread-safe
// initialisation, and reused afterwards.
#define LUMIVANE_NEXT(name) static const auto real = next<decltype(&name)>(#name)
// Defines both halves of a pair together, since a kind with only one of them wrapped would drift
// away from the true count.
#define LUMIVANE_RETAIN_RELEASE(Type, kind, retain, release) \
  extern "C" cl_int retain(Type object) {                    \
    LUMIVANE_NEXT(retain);                                   \
    return counted(kind, real(object), 1);                   \
  }                                                          \
  extern "C" cl_int release(Type object) {                   \
    LUMIVANE_NEXT(release);                                  \
    return counted(kind, real(object), -1);                  \
  }

LUMIVANE_RETAIN_RELEASE(cl_context, kContext, clRetainContext, clReleaseContext)
LUMIVANE_RETAIN_RELEASE(cl_command_queue, kQueue, clRetainCommandQueue, clReleaseCommandQueue)
LUMIVANE_RETAIN_RELEASE(cl_mem, kMemory, clRetainMemObject, clReleaseMemObject)
LUMIVANE_RETAIN_RELEASE(cl_program, kProgram, clRetainProgram, clReleaseProgram)
LUMIVANE_RETAIN_RELEASE(cl_kernel, kKernel, clRetainKernel, clReleaseKernel)
LUMIVANE_RETAIN_RELEASE(cl_sampler, kSampler, clRetainSampler, clReleaseSampler)
LUMIVANE_RETAIN_RELEASE(cl_event, kEvent, clRetainEvent, clReleaseEvent)

extern "C" {

cl_context clCreateContext(const cl_context_properties* properties, cl_uint count, const cl_device_id* devices,
                           void(CL_CALLBACK* notify)(const char*, const void*, size_t, void*), void* data,
                           cl_int* error) {
  LUMIVANE_NEXT(clCreateContext);
  return created(kContext, real(properties, count, devices, notify, data, error));
}

cl_context clCreateContextFromType(const cl_context_properties* properties, cl_device_type type,
                                   void(CL_CALLBACK* notify)(const char*, const void*, size_t, void*), void* data,
                                   cl_int* error) {
  LUMIVANE_NEXT(clCreateContextFromType);
  return created(kContext, real(properties, type, notify, data, error));
}

cl_command_queue clCreateCommandQueue(cl_context context, cl_device_id device, cl_command_queue_properties properties,
                                      cl_int* error) {
  LUMIVANE_NEXT(clCreateCommandQueue);
  return created(kQueue, real(context, device, properties, error));
}

cl_command_queue clCreateCommandQueueWithProperties(cl_context context, cl_device_id device,
                                                    const cl_queue_properties* properties, cl_int* error) {
  LUMIVANE_NEXT(clCreateCommandQueueWithProperties);
  return created(kQueue, real(context, device, properties, error));
}

cl_mem clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void* host, cl_int* error) {
  LUMIVANE_NEXT(clCreateBuffer);
  return made_memory(real(context, flags, size, host, error), size);
}

// Skips `made_memory`, as a sub-buffer shares its parent's storage and allocates no large memory
// of its own. It is still a memory object that has to be released.
cl_mem clCreateSubBuffer(cl_mem buffer, cl_mem_flags flags, cl_buffer_create_type type, const void* info,
                         cl_int* error) {
  LUMIVANE_NEXT(clCreateSubBuffer);
  return created(kMemory, real(buffer, flags, type, info, error));
}

cl_mem clCreateImage(cl_context context, cl_mem_flags flags, const cl_image_format* format, const cl_image_desc* desc,
                     void* host, cl_int* error) {
  LUMIVANE_NEXT(clCreateImage);
  // A null description is passed on for the library to refuse; the check only keeps the size
  // calculation from reading through it.
  return made_memory(real(context, flags, format, desc, host, error),
                     desc ? image_bytes(format, desc->image_width, desc->image_height, desc->image_depth) : 0);
}

cl_mem clCreateImage2D(cl_context context, cl_mem_flags flags, const cl_image_format* format, size_t width,
                       size_t height, size_t pitch, void* host, cl_int* error) {
  LUMIVANE_NEXT(clCreateImage2D);
  return made_memory(real(context, flags, format, width, height, pitch, host, error),
                     image_bytes(format, width, height, 1));
}

cl_mem clCreateImage3D(cl_context context, cl_mem_flags flags, const cl_image_format* format, size_t width,
                       size_t height, size_t depth, size_t row_pitch, size_t slice_pitch, void* host, cl_int* error) {
  LUMIVANE_NEXT(clCreateImage3D);
  return made_memory(real(context, flags, format, width, height, depth, row_pitch, slice_pitch, host, error),
                     image_bytes(format, width, height, depth));
}

cl_program clCreateProgramWithSource(cl_context context, cl_uint count, const char** strings, const size_t* lengths,
                                     cl_int* error) {
  LUMIVANE_NEXT(clCreateProgramWithSource);
  return created(kProgram, real(context, count, strings, lengths, error));
}

cl_program clCreateProgramWithBinary(cl_context context, cl_uint count, const cl_device_id* devices,
                                     const size_t* lengths, const unsigned char** binaries, cl_int* status,
                                     cl_int* error) {
  LUMIVANE_NEXT(clCreateProgramWithBinary);
  return created(kProgram, real(context, count, devices, lengths, binaries, status, error));
}

cl_program clLinkProgram(cl_context context, cl_uint count, const cl_device_id* devices, const char* options,
                         cl_uint inputs, const cl_program* programs,
                         void(CL_CALLBACK* notify)(cl_program, void*), void* data, cl_int* error) {
  LUMIVANE_NEXT(clLinkProgram);
  return created(kProgram, real(context, count, devices, options, inputs, programs, notify, data, error));
}

cl_kernel clCreateKernel(cl_program program, const char* name, cl_int* error) {
  LUMIVANE_NEXT(clCreateKernel);
  return created(kKernel, real(program, name, error));
}

cl_int clCreateKernelsInProgram(cl_program program, cl_uint count, cl_kernel* kernels, cl_uint* made) {
  LUMIVANE_NEXT(clCreateKernelsInProgram);
  const cl_int result = real(program, count, kernels, made);
  // With a null `kernels` the call only asks how many kernels there are, and creates none.
  if (result == CL_SUCCESS && kernels)
    for (cl_uint i = 0; i < count; ++i) created(kKernel, kernels[i]);
  return result;
}

cl_sampler clCreateSampler(cl_context context, cl_bool normalized, cl_addressing_mode addressing,
                           cl_filter_mode filter, cl_int* error) {
  LUMIVANE_NEXT(clCreateSampler);
  return created(kSampler, real(context, normalized, addressing, filter, error));
}

cl_sampler clCreateSamplerWithProperties(cl_context context, const cl_sampler_properties* properties,
                                         cl_int* error) {
  LUMIVANE_NEXT(clCreateSamplerWithProperties);
  return created(kSampler, real(context, properties, error));
}

cl_event clCreateUserEvent(cl_context context, cl_int* error) {
  LUMIVANE_NEXT(clCreateUserEvent);
  return created(kEvent, real(context, error));
}

// The one enqueue the plug-in asks an event of.
cl_int clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint dimensions, const size_t* offset,
                              const size_t* global, const size_t* local, cl_uint waits, const cl_event* wait_list,
                              cl_event* event) {
  LUMIVANE_NEXT(clEnqueueNDRangeKernel);
  const cl_int result = real(queue, kernel, dimensions, offset, global, local, waits, wait_list, event);
  // Counted once the launch is accepted into the queue, which says nothing about the kernel having
  // finished.
  if (result == CL_SUCCESS) ++g_launches;
  // An event is handed out only if the caller passed a place for it. The caller then owns a
  // reference and must release it, so it counts like a creation.
  if (result == CL_SUCCESS && event && *event) ++g_held[kEvent];
  return result;
}

}  // extern "C"

namespace lumivane::testing {

// The values fill `OpenClObjects` by position, so their order must follow its fields. Each counter
// is read on its own: the result is a consistent picture only while no other thread creates or
// releases objects.
OpenClObjects held_opencl_objects() {
  return {g_held[kContext].load(), g_held[kQueue].load(),   g_held[kMemory].load(), g_held[kProgram].load(),
          g_held[kKernel].load(),  g_held[kSampler].load(), g_held[kEvent].load()};
}

// Running totals that are never reset; the work of one step is the difference between a reading
// after it and one before.
OpenClWork opencl_work() { return {g_launches.load(), g_large_memory_made.load()}; }

// Applies to objects made from now on. The count so far stays, so take the "before" reading with
// `opencl_work` as well.
void count_memory_made_from(unsigned long bytes) { g_large_memory_bytes = bytes; }

}  // namespace lumivane::testing

#pragma GCC visibility pop
