/*
 * Wraps an OpenCL image built from a texture description and moves its pixels to and from host
 * memory, buffers and other images. The constructor maps format and type to OpenCL terms, creates
 * the image and fills it from host or device memory if given, throwing on failure. The later
 * transfers cover the whole texture and return an Error instead, with the driver's code left in
 * last_error_.
 */
#include <stdexcept>
#include <string>

#include "lumivane/platform/scope_guard.hpp"
#include "platforms/opencl/holders.hpp"

namespace lumivane::opencl {

namespace {

struct FormatEntry {
  TextureDesc::PixelFormat format;
  cl_channel_type channel_type;
};

constexpr FormatEntry kFormats[] = {
    {TextureDesc::rgba16float, CL_HALF_FLOAT},     {TextureDesc::rgba32float, CL_FLOAT},
    {TextureDesc::rgba8uint, CL_UNSIGNED_INT8},    {TextureDesc::rgba16uint, CL_UNSIGNED_INT16},
    {TextureDesc::rgba32uint, CL_UNSIGNED_INT32},
};

cl_channel_type channel_type(TextureDesc::PixelFormat format) {
  for (const auto& entry : kFormats) {
    if (entry.format == format) return entry.channel_type;
  }
  // A format missing from the table throws before any image exists.
  throw std::runtime_error("Unable to create texture: unknown pixel format " + std::to_string(format));
}

cl_mem_object_type image_type(TextureDesc::Type type) {
  switch (type) {
    case TextureDesc::i1d: return CL_MEM_OBJECT_IMAGE1D;
    case TextureDesc::i3d: return CL_MEM_OBJECT_IMAGE3D;
    // Every other type value is treated as 2D.
    default: return CL_MEM_OBJECT_IMAGE2D;
  }
}

[[noreturn]] void fail(cl_int result) {
  throw std::runtime_error("Unable to create texture: " + std::to_string(result));
}

}  // namespace

TextureHolder::TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory,
                             bool is_device_buffer)
    : Context(command_queue), desc_(desc) {
  // Host data is copied during creation, while device memory needs a queued copy after it. With no
  // source the content starts undefined.
  const bool from_host = from_memory && !is_device_buffer;
  const cl_image_format format{CL_RGBA, channel_type(desc.pixel_format)};
  // The zeroed pitches tell the driver that host rows are tightly packed.
  cl_image_desc image{};
  image.image_type = image_type(desc.type);
  image.image_width = desc.width;
  image.image_height = desc.type == TextureDesc::i1d ? 0 : desc.height;
  image.image_depth = desc.type == TextureDesc::i3d ? desc.depth : 0;
  // Keeps only the read-write, write-only and read-only bits, 1, 2 and 4: mem_flags of 33 becomes
  // 1, so a host-pointer flag cannot enter without a pointer.
  const cl_mem_flags flags = (desc.mem_flags & 7u) | (from_host ? CL_MEM_COPY_HOST_PTR : 0);
  cl_int result = CL_SUCCESS;
  image_ = clCreateImage(context_, flags, &format, &image, from_host ? const_cast<void*>(from_memory) : nullptr,
                         &result);
  if (result != CL_SUCCESS || !image_) fail(result);
  if (!from_memory || !is_device_buffer) return;

  // The destructor does not run for a constructor that throws.
  const OnFailure release([this] { clReleaseMemObject(image_); });
  if (const Error error = copy_from_device(from_memory)) throw std::runtime_error(error.message());
}

TextureHolder::~TextureHolder() {
  if (owns_memory_ && image_) clReleaseMemObject(image_);
}

Error TextureHolder::get_contents(void* buffer, std::size_t length) {
  if (length < get_length()) return Error(kMemoryTooSmall, "Texture length greater then buffer length");
  const size_t origin[3] = {0, 0, 0};
  // Unused dimensions must be 1 here, not 0 as in the image description: a 1D texture of width 256
  // gives {256, 1, 1}.
  const size_t region[3] = {desc_.width, desc_.type == TextureDesc::i1d ? 1 : desc_.height,
                            desc_.type == TextureDesc::i3d ? desc_.depth : 1};
  // The read blocks, so the pixels are in buffer, tightly packed, on return.
  last_error_ = clEnqueueReadImage(command_queue_, image_, CL_TRUE, origin, region, 0, 0, buffer, 0, nullptr, nullptr);
  if (last_error_ != CL_SUCCESS) return Error(kFailure, "Texture could not be read");
  return {};
}

Error TextureHolder::copy_from_device(const void* buffer) {
  cl_mem source = static_cast<cl_mem>(const_cast<void*>(buffer));
  cl_mem_object_type type = 0;
  if (!source || clGetMemObjectInfo(source, CL_MEM_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) {
    return Error(kMemoryTooSmall, "Source memory is undefined");
  }
  const size_t origin[3] = {0, 0, 0};
  const size_t region[3] = {desc_.width, desc_.type == TextureDesc::i1d ? 1 : desc_.height,
                            desc_.type == TextureDesc::i3d ? desc_.depth : 1};
  // The handle's real type picks the copy: a 2D image goes image to image, a buffer is taken as
  // packed pixels, and 1D or 3D images are refused.
  if (type == CL_MEM_OBJECT_IMAGE2D) {
    last_error_ = clEnqueueCopyImage(command_queue_, source, image_, origin, origin, region, 0, nullptr, nullptr);
  } else if (type == CL_MEM_OBJECT_BUFFER) {
    last_error_ = clEnqueueCopyBufferToImage(command_queue_, source, image_, 0, origin, region, 0, nullptr, nullptr);
  } else {
    return Error(kFailure, "Unable to copy image from object buffer type " + std::to_string(type));
  }
  // Success means that the copy was queued, not that it has finished.
  if (last_error_ != CL_SUCCESS) return Error(kFailure, "Texture could not be copied from device");
  return {};
}

Error TextureHolder::copy_to_device(void* buffer) {
  if (!buffer) return Error(kMemoryTooSmall, "Target buffer is undefined");
  const size_t origin[3] = {0, 0, 0};
  const size_t region[3] = {desc_.width, desc_.type == TextureDesc::i1d ? 1 : desc_.height,
                            desc_.type == TextureDesc::i3d ? desc_.depth : 1};
  // The target must hold the packed pixels: 640 x 480 in rgba8uint takes 640 * 480 * 4 = 1,228,800
  // bytes.
  last_error_ = clEnqueueCopyImageToBuffer(command_queue_, image_, static_cast<cl_mem>(buffer), origin, region, 0, 0,
                                           nullptr, nullptr);
  if (last_error_ != CL_SUCCESS) return Error(kFailure, "Texture could not be copied to device");
  return {};
}

}  // namespace lumivane::opencl
