#pragma once
// The CUDA driver calls of the back end, found at run time through the runtime's entry-point
// query. The library never links the driver itself, so it loads on machines without one; there
// every call below fails with the runtime's reason instead of the process failing to start.

#include <cuda.h>

#include <string>

namespace lumivane::cuda::driver {

/// True when every driver call of the back end was found.
bool available() noexcept;
/// The runtime's result of the failed look-up (0 when available()).
int unavailable_reason() noexcept;

CUresult device_get(CUdevice* device, int ordinal) noexcept;
CUresult ctx_create(CUcontext* context, unsigned int flags, CUdevice device) noexcept;
CUresult ctx_destroy(CUcontext context) noexcept;
CUresult ctx_push_current(CUcontext context) noexcept;
CUresult ctx_pop_current(CUcontext* context) noexcept;
CUresult ctx_get_device(CUdevice* device) noexcept;
CUresult stream_get_ctx(CUstream stream, CUcontext* context) noexcept;
CUresult stream_get_id(CUstream stream, unsigned long long* id) noexcept;
CUresult module_load(CUmodule* module, const char* path) noexcept;
CUresult module_load_data(CUmodule* module, const void* image) noexcept;
CUresult module_get_function(CUfunction* function, CUmodule module, const char* name) noexcept;
CUresult launch_kernel(CUfunction function, unsigned int grid_x, unsigned int grid_y, unsigned int grid_z,
                       unsigned int block_x, unsigned int block_y, unsigned int block_z, unsigned int shared_bytes,
                       CUstream stream, void** params, void** extra) noexcept;
CUresult mem_get_address_range(CUdeviceptr* base, size_t* size, CUdeviceptr pointer) noexcept;

}  // namespace lumivane::cuda::driver
