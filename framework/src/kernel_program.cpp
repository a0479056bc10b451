// The film pipeline's kernel program takes the place of the GPU library's own kernels in every
// back end of a link that holds it.

#include "lumivane/gpu/kernel_source.hpp"

namespace lumivane {

// Generated from shaders/opencl/lumivane.cl.
const gpu::KernelSource& film_kernel_source() noexcept;

namespace {
[[maybe_unused]] const bool provided = (gpu::provide_kernel_source(film_kernel_source), true);
}  // namespace

}  // namespace lumivane

// Named by the program library's link options, so that a static link keeps this object.
extern "C" __attribute__((visibility("default"), used)) const int lumivane_film_kernel_program_anchor = 1;
