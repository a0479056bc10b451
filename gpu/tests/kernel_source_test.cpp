// The embedded kernel text builds on the device with the back end's options, and every kernel the
// host launches exists with the arguments the host binds.

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumivane/gpu/kernel_source.hpp"
#include "lumivane/gpu/opencl/backend.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "support/gpu_fixture.hpp"
#include "platforms/opencl/context.hpp"

namespace lumivane {
namespace {

struct Argument {
  const char* type;  // as the compiler names it
  cl_kernel_arg_access_qualifier access;
};

struct EntryPoint {
  const char* name;
  std::vector<Argument> arguments;
};

constexpr auto kNone = CL_KERNEL_ARG_ACCESS_NONE;
constexpr auto kRead = CL_KERNEL_ARG_ACCESS_READ_ONLY;
constexpr auto kWrite = CL_KERNEL_ARG_ACCESS_WRITE_ONLY;

const std::vector<EntryPoint>& host_entry_points() {
  static const std::vector<EntryPoint> table = {
      {"kernel_lumivane_pass", {{"image2d_t", kRead}, {"image2d_t", kWrite}}},
      {"kernel_buffer_to_texture", {{"float*", kNone}, {"image2d_t", kWrite}}},
      {"kernel_texture_to_buffer", {{"image2d_t", kRead}, {"float*", kNone}}},
      {"kernel_crop", {{"image2d_t", kRead}, {"image2d_t", kWrite}, {"int", kNone}, {"int", kNone}}},
      {"kernel_flip", {{"image2d_t", kRead}, {"image2d_t", kWrite}, {"uint", kNone}, {"uint", kNone}}},
      {"kernel_rotate90", {{"image2d_t", kRead}, {"image2d_t", kWrite}, {"int", kNone}}},
  };
  return table;
}

std::string kernel_text(cl_kernel kernel, cl_uint index, cl_kernel_arg_info what) {
  size_t size = 0;
  clGetKernelArgInfo(kernel, index, what, 0, nullptr, &size);
  std::string text(size, '\0');
  clGetKernelArgInfo(kernel, index, what, size, text.data(), nullptr);
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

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

TEST_F(KernelSource, BuildsAndDeclaresEveryHostEntryPoint) {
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
    FAIL() << "build failed: " << log;
  }

  for (const auto& entry : host_entry_points()) {
    SCOPED_TRACE(entry.name);
    cl_kernel kernel = clCreateKernel(program, entry.name, &result);
    ASSERT_EQ(result, CL_SUCCESS);
    cl_uint count = 0;
    ASSERT_EQ(clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof count, &count, nullptr), CL_SUCCESS);
    ASSERT_EQ(count, entry.arguments.size());
    for (cl_uint i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(kernel_text(kernel, i, CL_KERNEL_ARG_TYPE_NAME), entry.arguments[i].type);
      cl_kernel_arg_access_qualifier access = 0;
      clGetKernelArgInfo(kernel, i, CL_KERNEL_ARG_ACCESS_QUALIFIER, sizeof access, &access, nullptr);
      EXPECT_EQ(access, entry.arguments[i].access);
    }
    clReleaseKernel(kernel);
  }
  clReleaseProgram(program);
}

}  // namespace
}  // namespace lumivane
