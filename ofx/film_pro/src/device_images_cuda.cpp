#include "device_images.hpp"

namespace lumivane::ofx::device_images {

const char* const kBackendName = "CUDA";

const void* host_queue(const support::RenderArguments& args) { return args.cuda_enabled ? args.cuda_stream : nullptr; }

// CUDA hosts hand device pointers to tight float RGBA rows, which the transfers take as they are.
void* buffer_for(const void*, const support::Image&, bool) { return nullptr; }
void copy_to_image(const void*, void*, const support::Image&) {}
void release(void*) {}

}  // namespace lumivane::ofx::device_images
