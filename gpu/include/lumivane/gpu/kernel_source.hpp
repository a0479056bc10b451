#pragma once
// The built-in kernel program: an OpenCL translation unit flattened with everything it includes.
//
// The GPU library embeds its own kernels. A program library of a higher layer (the film
// pipeline's) embeds a program that holds them and its own, and provides it from a static
// initialiser when it is linked: the back ends then build that one.

#include <cstdint>
#include <string_view>

namespace lumivane::gpu {

struct KernelSource {
  std::string_view text;
  /// 64-bit FNV-1a of the text's bytes.
  std::uint64_t hash;
};

/// The program the back ends build: the provided one, else the library's own kernels.
const KernelSource& embedded_kernel_source() noexcept;

/// The GPU library's own kernels.
const KernelSource& library_kernel_source() noexcept;

/// Makes `source` the program of every back end, from the static initialiser of a program library.
void provide_kernel_source(const KernelSource& (*source)() noexcept) noexcept;

}  // namespace lumivane::gpu
