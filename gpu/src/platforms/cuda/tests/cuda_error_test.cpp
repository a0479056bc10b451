/*
 * Checks the text of CUDA failure reports as exact strings, first from error_report with a given
 * place, then from an exception thrown by check. In between, source_unit is tested alone, since it
 * yields the shortened path seen in both.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Error.hpp"

namespace lumivane::cuda {
namespace {

TEST(CudaError, ReportNamesFileLineResultKernelAndCall) {
  struct Case {
    int result;
    const char* kernel;
    const char* expected;
  };
  // An empty kernel name still leaves its label and separators, giving "kernel: ; : ", so the
  // report keeps one shape with or without a kernel.
  const Case cases[] = {
      {100, "",
       "CUDA error at src/platforms/cuda/Context.cpp:57 100(cudaErrorNoDevice), kernel: ; : cuStreamGetCtx(q)"},
      {2, "kernel_flip",
       "CUDA error at src/platforms/cuda/Context.cpp:57 2(cudaErrorMemoryAllocation), kernel: kernel_flip; : "
       "cuStreamGetCtx(q)"},
      {35, "",
       "CUDA error at src/platforms/cuda/Context.cpp:57 35(cudaErrorInsufficientDriver), kernel: ; : "
       "cuStreamGetCtx(q)"},
      {999, "k",
       "CUDA error at src/platforms/cuda/Context.cpp:57 999(cudaErrorUnknown), kernel: k; : cuStreamGetCtx(q)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_report("/home/builder/lumivane/gpu/src/platforms/cuda/Context.cpp", 57, c.result, c.kernel,
                           "cuStreamGetCtx(q)"),
              c.expected);
  }
}

// Whatever stands before src/platforms/cuda is cut off; a path without that part comes back whole.
TEST(CudaError, SourceUnitIsRelativeToTheBackEnd) {
  EXPECT_EQ(source_unit("/a/b/gpu/src/platforms/cuda/DeviceCache.cpp"), "src/platforms/cuda/DeviceCache.cpp");
  EXPECT_EQ(source_unit("src/platforms/cuda/Function.cpp"), "src/platforms/cuda/Function.cpp");
  EXPECT_EQ(source_unit("elsewhere/unit.cpp"), "elsewhere/unit.cpp");
}

TEST(CudaError, CheckThrowsOnlyForFailures) {
  EXPECT_NO_THROW(check(0, "cudaStreamCreate(&stream)"));
  // The report carries the line of the check call, two below this one, so nothing may be put
  // between here and that call.
  const int line = __LINE__ + 2;
  try {
    check(1, "cudaStreamCreate(&stream)", "kernel_crop");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "CUDA error at src/platforms/cuda/tests/cuda_error_test.cpp:" + std::to_string(line) +
                  " 1(cudaErrorInvalidValue), kernel: kernel_crop; : cudaStreamCreate(&stream)");
  }
}

}  // namespace
}  // namespace lumivane::cuda
