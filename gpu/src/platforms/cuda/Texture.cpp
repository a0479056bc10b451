/*
 * Creates CUDA arrays with a surface and a texture object on each, and copies texels between them
 * and host or device memory. The constructor picks a typed wrapper for the descriptor's dimensions
 * and pixel format, then uploads the source if there is one. The row size of a copy comes from
 * texel_bytes(), so that function, stores_half() and make_wrapper() must agree on how a format is
 * stored. Copies are queued on the holder's stream under a ContextScope, and only those to host
 * memory are waited for.
 */
#include "Texture.hpp"

#include <cuda_runtime.h>

#include <stdexcept>

#include "Error.hpp"
#include "lumivane/platform/log.hpp"
#include "lumivane/platform/scope_guard.hpp"

namespace lumivane::nvcc::detail {

// Describes four equal channels. The size of a texel gives the bits of one channel: 4 bytes make 4
// / 4 * 8 = 8 bits, 16 bytes make 32. With `half` the other two arguments are ignored and each
// channel is 16 unsigned bits, so a texture read yields the raw bits rather than a converted
// float.
cudaChannelFormatDesc channel_format(std::size_t element_size, bool is_float, bool half) {
  if (half) return cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindUnsigned);
  const int bits = static_cast<int>(element_size / 4 * 8);
  return cudaCreateChannelDesc(bits, bits, bits, bits,
                               is_float ? cudaChannelFormatKindFloat : cudaChannelFormatKindUnsigned);
}

// Builds the array first, then the surface and the texture, which both refer to that one array. If
// a step throws, the guard releases what exists so far; handles not yet made are still zero and
// are skipped. The arrays need the load/store flag, without which no surface object can be created
// on them.
Objects create_objects(int dimensions, std::size_t width, std::size_t height, std::size_t depth,
                       const cudaChannelFormatDesc& format, bool linear_filter, bool normalized, bool half) {
  using cuda::check;
  Objects made;
  const OnFailure release([&made] { release_objects(made.texture, made.surface, made.array); });
  switch (dimensions) {
    case 1:
      check(cudaMallocArray(&made.array, &format, width, 1, cudaArraySurfaceLoadStore),
            "cudaMallocArray(&mem_, &channelDesc, width_, 1, cudaArraySurfaceLoadStore)");
      break;
    case 2:
      try {
        check(cudaMallocArray(&made.array, &format, width, height, cudaArraySurfaceLoadStore),
              "cudaMallocArray(&mem_, &channelDesc, width_, height_, cudaArraySurfaceLoadStore)");
      } catch (const std::runtime_error& e) {
        // The user sees this first, so it leads with the size that did not fit.
        throw std::runtime_error(
            string_format("texture: %zux%zu type: %i %s\n", width, height, half ? 1 : 0, e.what()));
      }
      break;
    default:
      check(cudaMalloc3DArray(&made.array, &format, make_cudaExtent(width, height, depth), cudaArraySurfaceLoadStore),
            "cudaMalloc3DArray(&mem_, &channelDesc, {width_,height_,depth_}, cudaArraySurfaceLoadStore)");
      break;
  }
  cudaResourceDesc resDesc{};
  resDesc.resType = cudaResourceTypeArray;
  resDesc.res.array.array = made.array;
  check(cudaCreateSurfaceObject(&made.surface, &resDesc), "cudaCreateSurfaceObject(&surface_, &resDesc)");

  cudaTextureDesc texDesc{};
  // Mirroring works only with normalized coordinates, where 1.1 reads the same place as 0.9 and
  // -0.1 the same as 0.1.
  texDesc.addressMode[0] = cudaAddressModeMirror;
  texDesc.addressMode[1] = cudaAddressModeMirror;
  if (dimensions == 3) texDesc.addressMode[2] = cudaAddressModeMirror;
  texDesc.filterMode = linear_filter ? cudaFilterModeLinear : cudaFilterModePoint;
  // Integer texels reach the kernel as integers and are not scaled to the range 0 to 1.
  texDesc.readMode = cudaReadModeElementType;
  texDesc.normalizedCoords = normalized ? 1 : 0;
  check(cudaCreateTextureObject(&made.texture, &resDesc, &texDesc, nullptr),
        "cudaCreateTextureObject(&texture_, &resDesc, &texDesc, nullptr)");
  return made;
}

