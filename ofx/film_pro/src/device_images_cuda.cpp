/*
 * Moves frames between host memory and the host's CUDA device memory, on the stream the host
 * handed the render. The host's pointers are used as they are, so buffer_for gives null and
 * copy_to_image has nothing to bring back. write_window and read_frame queue a pitched copy, wait
 * for the stream and turn a CUDA error into an exception.
 */
#include "device_images.hpp"

#include <cuda_runtime_api.h>

#include <stdexcept>
#include <string>

namespace lumivane::ofx::device_images {

const char* const kBackendName = "CUDA";

const void* host_queue(const support::RenderArguments& args) { return args.cuda_enabled ? args.cuda_stream : nullptr; }

// CUDA hosts hand device pointers to tight float RGBA rows, which the transfers take as they are.
std::shared_ptr<MemoryHolder> buffer_for(const void*, const support::Image&, bool) { return nullptr; }
void copy_to_image(const void*, const MemoryHolder&, const support::Image&) {}

void write_window(const void* queue, const FramePixels& frame, const support::Image& image, const OfxRectI& window) {
  constexpr size_t kPixel = 4 * sizeof(float);
  const OfxRectI bounds = image.bounds();
  // The offset counts from the image's bounds: with bounds at 0, 0, rows of 30720 bytes and a
  // window at x 100, y 20, it is 20 * 30720 + 100 * 16 = 616000 bytes. The window must lie inside
  // both image and frame.
  auto* device = static_cast<unsigned char*>(image.data()) +
                 static_cast<std::ptrdiff_t>(window.y1 - bounds.y1) * image.row_bytes() +
                 static_cast<std::ptrdiff_t>(window.x1 - bounds.x1) * kPixel;
  auto stream = static_cast<cudaStream_t>(const_cast<void*>(queue));
  cudaError_t err = cudaMemcpy2DAsync(device, size_t(image.row_bytes()), frame.at(window.x1, window.y1),
                                      size_t(frame.width()) * kPixel, size_t(window.x2 - window.x1) * kPixel,
                                      size_t(window.y2 - window.y1), cudaMemcpyHostToDevice, stream);
  // The queued copy may still be reading the frame's memory, which the caller is free to release
  // once this returns.
  if (err == cudaSuccess) err = cudaStreamSynchronize(stream);
  if (err != cudaSuccess)
    throw std::runtime_error(std::string("output window copy failed with CUDA error ") + cudaGetErrorString(err));
}

void read_frame(const void* queue, const support::Image& image, FramePixels& frame) {
  constexpr size_t kPixel = 4 * sizeof(float);
  auto stream = static_cast<cudaStream_t>(const_cast<void*>(queue));
  const size_t row = size_t(frame.width()) * kPixel;
  // Starts at the image's first pixel and takes the frame's width and height, so the frame must
  // have the image's bounds. The frame's rows are tight; the image's may be padded.
  cudaError_t err = cudaMemcpy2DAsync(frame.rgba.data(), row, image.data(), size_t(image.row_bytes()), row,
                                      size_t(frame.height()), cudaMemcpyDeviceToHost, stream);
  if (err == cudaSuccess) err = cudaStreamSynchronize(stream);
  if (err != cudaSuccess)
    throw std::runtime_error(std::string("source image read failed with CUDA error ") + cudaGetErrorString(err));
}

}  // namespace lumivane::ofx::device_images
