/*
 * Opens the module named by LUMIVANE_CUDA_LOAD_PROBE and checks that, without a driver, its probe
 * function reports zero devices.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "Driver.hpp"

namespace {

TEST(CudaLoad, PluginLikeModuleLoadsWithoutTheDriverLibrary) {
  const char* path = std::getenv("LUMIVANE_CUDA_LOAD_PROBE");
  ASSERT_NE(path, nullptr);
  // RTLD_NOW resolves undefined functions at once, so a missing driver symbol fails here and not
  // at a later call.
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using Probe = int (*)();
  auto probe = reinterpret_cast<Probe>(dlsym(module, "lumivane_cuda_probe_device_count"));
  ASSERT_NE(probe, nullptr);
  const int devices = probe();
  if (!lumivane::cuda::driver::available()) {
    EXPECT_EQ(devices, 0);
    // Nothing pulled the driver library in: the module links no libcuda.
    EXPECT_EQ(dlopen("libcuda.so.1", RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
  dlclose(module);
}

}  // namespace