// The texture and surface objects go before the array they refer to. Zero handles are skipped, so
// a partly built set can be passed, and the result codes are dropped.
void release_objects(cudaTextureObject_t texture, cudaSurfaceObject_t surface, cudaArray_t array) noexcept {
  if (texture) cudaDestroyTextureObject(texture);
  if (surface) cudaDestroySurfaceObject(surface);
  if (array) cudaFreeArray(array);
}

}  // namespace lumivane::nvcc::detail

namespace lumivane::cuda {

// The size of a texel as stored in the array. rgba16float takes 8 bytes only in half storage;
// otherwise it is held as float4 and takes 16, and the caller's data must have that layout too,
// since the copies convert nothing.
std::size_t texel_bytes(TextureDesc::PixelFormat format, bool half_storage) noexcept {
  switch (format) {
    case TextureDesc::rgba16float:
      return half_storage ? 8 : 16;
    case TextureDesc::rgba8uint:
      return 4;
    case TextureDesc::rgba16uint:
      return 8;
    case TextureDesc::rgba32float:
    case TextureDesc::rgba32uint:
      return 16;
  }
  return 16;
}

// 1D textures are left out because make_wrapper() has no half variant for them; allowing them here
// alone would halve the row size while the array still held float4.
bool stores_half(const TextureDesc& desc, bool half_allowed) noexcept {
  return half_allowed && desc.pixel_format == TextureDesc::rgba16float && desc.type != TextureDesc::i1d;
}

// half_ is settled before the wrapper is made, so the array and the later size calculations use
// the same layout. A std::runtime_error from creation or upload is rethrown as
// texture::memory_exception, with the device's memory figures added for the user.
TextureHolder::TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory,
                             bool is_device_buffer)
    : Context(command_queue), desc_(desc), half_(stores_half(desc, is_half_texture_allowed())) {
  try {
    ContextScope scope(*this);
    make_wrapper();
    upload(from_memory, is_device_buffer);
  } catch (const std::runtime_error& e) {
    LUMIVANE_LOG("CUDA make_texture error: %s", e.what());
    mem_.reset();
    std::size_t free_bytes = 0;
    std::size_t total_bytes = 0;
    memory_info(free_bytes, total_bytes);
    // Shifting by 20 turns bytes into whole MB: 8589934592 >> 20 is 8192.
    const std::string message = string_format(
        "GPU runtime error: %s. \r\n%s has total dedicated memory %zu MB and %zu MB is free. \r\nPlease lower Project "
        "resolution, turn on Proxy Mode or upgrade your hardware",
        e.what(), device().name.c_str(), total_bytes >> 20, free_bytes >> 20);
    LUMIVANE_LOG("CUDA make_texture error desc: %s", message.c_str());
    throw texture::memory_exception(message);
  }
}

TextureHolder::~TextureHolder() {
  // Releasing needs the texture's own context current; without it there is nothing safe to do
  // but leave the objects to the context's end.
  if (!mem_) return;
  try {
    ContextScope scope(*this);
    mem_.reset();
  } catch (...) {
    // Giving up ownership keeps the destruction of the mem_ member, which follows this body, from
    // deleting the wrapper without its context.
    LUMIVANE_LOG("CUDA TextureHolder::~TextureHolder: %s", exception_text().c_str());
    (void)mem_.release();
  }
}

