// The embedded kernel text builds on the device with the back end's options. The argument lists of
// its kernels are checked against their host classes' declarations by the kernel signature test.

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <string>

#include "lumivane/gpu/kernel_source.hpp"
#include "lumivane/gpu/opencl/backend.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "support/gpu_fixture.hpp"
#include "platforms/opencl/context.hpp"

namespace lumivane {
namespace {

class KernelSource : public test::GpuTest {};

TEST_F(KernelSource, IsTheFlattenedTranslationUnitWithItsHash) {
  const auto& source = gpu::embedded_kernel_source();
  ASSERT_FALSE(source.text.empty());
  EXPECT_EQ(source.hash, fnv1a_64(source.text));
  EXPECT_EQ(source.text.find("#include \""), std::string_view::npos) << "an include was left unresolved";
  std::string copy;
  EXPECT_EQ(opencl::get_embedded_source(copy), source.hash);
  EXPECT_EQ(copy, source.text);
}

TEST_F(KernelSource, BuildsWithTheBackEndsOptions) {
  const opencl::Context context(queue_);
  const auto& source = gpu::embedded_kernel_source();
  const char* text = source.text.data();
  const size_t length = source.text.size();
  cl_int result = CL_SUCCESS;
  cl_program program = clCreateProgramWithSource(context.get_context(), 1, &text, &length, &result);
  ASSERT_EQ(result, CL_SUCCESS);
  cl_device_id device = context.get_device();
  result = clBuildProgram(program, 1, &device, opencl::kBuildOptions, nullptr, nullptr);
  if (result != CL_SUCCESS) {
    size_t size = 0;
    clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    std::string log(size, '\0');
    clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
    ADD_FAILURE() << "build failed: " << log;
  }
  clReleaseProgram(program);
}

}  // namespace
}  // namespace lumivane
