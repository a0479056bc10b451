/*
 * Moves pixels between host memory, the host's OpenCL images or buffers, and pooled device
 * buffers, on the host's command queue. When the host hands an image, buffer_for supplies a linear
 * buffer in its place and copy_to_image brings the result back. write_window and read_frame choose
 * between the image and buffer calls by whether opencl_image() is set. The transfers are complete
 * on return, and a failing status leaves as an exception through check.
 */
#include "device_images.hpp"

#ifndef CL_TARGET_OPENCL_VERSION
// Has to be set before cl.h is included, since the header declares its functions according to it.
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <lumivane/gpu/frame_pool.hpp>

#include <stdexcept>
#include <string>

namespace lumivane::ofx::device_images {
namespace {

void check(cl_int status, const char* what) {
  if (status != CL_SUCCESS)
    throw std::runtime_error(std::string(what) + " failed with OpenCL error " + std::to_string(status));
}

// The interface shared with CUDA carries the queue as const void*, while the OpenCL calls want
// their own non-const handle.
cl_command_queue queue_of(const void* queue) { return static_cast<cl_command_queue>(const_cast<void*>(queue)); }

}  // namespace

const char* const kBackendName = "OpenCL";

const void* host_queue(const support::RenderArguments& args) {
  return args.opencl_enabled ? args.opencl_command_queue : nullptr;
}

std::shared_ptr<MemoryHolder> buffer_for(const void* queue, const support::Image& image, bool copy_in) {
  auto cl_image = static_cast<cl_mem>(image.opencl_image());
  if (!cl_image) return nullptr;
  const size_t width = size_t(image.width()), height = size_t(image.height());
  // Four floats a pixel, so a 1920 x 1080 image takes 33177600 bytes. Without copy_in the contents
  // are unspecified and the caller must write them before reading.
  auto buffer = FramePool::instance().buffer(queue, width * height * 4 * sizeof(float));
  if (copy_in) {
    const size_t origin[3] = {0, 0, 0}, region[3] = {width, height, 1};
    cl_int err = clEnqueueCopyImageToBuffer(queue_of(queue), cl_image, static_cast<cl_mem>(buffer->get_memory()),
                                            origin, region, 0, 0, nullptr, nullptr);
    // The enqueued copy has only been queued; finishing the queue means the buffer holds the
    // pixels before it is handed out.
    if (err == CL_SUCCESS) err = clFinish(queue_of(queue));
    check(err, "source image copy");
  }
  return buffer;
}

// The image must be an OpenCL image and the buffer at least its size in tight rows, as buffer_for
// makes it.
void copy_to_image(const void* queue, const MemoryHolder& buffer, const support::Image& image) {
  const size_t origin[3] = {0, 0, 0}, region[3] = {size_t(image.width()), size_t(image.height()), 1};
  cl_int err = clEnqueueCopyBufferToImage(queue_of(queue), static_cast<cl_mem>(const_cast<void*>(buffer.get_memory())),
                                          static_cast<cl_mem>(image.opencl_image()), 0, origin, region, 0, nullptr,
                                          nullptr);
  if (err == CL_SUCCESS) err = clFinish(queue_of(queue));
  check(err, "output image copy");
}

void write_window(const void* queue, const FramePixels& frame, const support::Image& image, const OfxRectI& window) {
  const OfxRectI bounds = image.bounds();
  constexpr size_t kPixel = 4 * sizeof(float);
  const size_t x = size_t(window.x1 - bounds.x1), y = size_t(window.y1 - bounds.y1);
  const size_t width = size_t(window.x2 - window.x1), height = size_t(window.y2 - window.y1);
  const size_t frame_pitch = size_t(frame.width()) * kPixel;
  cl_int err = CL_SUCCESS;
  if (auto cl_image = static_cast<cl_mem>(image.opencl_image())) {
    const size_t origin[3] = {x, y, 0}, region[3] = {width, height, 1};
    err = clEnqueueWriteImage(queue_of(queue), cl_image, CL_TRUE, origin, region, frame_pitch, 0,
                              frame.at(window.x1, window.y1), 0, nullptr, nullptr);
  } else {
    // Buffer rectangles count bytes across and rows down, where image regions count pixels: a 64 x
    // 32 window at 100, 20 is region {1024, 32, 1} at offset {1600, 20, 0}. The same offset serves
    // device and host, so here the frame must start at the image's own corner.
    const size_t offset[3] = {x * kPixel, y, 0}, region[3] = {width * kPixel, height, 1};
    err = clEnqueueWriteBufferRect(queue_of(queue), static_cast<cl_mem>(image.data()), CL_TRUE, offset, offset, region,
                                   size_t(image.row_bytes()), 0, frame_pitch, 0, frame.rgba.data(), 0, nullptr,
                                   nullptr);
  }
  check(err, "output window copy");
}

void read_frame(const void* queue, const support::Image& image, FramePixels& frame) {
  const size_t width = size_t(frame.width()), height = size_t(frame.height());
  cl_int err = CL_SUCCESS;
  if (auto cl_image = static_cast<cl_mem>(image.opencl_image())) {
    const size_t origin[3] = {0, 0, 0}, region[3] = {width, height, 1};
    err = clEnqueueReadImage(queue_of(queue), cl_image, CL_TRUE, origin, region, 0, 0, frame.rgba.data(), 0, nullptr,
                             nullptr);
  } else {
    // One run of bytes for the whole frame: row_bytes() is not consulted, so the device rows must
    // be tight and the frame must match the image's size.
    err = clEnqueueReadBuffer(queue_of(queue), static_cast<cl_mem>(image.data()), CL_TRUE, 0,
                              frame.rgba.size() * sizeof(float), frame.rgba.data(), 0, nullptr, nullptr);
  }
  check(err, "source image read");
}

}  // namespace lumivane::ofx::device_images
