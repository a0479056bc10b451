#include "Error.hpp"

#include <cuda_runtime_api.h>

#include <stdexcept>

namespace lumivane::cuda {

std::string_view source_unit(std::string_view file) noexcept {
  constexpr std::string_view kUnitRoot = "src/platforms/cuda/";
  const auto at = file.rfind(kUnitRoot);
  return at == std::string_view::npos ? file : file.substr(at);
}

std::string error_report(std::string_view file, unsigned line, int result, std::string_view kernel,
                         std::string_view call) {
  // Driver and runtime results share their numbers for every failure a back-end call can give,
  // so the runtime's table names both.
  const char* name = cudaGetErrorName(static_cast<cudaError_t>(result));
  std::string text = "CUDA error at ";
  text.append(source_unit(file)).append(":").append(std::to_string(line)).append(" ");
  text.append(std::to_string(result)).append("(").append(name ? name : "").append("), kernel: ");
  text.append(kernel).append("; : ").append(call);
  return text;
}

void check(int result, std::string_view call, std::string_view kernel, std::source_location where) {
  if (result != 0) {
    throw std::runtime_error(error_report(where.file_name(), where.line(), result, kernel, call));
  }
}

}  // namespace lumivane::cuda
