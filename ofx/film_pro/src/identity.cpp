/*
 * Finds the plug-in's bundle folder from the address of one of its own functions, and the CUDA
 * kernel library inside that folder.
 */
#include <lumivane/ofx/identity.hpp>

#include <dlfcn.h>

#include <filesystem>

namespace lumivane::ofx {

std::string installation_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&installation_path), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  std::filesystem::path module = std::filesystem::weakly_canonical(info.dli_fname, ec);
  // A path that cannot be resolved is used as the loader gave it.
  if (ec) module = info.dli_fname;
  // <bundle>/Contents/Linux-x86-64/<name>.ofx
  return module.parent_path().parent_path().parent_path().string();
}

std::string gpu_library_path() {
#if defined(LUMIVANE_OFX_CUDA)
  return installation_path() + "/Contents/Resources/default.fatbin";
#else
  return {};
#endif
}

}  // namespace lumivane::ofx
