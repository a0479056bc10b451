// Loading, rendering and unloading the Selvanta bundle over and over in one process, as hosts do
// when they scan their plug-ins or close projects: every OpenCL object the plug-in made is given
// back at each unload, and the process does not grow from one cycle to the next.
#include "opencl_counter.hpp"
#include "plugin_host.hpp"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace lumivane::testing {

void PrintTo(const OpenClObjects& o, std::ostream* out) {
  *out << "contexts " << o.contexts << ", queues " << o.queues << ", memory " << o.memory << ", programs "
       << o.programs << ", kernels " << o.kernels << ", samplers " << o.samplers << ", events " << o.events;
}

}  // namespace lumivane::testing

namespace {

namespace host = lumivane::ofx_host;
using lumivane::ofx::testing::environment;
using lumivane::testing::held_opencl_objects;
using lumivane::testing::OpenClObjects;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes allocated and not yet freed (GCC ships no header of it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The memory the process holds: freed memory that the allocator keeps for reuse goes back to the
// system first, so that only what is still allocated counts. Under AddressSanitizer, whose allocator
// keeps freed memory in quarantine and whose shadow grows with every address a module load touches,
// what is still allocated is read from the allocator itself.
double resident_megabytes() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<double>(__sanitizer_get_current_allocated_bytes()) / (1024.0 * 1024.0);
#else
  ::malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
#endif
}

bool module_mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

// One cycle: load, describe, an instance, a frame, the instance gone, unload.
void cycle(host::Host& ofx_host, bool close_module) {
  auto bundle = ofx_host.load_bundle(environment("LUMIVANE_SELVANTA_BUNDLE"));
  ASSERT_TRUE(bundle) << bundle.error().message();
  {
    auto instance = ofx_host.create_instance(*(*bundle)->plugins.at(0));
    ASSERT_TRUE(instance) << instance.error().message();
    ASSERT_FALSE((*instance)->set_param("grainEnabled", "false"));
    ASSERT_FALSE((*instance)->set_param("halationEnabled", "true"));
    lumivane::ofx::testing::render(**instance, host::make_test_chart(1920, 1080));
  }
  if (close_module) {
    ofx_host.unload_bundle(*bundle);
    return;
  }
  // The host unloads the plug-in and keeps its module mapped, to load it again later.
  for (auto& plugin : (*bundle)->plugins)
    if (plugin->loaded) {
      ASSERT_EQ(plugin->call(kOfxActionUnload, nullptr), kOfxStatOK);
      plugin->loaded = false;
      plugin->descriptor.reset();
      plugin->context_descriptors.clear();
    }
}

class UnloadTest : public ::testing::TestWithParam<bool> {};

TEST_P(UnloadTest, TenCyclesLeaveNoOpenClObjectAndTheResidentMemoryFlat) {
  host::HostOptions options;
  options.strict = true;
  host::Host ofx_host(options);
  const OpenClObjects before = held_opencl_objects();
  std::vector<double> resident;
  for (int i = 0; i < 10; ++i) {
    ASSERT_NO_FATAL_FAILURE(cycle(ofx_host, GetParam()));
    EXPECT_EQ(held_opencl_objects(), before) << "after cycle " << i + 1;
    if (GetParam()) {
      EXPECT_FALSE(module_mapped("Selvanta.ofx")) << "after cycle " << i + 1;
    }
    resident.push_back(resident_megabytes());
  }
  std::printf("resident memory after each cycle (MB):");
  for (double mb : resident) std::printf(" %.1f", mb);
  std::printf("\n");
  EXPECT_LE(resident.back() - resident.front(), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, UnloadTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ModuleClosed" : "ModuleKeptMapped"; });

}  // namespace
