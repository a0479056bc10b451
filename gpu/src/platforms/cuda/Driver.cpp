/*
 * Looks up the driver functions once, on first use, and sends each wrapper below through the
 * resulting table. The first failed look-up ends the search, and its code becomes the result of
 * every wrapper, so callers meet a missing driver as an ordinary failed call. The table does not
 * change after its construction, which the language makes thread-safe, so calls take no lock.
 */
#include "Driver.hpp"

#include <cudaTypedefs.h>
#include <cuda_runtime_api.h>

namespace lumivane::cuda::driver {
namespace {

// Each entry is asked for at the version whose signature the typedef declares, so a newer driver
// hands back the same ABI.
struct Table {
  PFN_cuDeviceGet_v2000 device_get = nullptr;
  PFN_cuCtxCreate_v3020 ctx_create = nullptr;
  PFN_cuCtxDestroy_v4000 ctx_destroy = nullptr;
  PFN_cuCtxPushCurrent_v4000 ctx_push_current = nullptr;
  PFN_cuCtxPopCurrent_v4000 ctx_pop_current = nullptr;
  PFN_cuCtxGetDevice_v2000 ctx_get_device = nullptr;
  PFN_cuStreamGetCtx_v9020 stream_get_ctx = nullptr;
  PFN_cuStreamGetId_v12000 stream_get_id = nullptr;
  PFN_cuModuleLoad_v2000 module_load = nullptr;
  PFN_cuModuleLoadData_v2000 module_load_data = nullptr;
  PFN_cuModuleGetFunction_v2000 module_get_function = nullptr;
  PFN_cuLaunchKernel_v4000 launch_kernel = nullptr;
  PFN_cuMemGetAddressRange_v3020 mem_get_address_range = nullptr;
  // Zero means that every slot above is filled. Any other value is the first failure, and the
  // slots from that one on are null.
  int reason = 0;
};

template <typename Fn>
void resolve(Table& table, Fn& slot, const char* symbol, unsigned int version) {
  // Keeps the first failure as the reason. If cuStreamGetId is the first symbol not found, the
  // module and launch slots stay null, and call() also refuses the slots already filled, such as
  // device_get.
  if (table.reason != 0) return;
  void* address = nullptr;
  cudaDriverEntryPointQueryResult found = cudaDriverEntryPointSymbolNotFound;
  const cudaError_t result = cudaGetDriverEntryPointByVersion(symbol, &address, version, cudaEnableDefault, &found);
  if (result != cudaSuccess) {
    // The query can succeed as a call and still report through found that the symbol is absent or
    // the version does not fit, so the next branch tests found and the address as well.
    table.reason = result;
  } else if (found != cudaDriverEntryPointSuccess || address == nullptr) {
    // No runtime error exists in this case, so one is supplied; leaving reason at 0 would let
    // call() jump through a null pointer.
    table.reason = CUDA_ERROR_NOT_FOUND;
  } else {
    slot = reinterpret_cast<Fn>(address);
  }
}

const Table& table() {
  // The outcome holds for the life of the process: a failed look-up is not tried again.
  static const Table instance = [] {
    Table t;
    // Each number must match the version suffix of the slot's typedef, as 3020 does for
    // PFN_cuCtxCreate_v3020; change both together, because the cast in resolve hides a mismatch.
    resolve(t, t.device_get, "cuDeviceGet", 2000);
    resolve(t, t.ctx_create, "cuCtxCreate", 3020);
    resolve(t, t.ctx_destroy, "cuCtxDestroy", 4000);
    resolve(t, t.ctx_push_current, "cuCtxPushCurrent", 4000);
    resolve(t, t.ctx_pop_current, "cuCtxPopCurrent", 4000);
    resolve(t, t.ctx_get_device, "cuCtxGetDevice", 2000);
    resolve(t, t.stream_get_ctx, "cuStreamGetCtx", 9020);
    resolve(t, t.stream_get_id, "cuStreamGetId", 12000);
    resolve(t, t.module_load, "cuModuleLoad", 2000);
    resolve(t, t.module_load_data, "cuModuleLoadData", 2000);
    resolve(t, t.module_get_function, "cuModuleGetFunction", 2000);
    resolve(t, t.launch_kernel, "cuLaunchKernel", 4000);
    resolve(t, t.mem_get_address_range, "cuMemGetAddressRange", 3020);
    return t;
  }();
  return instance;
}

template <typename Fn, typename... Args>
CUresult call(Fn Table::*slot, Args... args) noexcept {
  const Table& t = table();
  // Must come before the slot is used, since slots may be null once a reason is set.
  if (t.reason != 0) return static_cast<CUresult>(t.reason);
  return (t.*slot)(args...);
}

}  // namespace

// The first use of this or of any wrapper triggers the whole look-up.
bool available() noexcept { return table().reason == 0; }
int unavailable_reason() noexcept { return table().reason; }

CUresult device_get(CUdevice* device, int ordinal) noexcept { return call(&Table::device_get, device, ordinal); }
CUresult ctx_create(CUcontext* context, unsigned int flags, CUdevice device) noexcept {
  return call(&Table::ctx_create, context, flags, device);
}
CUresult ctx_destroy(CUcontext context) noexcept { return call(&Table::ctx_destroy, context); }
CUresult ctx_push_current(CUcontext context) noexcept { return call(&Table::ctx_push_current, context); }
CUresult ctx_pop_current(CUcontext* context) noexcept { return call(&Table::ctx_pop_current, context); }
CUresult ctx_get_device(CUdevice* device) noexcept { return call(&Table::ctx_get_device, device); }
CUresult stream_get_ctx(CUstream stream, CUcontext* context) noexcept {
  return call(&Table::stream_get_ctx, stream, context);
}
CUresult stream_get_id(CUstream stream, unsigned long long* id) noexcept {
  return call(&Table::stream_get_id, stream, id);
}
CUresult module_load(CUmodule* module, const char* path) noexcept { return call(&Table::module_load, module, path); }
CUresult module_load_data(CUmodule* module, const void* image) noexcept {
  return call(&Table::module_load_data, module, image);
}
CUresult module_get_function(CUfunction* function, CUmodule module, const char* name) noexcept {
  return call(&Table::module_get_function, function, module, name);
}
// The grid counts blocks, not threads: grid_x 4 with block_x 256 runs 1024 threads along x.
CUresult launch_kernel(CUfunction function, unsigned int grid_x, unsigned int grid_y, unsigned int grid_z,
                       unsigned int block_x, unsigned int block_y, unsigned int block_z, unsigned int shared_bytes,
                       CUstream stream, void** params, void** extra) noexcept {
  return call(&Table::launch_kernel, function, grid_x, grid_y, grid_z, block_x, block_y, block_z, shared_bytes, stream,
              params, extra);
}
CUresult mem_get_address_range(CUdeviceptr* base, size_t* size, CUdeviceptr pointer) noexcept {
  return call(&Table::mem_get_address_range, base, size, pointer);
}

}  // namespace lumivane::cuda::driver
