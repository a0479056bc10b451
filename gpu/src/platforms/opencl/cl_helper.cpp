/*
 * Reads OpenCL platforms and devices into plain records and answers type and id questions about a
 * device record. The calls nest: all_devices goes through get_platform for each index, which calls
 * get_devices, which calls make_device, and tables of queries fill the records on the way. A
 * failed OpenCL call in that chain throws with the error code and the call's text, except that a
 * platform without devices gives an empty list. The type and id functions at the end return
 * fallback values instead of throwing.
 */
#include "lumivane/gpu/opencl/cl_helper.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace clHelper {
namespace {

// Builds texts such as "opencl call returned error -30 in GetPlatformIDs(0,0,&numPlatforms)". The
// call text is appended as it stands, so it has to bring its own "in".
[[noreturn]] void fail(cl_int result, const char* call) {
  throw std::runtime_error("opencl call returned error " + std::to_string(result) + " " + call);
}

void check(cl_int result, const char* call) {
  if (result != CL_SUCCESS) fail(result, call);
}

// The zero-terminated text a clGet*Info query gives for `what`.
template <typename Handle, typename Info>
std::string info_text(cl_int (*query)(Handle, Info, size_t, void*, size_t*), Handle handle, Info what,
                      const char* call) {
  // The query is told of one byte less than the buffer holds, so the last byte stays zero and the
  // string below always ends. A text that doesn't fit makes OpenCL return CL_INVALID_VALUE, which
  // throws rather than cutting the text short.
  std::vector<char> buffer(10000, '\0');
  check(query(handle, what, buffer.size() - 1, buffer.data(), nullptr), call);
  return std::string(buffer.data());
}

// T must be the type OpenCL defines for the property, since its size is passed along and too small
// a size makes the query fail.
template <typename T>
T device_value(cl_device_id device, cl_device_info what, const char* call) {
  T value{};
  check(clGetDeviceInfo(device, what, sizeof value, &value, nullptr), call);
  return value;
}

// The member pointer says which string of Platform a row fills, so one loop can serve the whole
// table.
struct PlatformQuery {
  std::string Platform::*field;
  cl_platform_info info;
  const char* call;
};

const PlatformQuery kPlatformQueries[] = {
    {&Platform::profile, CL_PLATFORM_PROFILE, "in GetPlatformInfo(clPlatformID,0x0900,10000,buffer,0)"},
    {&Platform::version, CL_PLATFORM_VERSION, "in GetPlatformInfo(clPlatformID,0x0901,10000,buffer,0)"},
    {&Platform::vendor, CL_PLATFORM_VENDOR, "in GetPlatformInfo(clPlatformID,0x0903,10000,buffer,0)"},
    {&Platform::name, CL_PLATFORM_NAME, "in GetPlatformInfo(clPlatformID,0x0902,10000,buffer,0)"},
    {&Platform::extensions, CL_PLATFORM_EXTENSIONS, "in GetPlatformInfo(clPlatformID,0x0904,10000,buffer,0)"},
};

// Reads one device property of OpenCL type T into the field, times `scale`.
template <auto Field, typename T, long Scale = 1>
void read_number(Device& device, cl_device_info what, const char* call) {
  // Scale is 1 except for the clock, where 1500 MHz is stored as 1500 * 1048576 = 1572864000. The
  // device id must already be in the record.
  device.*Field = device_value<T>(device.clDeviceID, what, call) * Scale;
}

template <auto Field>
void read_text(Device& device, cl_device_info what, const char* call) {
  device.*Field = info_text(&clGetDeviceInfo, device.clDeviceID, what, call);
}

// Target field and OpenCL type are template arguments of the reader, so numbers of different
// widths and texts all fit one function pointer type and one table.
struct DeviceQuery {
  void (*read)(Device&, cl_device_info, const char*);
  cl_device_info info;
  const char* call;
};

// In query order: the first failing query names the failure.
const DeviceQuery kDeviceQueries[] = {
    {&read_number<&Device::globalMemSize, cl_ulong>, CL_DEVICE_GLOBAL_MEM_SIZE,
     "in GetDeviceInfo(clDeviceID,0x101F, sizeof(device->globalMemSize),&device->globalMemSize,0)"},
    {&read_number<&Device::globalCacheSize, cl_ulong>, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE,
     "in GetDeviceInfo(clDeviceID,0x101E, sizeof(device->globalCacheSize),&device->globalCacheSize,0)"},
    {&read_number<&Device::localMemSize, cl_ulong>, CL_DEVICE_LOCAL_MEM_SIZE,
     "in GetDeviceInfo(clDeviceID,0x1023, sizeof(device->localMemSize),&device->localMemSize,0)"},
    {&read_number<&Device::maxMemAllocSize, cl_ulong>, CL_DEVICE_MAX_MEM_ALLOC_SIZE,
     "in GetDeviceInfo(clDeviceID,0x1010, sizeof(device->maxMemAllocSize),&device->maxMemAllocSize,0)"},
    {&read_number<&Device::maxComputeUnits, cl_uint>, CL_DEVICE_MAX_COMPUTE_UNITS,
     "in GetDeviceInfo(clDeviceID,0x1002, sizeof(maxComputeUnits),&maxComputeUnits,0)"},
    // MHz, kept as MHz times 2^20.
    {&read_number<&Device::maxClockFrequency, cl_uint, 1048576>, CL_DEVICE_MAX_CLOCK_FREQUENCY,
     "in GetDeviceInfo(clDeviceID,0x100C, sizeof(maxClockFrequency),&maxClockFrequency,0)"},
    {&read_number<&Device::vectorWidthInt, cl_uint>, CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT,
     "in GetDeviceInfo(clDeviceID,0x1008, sizeof(vectorWidthInt),&vectorWidthInt,0)"},
    {&read_number<&Device::cacheLineSize, cl_uint>, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE,
     "in GetDeviceInfo(clDeviceID,0x101D, sizeof(cacheLineSize),&cacheLineSize,0)"},
    {&read_number<&Device::maxWorkGroupSize, size_t>, CL_DEVICE_MAX_WORK_GROUP_SIZE,
     "in GetDeviceInfo(clDeviceID,0x1004, sizeof(maxWorkGroupSize),&maxWorkGroupSize,0)"},
    {&read_text<&Device::name>, CL_DEVICE_NAME, "in GetDeviceInfo(clDeviceID,0x102B, 10000,buffer,0)"},
    {&read_text<&Device::vendor>, CL_DEVICE_VENDOR, "in GetDeviceInfo(clDeviceID,0x102C, 10000,buffer,0)"},
};

}  // namespace

