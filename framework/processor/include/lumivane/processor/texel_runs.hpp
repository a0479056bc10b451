#pragma once
// Launches whose work items take runs of texels: the grain kernels everywhere, the per-texel
// stages on CPU devices (shared/texel_run.h tells why).

#include <cstddef>

#include "lumivane/gpu/kernel.hpp"

namespace lumivane {

/// Launches `kernel` as `Kernel::process` does (the source, when set, and the destination bound at
/// 0 and 1, then `kernel`'s own setup) over its destination, else its source, with one work item
/// per block of `run` neighbouring texels of a row times `rows` rows.
void launch_runs(Kernel& kernel, std::size_t run, std::size_t rows);

/// The texels a work item of a per-texel stage takes on the command's device: a run of
/// LMVN_TEXEL_RUN on a CPU device, one on any other.
std::size_t texel_run(const Command& command);

}  // namespace lumivane