// Chooses the wrapper whose element type matches texel_bytes(): uchar4 for 4 bytes, ushort4 for 8,
// uint4 or float4 for 16. Both float formats fall into the default cases, where half_ selects the
// 8-byte variant. A new pixel format needs a case in each of the three switches as well as in
// texel_bytes(), or it becomes float4 here.
void TextureHolder::make_wrapper() {
  const std::size_t w = desc_.width;
  const std::size_t h = desc_.height;
  const std::size_t d = desc_.depth;
  constexpr bool kNormalized = true;
  if (desc_.type == TextureDesc::i1d) {
    switch (desc_.pixel_format) {
      case TextureDesc::rgba8uint:
        mem_ = std::make_unique<nvcc::texture1d<uchar4>>(w, kNormalized);
        break;
      case TextureDesc::rgba16uint:
        mem_ = std::make_unique<nvcc::texture1d<ushort4>>(w, kNormalized);
        break;
      case TextureDesc::rgba32uint:
        mem_ = std::make_unique<nvcc::texture1d<uint4>>(w, kNormalized);
        break;
      default:
        mem_ = std::make_unique<nvcc::texture1d<float4>>(w, kNormalized);
        break;
    }
  } else if (desc_.type == TextureDesc::i3d) {
    switch (desc_.pixel_format) {
      case TextureDesc::rgba8uint:
        mem_ = std::make_unique<nvcc::texture3d<uchar4>>(w, h, d, kNormalized);
        break;
      case TextureDesc::rgba16uint:
        mem_ = std::make_unique<nvcc::texture3d<ushort4>>(w, h, d, kNormalized);
        break;
      case TextureDesc::rgba32uint:
        mem_ = std::make_unique<nvcc::texture3d<uint4>>(w, h, d, kNormalized);
        break;
      default:
        if (half_)
          mem_ = std::make_unique<nvcc::texture3d<float4, true>>(w, h, d, kNormalized);
        else
          mem_ = std::make_unique<nvcc::texture3d<float4>>(w, h, d, kNormalized);
        break;
    }
  } else {
    switch (desc_.pixel_format) {
      case TextureDesc::rgba8uint:
        mem_ = std::make_unique<nvcc::texture2d<uchar4>>(w, h, kNormalized);
        break;
      case TextureDesc::rgba16uint:
        mem_ = std::make_unique<nvcc::texture2d<ushort4>>(w, h, kNormalized);
        break;
      case TextureDesc::rgba32uint:
        mem_ = std::make_unique<nvcc::texture2d<uint4>>(w, h, kNormalized);
        break;
      default:
        if (half_)
          mem_ = std::make_unique<nvcc::texture2d<float4, true>>(w, h, kNormalized);
        else
          mem_ = std::make_unique<nvcc::texture2d<float4>>(w, h, kNormalized);
        break;
    }
  }
}

// Multiplies all three sizes whatever the texture type, so unused ones must be 1 in the
// descriptor. A 1920 x 1080 x 1 rgba16float texture takes 16588800 bytes in half storage and
// 33177600 otherwise.
std::size_t TextureHolder::get_length() const {
  return desc_.width * desc_.height * desc_.depth * texel_bytes(desc_.pixel_format, half_);
}

// Expects the context to be current, as both callers arrange, and throws on failure. The source
// must be tightly packed in the stored format: 1920 texels of rgba8uint make rows of 7680 bytes
// with no padding. The copy is only queued, so device memory passed in must stay valid until the
// stream has run it.
void TextureHolder::upload(const void* from_memory, bool is_device_buffer) {
  if (!from_memory) return;
  const std::size_t row = mem_->get_width() * texel_bytes(desc_.pixel_format, half_);
  const cudaMemcpyKind kind = is_device_buffer ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice;
  if (desc_.type == TextureDesc::i3d) {
    cudaMemcpy3DParms copy{};
    copy.srcPtr = make_cudaPitchedPtr(const_cast<void*>(from_memory), row, mem_->get_width(), mem_->get_height());
    copy.dstArray = mem_->get_contents();
    // With an array taking part in the copy, the extent counts texels, while the pitch above is in
    // bytes.
    copy.extent = make_cudaExtent(mem_->get_width(), mem_->get_height(), mem_->get_depth());
    copy.kind = kind;
    check(cudaMemcpy3DAsync(&copy, get_cu_command_queue()),
          "cudaMemcpy3DAsync(&copy_params, Context::get_cu_command_queue())");
    return;
  }
  // Serves 1D and 2D textures. Unlike the 3D extent, the width here is in bytes, so the row size
  // is both source pitch and width.
  check(cudaMemcpy2DToArrayAsync(mem_->get_contents(), 0, 0, from_memory, row, row, mem_->get_height(), kind,
                                 get_cu_command_queue()),
        "cudaMemcpy2DToArrayAsync(mem_->get_contents(), 0, 0, from_memory, mem_->get_width() * pitch, "
        "mem_->get_width() * dpitch, mem_->get_height(), is_device_buffer ? cudaMemcpyDeviceToDevice : "
        "cudaMemcpyHostToDevice, Context::get_cu_command_queue())");
}

