/*
 * Finds kernels for a stream and goes to the driver only for what the two maps lack. find() hashes
 * the module path, or the embedded source when the path is empty, then looks for the kernel, then
 * for its module, and gets whatever is absent through the ModuleLoader. The driver loads into the
 * calling thread's current context, so the caller must make the stream's context current first. A
 * queue watch calls forget() with a stream's serial, under the same mutex as the look-ups.
 */
#include "KernelCache.hpp"

#include <stdexcept>

#include "Driver.hpp"
#include "Error.hpp"
#include "lumivane/platform/fnv1a.hpp"

namespace lumivane::cuda {
namespace {

class DriverModuleLoader final : public ModuleLoader {
 public:
  CUmodule load(const std::string& path, const std::string& kernel_name) override {
    CUmodule module = nullptr;
    check(driver::module_load(&module, path.c_str()), "cuModuleLoad(&module, p_path.c_str())", kernel_name);
    return module;
  }
  CUmodule load_data(const std::string& image, const std::string& kernel_name) override {
    CUmodule module = nullptr;
    // c_str() ends the image with a zero byte, which the driver needs to find the end of PTX text.
    check(driver::module_load_data(&module, image.c_str()), "cuModuleLoadData(&module, library_source.data())",
          kernel_name);
    return module;
  }
  CUfunction get_function(CUmodule module, const std::string& kernel_name) override {
    CUfunction function = nullptr;
    check(driver::module_get_function(&function, module, kernel_name.c_str()),
          "cuModuleGetFunction(&kernel_, module, kernel_name_.c_str())", kernel_name);
    return function;
  }
};

}  // namespace

ModuleLoader& cuda_module_loader() {
  static DriverModuleLoader loader;
  return loader;
}

KernelCache& KernelCache::instance() {
  static KernelCache cache(cuda_module_loader());
  // The lambda needs no capture because the cache is static. Built after the cache, the watch is
  // destroyed before it at exit.
  static const QueueWatch watch([](QueueSerial stream) { cache.forget(stream); });
  return cache;
}

void KernelCache::forget(QueueSerial stream) {
  std::lock_guard lock(mutex_);
  kernels_.erase(stream);
  modules_.erase(stream);
}

CUfunction KernelCache::find(QueueSerial stream, const std::string& kernel_name, const std::string& path,
                             std::string_view embedded_source) {
  if (path.empty() && embedded_source.empty()) {
    throw std::runtime_error("Could not find path to CUDA module for '" + kernel_name + "'");
  }
  const std::uint64_t key = path.empty() ? fnv1a_64(embedded_source) : fnv1a_64(path);
  std::lock_guard lock(mutex_);
  auto& kernels = kernels_[stream];
  if (const auto found = kernels.find({key, kernel_name}); found != kernels.end()) return found->second;

  auto& modules = modules_[stream];
  CUmodule module = nullptr;
  // A null module counts as absent and is loaded again.
  if (const auto found = modules.find(key); found != modules.end() && found->second) {
    module = found->second;
  } else {
    try {
      module =
          path.empty() ? loader_.load_data(std::string(embedded_source), kernel_name) : loader_.load(path, kernel_name);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string(e.what()) + " module: " + path);
    }
    modules[key] = module;
  }

  CUfunction function = nullptr;
  try {
    function = loader_.get_function(module, kernel_name);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string(e.what()) + " kernel: " + kernel_name);
  }
  kernels[{key, kernel_name}] = function;
  return function;
}

}  // namespace lumivane::cuda
