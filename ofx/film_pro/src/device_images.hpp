#pragma once
// What differs between the GPU back ends in a render: the host's queue and
// the host's device images.

#include <lumivane/gpu/memory.hpp>
#include <lumivane/ofx/frame_runs.hpp>
#include <lumivane/ofx/support/effect.hpp>

#include <memory>

namespace lumivane::ofx::device_images {

// The back end's name in messages: "OpenCL" or "CUDA".
extern const char* const kBackendName;

// The queue (OpenCL) or stream (CUDA) the host handed this render, or null.
const void* host_queue(const support::RenderArguments& args);

// A host image of the back end's own image type (an OpenCL image) is copied
// into a device buffer of tight float RGBA rows, which the transfers take;
// null when the host handed buffers. `copy_in` copies the pixels too. The
// buffer is the frame pool's, kept for the next frame once let go.
std::shared_ptr<MemoryHolder> buffer_for(const void* queue, const support::Image& image, bool copy_in);
// Copies such a buffer back into the host's image.
void copy_to_image(const void* queue, const MemoryHolder& buffer, const support::Image& image);
// Writes the window of a frame held in host memory into the host's device image (an OpenCL image,
// or device memory of tight rows) on the host's queue, and waits for the copy.
void write_window(const void* queue, const FramePixels& frame, const support::Image& image, const OfxRectI& window);
// Reads the host's device image (an OpenCL image, or device memory of tight rows) into host memory
// on the host's queue, and waits for the copy.
void read_frame(const void* queue, const support::Image& image, FramePixels& frame);

}  // namespace lumivane::ofx::device_images
