#pragma once
// The built-in kernel source: the OpenCL translation unit flattened with everything it includes.

#include <cstdint>
#include <string_view>

namespace lumivane::gpu {

struct KernelSource {
  std::string_view text;
  /// 64-bit FNV-1a of the text's bytes.
  std::uint64_t hash;
};

const KernelSource& embedded_kernel_source() noexcept;

}  // namespace lumivane::gpu
