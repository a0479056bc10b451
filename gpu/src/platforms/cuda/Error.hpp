#pragma once
// The one report every failed CUDA call of the back end is thrown with.

#include <source_location>
#include <string>
#include <string_view>

namespace lumivane::cuda {

/// The back end's name of a source file: the part from "src/platforms/cuda/" on, so that reports
/// read the same whatever folder the library was built in.
std::string_view source_unit(std::string_view file) noexcept;

/// "CUDA error at <file>:<line> <result>(<runtime name>), kernel: <kernel>; : <call>".
std::string error_report(std::string_view file, unsigned line, int result, std::string_view kernel,
                         std::string_view call);

/// Throws std::runtime_error with the report of a call whose result is not 0; the call text is the
/// one the report names, not necessarily the C++ expression that made the call.
void check(int result, std::string_view call, std::string_view kernel = {},
           std::source_location where = std::source_location::current());

}  // namespace lumivane::cuda
