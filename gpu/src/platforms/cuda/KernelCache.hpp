#pragma once
// The process-wide module and kernel caches of the CUDA back end, keyed by stream (its queue
// serial): each queue loads a module once and looks each kernel up once.

#include <cuda.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "lumivane/gpu/queue_serial.hpp"

namespace lumivane::cuda {

/// The driver calls of a kernel look-up. The CUDA one is make_module_loader(); tests count calls.
class ModuleLoader {
 public:
  virtual ~ModuleLoader() = default;
  /// Each throws the CUDA report naming `kernel_name` when the driver fails.
  virtual CUmodule load(const std::string& path, const std::string& kernel_name) = 0;
  virtual CUmodule load_data(const std::string& image, const std::string& kernel_name) = 0;
  virtual CUfunction get_function(CUmodule module, const std::string& kernel_name) = 0;
};

ModuleLoader& cuda_module_loader();

class KernelCache {
 public:
  explicit KernelCache(ModuleLoader& loader) : loader_(loader) {}

  /// The kernel of `path`'s module on `stream`; with an empty path the module comes from
  /// `embedded_source`. Throws std::runtime_error: the report and " module: <path>" when the
  /// module cannot be loaded, the report and " kernel: <name>" when it lacks the kernel, and
  /// "Could not find path to CUDA module for '<name>'" when there is neither path nor source.
  /// Failures leave no entry, so a later call tries again; a loaded module stays cached.
  CUfunction find(QueueSerial stream, const std::string& kernel_name, const std::string& path,
                  std::string_view embedded_source);
  /// Drops the stream's modules and kernels: the stream is gone. The modules go with the
  /// stream's context.
  void forget(QueueSerial stream);

  /// The one cache of the process, over the driver; it forgets the streams that go.
  static KernelCache& instance();

 private:
  ModuleLoader& loader_;
  // Held for a whole look-up, module load included, so a module is never loaded twice for a stream.
  std::mutex mutex_;
  // Kernels by module and name: two modules may hold kernels of the same name.
  std::map<QueueSerial, std::map<std::pair<std::uint64_t, std::string>, CUfunction>> kernels_;
  std::map<QueueSerial, std::map<std::uint64_t, CUmodule>> modules_;
};

}  // namespace lumivane::cuda
