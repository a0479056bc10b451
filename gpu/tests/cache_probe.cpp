// Second process of the program cache test: finds a kernel with the binary cache folder given on
// the command line and prints how the program came about.
//
// lumivane_opencl_cache_probe <cache folder>   exit 0 when the program was loaded from the cache

#include <cstdio>

#include "lumivane/gpu/command.hpp"
#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/opencl/backend.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  lumivane::opencl::set_binary_cache_dir(argv[1]);
  lumivane::gpu_device_cache pool;
  lumivane::BorrowedQueue queue(pool);
  if (!queue) return 3;
  lumivane::Function function(queue.get(), "kernel_lumivane_pass");
  lumivane::opencl::wait_for_program_binaries();
  const auto stats = lumivane::opencl::program_stats();
  std::printf("built %d loaded %d rejected %d\n", stats.built_from_source, stats.loaded_from_binary,
              stats.rejected_binaries);
  return stats.loaded_from_binary == 1 && stats.built_from_source == 0 ? 0 : 1;
}