// upload() quietly does nothing for a null source, so null is turned into an error here first.
Error TextureHolder::copy_from_device(const void* buffer) {
  if (!buffer) return Error(kMemoryTooSmall, "Source memory is undefined");
  try {
    ContextScope scope(*this);
    upload(buffer, true);
  } catch (const std::exception& e) {
    return exception_error(e);
  }
  return {};
}

// The reverse of upload(), writing tightly packed rows. A copy to device memory is left queued, so
// work put later on the same stream sees the result, but other users must wait for the stream
// themselves.
Error TextureHolder::copy_out(void* buffer, bool to_device) {
  try {
    ContextScope scope(*this);
    const std::size_t row = mem_->get_width() * texel_bytes(desc_.pixel_format, half_);
    const cudaMemcpyKind kind = to_device ? cudaMemcpyDeviceToDevice : cudaMemcpyDeviceToHost;
    if (desc_.type == TextureDesc::i3d) {
      cudaMemcpy3DParms copy{};
      copy.srcArray = mem_->get_contents();
      copy.dstPtr = make_cudaPitchedPtr(buffer, row, mem_->get_width(), mem_->get_height());
      copy.extent = make_cudaExtent(mem_->get_width(), mem_->get_height(), mem_->get_depth());
      copy.kind = kind;
      check(cudaMemcpy3DAsync(&copy, get_cu_command_queue()),
            "cudaMemcpy3DAsync(&copy_params, Context::get_cu_command_queue())");
    } else if (to_device) {
      check(cudaMemcpy2DFromArrayAsync(buffer, row, mem_->get_contents(), 0, 0, row, mem_->get_height(), kind,
                                       get_cu_command_queue()),
            "cudaMemcpy2DFromArrayAsync(buffer, mem_->get_width() * hpitch, mem_->get_contents(), 0, 0, "
            "mem_->get_width() * dpitch, mem_->get_height(), cudaMemcpyDeviceToDevice, "
            "Context::get_cu_command_queue())");
    } else {
      check(cudaMemcpy2DFromArrayAsync(buffer, row, mem_->get_contents(), 0, 0, row, mem_->get_height(), kind,
                                       get_cu_command_queue()),
            "cudaMemcpy2DFromArrayAsync (buffer, mem_->get_width() * hpitch, mem_->get_contents(), 0, 0, "
            "mem_->get_width() * dpitch, mem_->get_height(), cudaMemcpyDeviceToHost, "
            "Context::get_cu_command_queue())");
    }
    // A host buffer may be pinned memory, where the copy would still be running on return.
    if (!to_device) {
      check(cudaStreamSynchronize(get_cu_command_queue()), "cudaStreamSynchronize(Context::get_cu_command_queue())");
    }
  } catch (const std::exception& e) {
    return exception_error(e);
  }
  return {};
}

// The whole texture is copied, so a 2 x 2 x 1 rgba8uint texture needs 16 bytes and a length of 15
// is refused.
Error TextureHolder::get_contents(void* buffer, std::size_t length) {
  if (length < get_length()) return Error(kMemoryTooSmall, "Texture length greater then buffer length");
  return copy_out(buffer, false);
}

// No length is passed, so the caller must make sure that the target holds at least get_length()
// bytes.
Error TextureHolder::copy_to_device(void* buffer) {
  if (!buffer) return Error(kMemoryTooSmall, "Target buffer undefined");
  return copy_out(buffer, true);
}

}  // namespace lumivane::cuda
