#pragma once
// OpenCL platforms and devices as the drivers report them. A device handle of the GPU library
// points to a `clHelper::Device` in the OpenCL build.

#include <CL/cl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace clHelper {

struct Device {
  std::uint64_t platformIndex = ~std::uint64_t{0};
  cl_device_id clDeviceID = nullptr;
  std::string name;
  std::string vendor;
  std::uint64_t globalMemSize = ~std::uint64_t{0};
  std::uint64_t globalCacheSize = ~std::uint64_t{0};
  std::uint64_t cacheLineSize = ~std::uint64_t{0};
  std::uint64_t localMemSize = ~std::uint64_t{0};
  std::uint64_t maxMemAllocSize = ~std::uint64_t{0};
  std::uint64_t maxComputeUnits = ~std::uint64_t{0};
  std::uint64_t maxWorkGroupSize = ~std::uint64_t{0};
  std::uint64_t vectorWidthInt = ~std::uint64_t{0};
  /// MHz times 2^20.
  double maxClockFrequency = -1.0;
};

struct Platform {
  std::vector<std::shared_ptr<Device>> devices;
  cl_platform_id clPlatformID = nullptr;
  std::string profile;
  std::string version;
  std::string vendor;
  std::string name;
  std::string extensions;
};

unsigned get_platform_count();
std::shared_ptr<Platform> get_platform(std::uint64_t index);
/// Every device of the platform of the given OpenCL types; a platform without such devices gives
/// an empty list.
std::vector<std::shared_ptr<Device>> get_devices(cl_platform_id platform, std::uint64_t platform_index,
                                                 cl_device_type types = CL_DEVICE_TYPE_ALL);
std::shared_ptr<Device> make_device(cl_device_id device, std::uint64_t platform_index);
/// Devices of every platform, platform by platform.
std::vector<std::shared_ptr<Device>> all_devices();

}  // namespace clHelper

namespace lumivane::opencl::device {
/// Library type flags of a device handle: GPU 2, CPU 4, anything else (or a null handle) 8.
int get_type(const void* device_handle);
/// Library type flags of an OpenCL device type value.
int library_type(cl_device_type type);
/// The cl_device_id value of a device handle, -1 for a null handle.
std::int64_t get_id(const void* device_handle);
}  // namespace lumivane::opencl::device