// Asks for the count alone. An OpenCL loader that reports the lack of platforms as an error makes
// this throw instead of returning 0.
unsigned get_platform_count() {
  cl_uint count = 0;
  check(clGetPlatformIDs(0, nullptr, &count), "in GetPlatformIDs(0,0,&numPlatforms)");
  return count;
}

std::shared_ptr<Platform> get_platform(std::uint64_t index) {
  const unsigned count = get_platform_count();
  // Must come before the id query and the indexing below; with no platforms, every index is
  // rejected here.
  if (index >= count) throw std::runtime_error("invalid platform ID");
  std::vector<cl_platform_id> ids(count);
  check(clGetPlatformIDs(count, ids.data(), nullptr), "in GetPlatformIDs(numPlatforms,clPlatformIDs,0)");
  auto platform = std::make_shared<Platform>();
  platform->clPlatformID = ids[index];
  for (const PlatformQuery& q : kPlatformQueries)
    (*platform).*q.field = info_text(&clGetPlatformInfo, ids[index], q.info, q.call);
  // Reads all devices of the platform as well, so one device that fails a query makes the whole
  // platform fail. The index is handed on so that each device record remembers where it came from.
  platform->devices = get_devices(ids[index], index);
  return platform;
}

std::vector<std::shared_ptr<Device>> get_devices(cl_platform_id platform, std::uint64_t platform_index,
                                                 cl_device_type types) {
  // The usual two steps: the first call gets the count, the second fills an array of that size.
  cl_uint count = 0;
  const cl_int result = clGetDeviceIDs(platform, types, 0, nullptr, &count);
  // A platform without devices (a driver installed for absent hardware) must not hide the devices
  // of the other platforms.
  if (result == CL_DEVICE_NOT_FOUND) return {};
  // Every other error still throws; only the lack of matching devices counts as an empty result.
  check(result, "in GetDeviceIDs(clPlatformID,0xFFFFFFFF,0,0,&numDevices)");
  std::vector<cl_device_id> ids(count);
  check(clGetDeviceIDs(platform, types, count, ids.data(), nullptr),
        "in GetDeviceIDs(clPlatformID,0xFFFFFFFF,numDevices,clDeviceIDs,0)");
  std::vector<std::shared_ptr<Device>> devices;
  devices.reserve(count);
  for (cl_device_id id : ids) devices.push_back(make_device(id, platform_index));
  return devices;
}

std::shared_ptr<Device> make_device(cl_device_id id, std::uint64_t platform_index) {
  auto device = std::make_shared<Device>();
  device->platformIndex = platform_index;
  // Has to be set before the loop, because the readers take the id to query from the record
  // itself.
  device->clDeviceID = id;
  for (const DeviceQuery& q : kDeviceQueries) q.read(*device, q.info, q.call);
  return device;
}

std::vector<std::shared_ptr<Device>> all_devices() {
  std::vector<std::shared_ptr<Device>> devices;
  const unsigned count = get_platform_count();
  for (unsigned i = 0; i < count; ++i) {
    auto platform = get_platform(i);
    // The platform record goes away at the end of each pass; the shared pointers copied here keep
    // its devices alive. The result is ordered by platform index, then by the order in which
    // OpenCL lists the devices.
    devices.insert(devices.end(), platform->devices.begin(), platform->devices.end());
  }
  return devices;
}

}  // namespace clHelper

namespace lumivane::opencl::device {

// Compares the whole value and does not test single bits, so a type with several bits set comes
// out as 8, like accelerators do.
int library_type(cl_device_type type) {
  if (type == CL_DEVICE_TYPE_GPU) return 2;
  if (type == CL_DEVICE_TYPE_CPU) return 4;
  return 8;
}

// The handle must point to a clHelper::Device, not be a raw cl_device_id. A null handle or a
// record without an id gives 8.
int get_type(const void* device_handle) {
  const auto* device = static_cast<const clHelper::Device*>(device_handle);
  if (!device || !device->clDeviceID) return 8;
  cl_device_type type = 0;
  // A device that cannot say what it is counts as "other", which no default filter admits.
  if (clGetDeviceInfo(device->clDeviceID, CL_DEVICE_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) return 8;
  return library_type(type);
}

// The id is the numeric value of the OpenCL handle, so it identifies a device only within the
// running process. A null record gives -1.
std::int64_t get_id(const void* device_handle) {
  const auto* device = static_cast<const clHelper::Device*>(device_handle);
  if (!device) return -1;
  return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(device->clDeviceID));
}

}  // namespace lumivane::opencl::device
