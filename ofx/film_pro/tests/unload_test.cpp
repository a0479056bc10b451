// Loading, rendering and unloading the Selvanta bundle over and over in one process, as hosts do
// when they scan their plug-ins or close projects: every OpenCL object the plug-in made is given
// back at each unload, and the process does not grow from one cycle to the next. Likewise a host
// that releases its OpenCL queue and makes another: what the plug-in made on the old queue goes.
#include "opencl_counter.hpp"
#include "plugin_host.hpp"

#include <lumivane/gpu/queue_serial.hpp>

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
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

// The plug-in in a host that renders on its own OpenCL queue, with the settings of the frames below.
std::unique_ptr<host::Instance> instance_on(host::Host& ofx_host, host::Bundle*& bundle) {
  auto loaded = ofx_host.load_bundle(environment("LUMIVANE_SELVANTA_BUNDLE"));
  EXPECT_TRUE(loaded) << loaded.error().message();
  if (!loaded) return nullptr;
  bundle = *loaded;
  auto instance = ofx_host.create_instance(*bundle->plugins.at(0));
  EXPECT_TRUE(instance) << instance.error().message();
  if (!instance) return nullptr;
  for (const auto& [name, value] : {std::pair{"grainEnabled", "false"}, std::pair{"halationEnabled", "true"},
                                    std::pair{"printCorrectionExposure", "1"}}) {
    EXPECT_FALSE((*instance)->set_param(name, value)) << name;
  }
  return std::move(*instance);
}

// A host that closes a project releases its queue and context and makes new ones for the next,
// which may lie where the old ones were. Each new queue renders the same picture, and what the
// plug-in made on the released queues goes once as many newer ones are kept: from then on as many
// objects are held after each frame. The first load writes the program binaries (its unload waits
// for them), so every program after it comes from the binary cache and no background write holds
// a context while the objects are counted.
TEST(HostQueues, EachNewQueueRendersTheSamePictureAndTheReleasedOnesGo) {
  host::Host ofx_host;
  const host::FrameBuffer chart = host::make_test_chart(320, 180);
  host::RenderOptions options;
  options.mode = host::GpuMode::opencl;
  host::Bundle* bundle = nullptr;
  host::FrameBuffer first;
  {
    auto instance = instance_on(ofx_host, bundle);
    ASSERT_TRUE(instance);
    first = lumivane::ofx::testing::render(*instance, chart, options);
  }
  ofx_host.unload_bundle(bundle);

  auto instance = instance_on(ofx_host, bundle);
  ASSERT_TRUE(instance);
  // The released queues the plug-in keeps, and the one in use.
  const int steady = static_cast<int>(lumivane::kKeptIdleQueues) + 1;
  OpenClObjects held;
  for (int queue = 1; queue <= steady + 2; ++queue) {
    if (queue > 1) ofx_host.release_opencl();
    // Each frame at a time of its own, so none is taken from an earlier run of the same frame.
    options.time = queue;
    EXPECT_EQ(lumivane::ofx::testing::render(*instance, chart, options).bytes, first.bytes) << "queue " << queue;
    if (queue == steady) held = held_opencl_objects();
    if (queue > steady) EXPECT_EQ(held_opencl_objects(), held) << "after the frame on queue " << queue;
  }
  instance.reset();
  ofx_host.unload_bundle(bundle);
}

}  // namespace
