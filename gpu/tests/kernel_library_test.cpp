// The kernel-side common definitions, run on the device through a kernel library that this test
// program exports (the by-name source lookup of the back end).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lumivane/gpu/command.hpp"
#include "lumivane/gpu/kernel_signature.hpp"
#include "lumivane/gpu/kernel_source.hpp"
#include "lumivane/gpu/memory.hpp"
#include "lumivane/state/stream_space.hpp"
#include "platforms/opencl/program.hpp"
#include "support/gpu_fixture.hpp"

// The exported libraries "lumivane/probe_kernels.cl" and "lumivane/other_probe_kernels.cl": filled
// before the first lookup.
extern "C" {
// The symbol name is the library path with its slash and dot turned into underscores, and the
// length carries the same name plus _len. C linkage and default visibility keep both names
// findable at run time, so a changed path needs its symbols changed too.
__attribute__((visibility("default"))) char lumivane_probe_kernels_cl[1 << 20];
__attribute__((visibility("default"))) std::uint32_t lumivane_probe_kernels_cl_len = 0;
__attribute__((visibility("default"))) char lumivane_other_probe_kernels_cl[1 << 10];
__attribute__((visibility("default"))) std::uint32_t lumivane_other_probe_kernels_cl_len = 0;
}

namespace lumivane {
namespace {

constexpr const char* kLibrary = "lumivane/probe_kernels.cl";
constexpr const char* kOtherLibrary = "lumivane/other_probe_kernels.cl";

// The helpers used here, such as Texel1d and random, come from the embedded common source that
// SetUpTestSuite puts in front of this text. All kernels but kernel_probe_library return early for
// work items other than the first, so a launch rounded up to a block still writes each slot once.
// The tests read the slots of out by number, so both sides change together.
constexpr const char* kProbeKernels = R"(
__kernel void kernel_probe_common(__global float* out) {
  if (get_global_id(0) != 0) return;
  Texel1d first;
  first.gid = 0;
  first.size = 256;
  Texel1d last = first;
  last.gid = 255;
  out[0] = get_texel_coords(first);
  out[1] = get_texel_coords(last);
  out[2] = random(0.5f);
  out[3] = random(0.5f);
  out[4] = random(make_float3(1.0f, 2.0f, 3.0f));
  out[5] = linear_log(0.37f, 0.0f, 1.5f, LMVN_Forward);
  out[6] = linear_log(0.37f, 0.0f, 1.5f, LMVN_Inverse);
  out[7] = linear_log(2.0f, 1.0f, 0.0f, LMVN_Inverse);
  out[8] = as_float(hash(1u));
  out[9] = float_construct(0xFFFFFFFFu);
  Texel2d outside;
  outside.gid = make_int2(16, 3);
  outside.size = make_int2(16, 8);
  out[10] = get_texel_boundary(outside) ? 1.0f : 0.0f;
  out[11] = matrix3x3_mul(make_float3x3(make_float3(1, 2, 3), make_float3(0, 1, 0), make_float3(0, 0, 2)),
                          make_float3(1, 1, 1)).x;
}

__kernel void kernel_probe_library(__global float* out) { out[0] = 1.0f; }

__kernel void kernel_probe_bilinear(__read_only image2d_t source, __global float4* out) {
  if (get_global_id(0) != 0) return;
  out[0] = tex2D_bilinear(source, 0.0f, 0.0f);
  out[1] = tex2D_bilinear(source, 1.0f, 0.0f);
}

__kernel void kernel_probe_stream_space(LMVN_StreamSpaceArgument space, __global float* out) {
  if (get_global_id(0) != 0) return;
  int i = 0;
  out[i++] = (float)space.type;
  out[i++] = (float)space.expandable;
  out[i++] = (float)space.func_is_identity;
  for (int k = 0; k < 16; ++k) out[i++] = space.cs_forward_matrix[k];
  for (int k = 0; k < 16; ++k) out[i++] = space.cs_inverse_matrix[k];
  out[i++] = (float)space.gamma.enabled;
  out[i++] = space.gamma.base;
  out[i++] = space.gamma.lin_side_break;
  out[i++] = space.gamma.lin_side_coeff;
  out[i++] = space.gamma.lin_side_offset;
  out[i++] = space.gamma.lin_side_slope;
  out[i++] = space.gamma.gamma_side_break;
  out[i++] = (float)space.log.enabled;
  out[i++] = space.log.base;
  out[i++] = space.log.log_side_slope;
  out[i++] = space.log.log_side_offset;
  out[i++] = space.log.lin_side_slope;
  out[i++] = space.log.lin_side_offset;
  out[i++] = space.log.lin_side_break;
  out[i++] = space.log.log_side_break;
  out[i++] = space.log.linear_slope;
  out[i++] = space.log.linear_offset;
  out[i++] = space.log.log2_base;
  out[i++] = (float)space.lut_is_identity;
  out[i++] = (float)space.lut_forward.enabled;
  out[i++] = (float)space.lut_forward.size;
  out[i++] = (float)space.lut_forward.channels;
  out[i++] = (float)space.lut_inverse.enabled;
  out[i++] = (float)space.lut_inverse.size;
  out[i++] = (float)space.lut_inverse.channels;
}
)";

// Repeats the parameter list of kernel_probe_stream_space: binding by name takes its indices from
// this order, so space has to stay at 0 and out at 1.
constexpr gpu::KernelSignature kProbeStreamSpaceSignature{"kernel_probe_stream_space", {
    {"LMVN_StreamSpaceArgument", "space"},
    {"__global float*", "out"},
}};

// A kernel of the same name as one in the probe library, doing something else.
constexpr const char* kOtherProbeKernels = R"(
__kernel void kernel_probe_library(__global float* out) { out[0] = 2.0f; }
)";

template <std::size_t N>
void export_library(char (&symbol)[N], std::uint32_t& length, const std::string& text) {
  // Strictly shorter than the array, so at least one zero byte of the static storage stays behind
  // the text. On failure the macro returns from this function only, with the length still 0.
  ASSERT_LT(text.size(), N);
  std::memcpy(symbol, text.data(), text.size());
  length = static_cast<std::uint32_t>(text.size());
}

// Host twin of the kernels' hash, relying on unsigned arithmetic that wraps at 32 bits. For x = 1
// the steps give 1025, 1041, 9369, 9373 and finally 307143837.
std::uint32_t cpu_hash(std::uint32_t x) {
  x += x << 10;
  x ^= x >> 6;
  x += x << 3;
  x ^= x >> 11;
  x += x << 15;
  return x;
}

class KernelLibrary : public test::GpuTest {
 protected:
  static void SetUpTestSuite() {
    // Runs once, ahead of the suite's first test, because the kernels are looked up by these
    // symbols as soon as a test builds a Function.
    export_library(lumivane_probe_kernels_cl, lumivane_probe_kernels_cl_len,
                   std::string(gpu::embedded_kernel_source().text) + kProbeKernels);
    // Exported without the common source: its single kernel calls no helper, and the array holds
    // only 1024 bytes.
    export_library(lumivane_other_probe_kernels_cl, lumivane_other_probe_kernels_cl_len, kOtherProbeKernels);
  }

  // Launches one work item and returns what the kernel left in out. A texture, when given, takes
  // index 0 and moves out to index 1, so a probe has to declare its parameters in that order.
  std::vector<float> run(const char* kernel, std::size_t floats,
                         const std::shared_ptr<TextureHolder>& texture = nullptr, const char* library = kLibrary) {
    auto out = MemoryHolder::Make(queue_, nullptr, floats * sizeof(float));
    Function function(queue_, kernel, true, library);
    function.execute([&](CommandEncoder& encoder) {
      int index = 0;
      if (texture) encoder.set(texture, index++);
      encoder.set(out, index);
      return CommandEncoder::Size{1, 1, 1};
    });
    std::vector<float> values(floats);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_FALSE(out->get_contents(values.data(), values.size() * sizeof(float)));
    return values;
  }
};

TEST_F(KernelLibrary, UnknownLibraryNameIsNotFound) {
  // The built-in kernel of that name is already known on this queue.
  Function(queue_, "kernel_lumivane_pass");
  try {
    Function(queue_, "kernel_lumivane_pass", false, "no/such_library.cl");
    FAIL() << "a library that is not exported was found";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "could not find embedded opencl code for 'no/such_library.cl' error: kernel source is not found");
  }
}

TEST_F(KernelLibrary, AKernelNameIsLookedUpInTheLibraryAskedFor) {
  EXPECT_EQ(run("kernel_probe_library", 1)[0], 1.0f);
  EXPECT_EQ(run("kernel_probe_library", 1, nullptr, kOtherLibrary)[0], 2.0f);
  // Asks for the first library again after the second one was used: a cache keyed by the kernel
  // name alone would answer 2 in one of these calls.
  EXPECT_EQ(run("kernel_probe_library", 1)[0], 1.0f);
  EXPECT_THROW(Function(queue_, "kernel_probe_library"), std::runtime_error) << "not a built-in kernel";
  EXPECT_THROW(Function(queue_, "kernel_lumivane_pass", true, kOtherLibrary), std::runtime_error)
      << "the other library has no such kernel";
}

TEST_F(KernelLibrary, CommonDefinitionsBehaveAsSpecifiedOnTheDevice) {
  const auto v = run("kernel_probe_common", 12);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 1.0f) << "the last texel maps to exactly 1";
  EXPECT_EQ(v[2], v[3]) << "random is a function of its input";
  EXPECT_GE(v[2], 0.0f);
  EXPECT_LT(v[2], 1.0f);
  EXPECT_LT(v[4], 1.0f);
  EXPECT_EQ(v[5], 0.37f) << "slope 0 returns the value";
  EXPECT_EQ(v[6], 0.37f);
  EXPECT_NEAR(v[7], 1.0f, 1e-6f);
  // The kernel passes the hash through as_float, so its bits are copied back rather than
  // converted. A conversion would lose digits, as 307143837 is odd and needs more than a float's
  // 24 bits of mantissa.
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v[8], sizeof bits);
  EXPECT_EQ(bits, cpu_hash(1u));
  EXPECT_LT(v[9], 1.0f) << "the largest mantissa stays below 1";
  EXPECT_EQ(v[10], 0.0f) << "gid equal to the width is outside";
  // The first row (1, 2, 3) times (1, 1, 1) gives 6; a product taken over columns would give 1 + 0
  // + 0 = 1.
  EXPECT_EQ(v[11], 6.0f);
}

// Every field of a stream space, each with a value of its own, reaches the kernel where the
// kernel's declaration of the record reads it.
TEST_F(KernelLibrary, AStreamSpaceArgumentReadsBackFieldByField) {
  LMVN_StreamSpace space;
  space.type = LMVN_Camera;
  // Neither 0 nor 1, so that the expected 1 shows the flag being normalised on its way;
  // gamma.enabled = 3 below does the same.
  space.expandable = 5;
  space.transform_func.is_identity = 0;
  for (int k = 0; k < 16; ++k) {
    // The first index runs fastest: k = 1 fills (1, 0) and k = 4 fills (0, 1). The kernel must
    // find 100 + k at flat element k, so a transposed matrix would show 104 where 101 is expected.
    space.transform_func.cs_forward_matrix(k % 4, k / 4) = 100.0f + static_cast<float>(k);
    space.transform_func.cs_inverse_matrix(k % 4, k / 4) = 200.0f + static_cast<float>(k);
  }
  space.transform_func.cs_params.gamma = {3u, 2.4f, 0.018f, 4.5f, 0.099f, 1.099f, 0.081f};
  space.transform_func.cs_params.log = {1u, 10.0f, 0.25f, 0.5f, 5.5f, 0.05f, 0.01f, 0.15f, 6.0f, 0.09f, 3.3219f};
  static const float table[4] = {};
  space.transform_lut.is_identity = 0;
  // Forward and inverse differ in all three parameters, so swapped records would be noticed. The
  // table's contents are not among the values the probe reports.
  space.transform_lut.forward = LMVN_StreamSpace_LutParameters({1u, 65u, 4u}, table);
  space.transform_lut.inverse = LMVN_StreamSpace_LutParameters({0u, 33u, 3u}, table);

  // Three leading fields, two matrices of 16, seven gamma, eleven log and seven lookup table
  // fields make 60, one for each i++ in the probe. A field added there has to be counted here and
  // appended to expected in the same place.
  constexpr std::size_t kFields = 3 + 32 + 7 + 11 + 7;
  auto out = MemoryHolder::Make(queue_, nullptr, kFields * sizeof(float));
  Function(queue_, kProbeStreamSpaceSignature.name, true, kLibrary).execute([&](CommandEncoder& encoder) {
    gpu::bind(encoder, kProbeStreamSpaceSignature, {{"space", space}, {"out", out}});
    return CommandEncoder::Size{1, 1, 1};
  });
  std::vector<float> v(kFields);
  ASSERT_FALSE(out->get_contents(v.data(), v.size() * sizeof(float)));

  std::vector<float> expected = {30.0f, 1.0f, 0.0f};  // flags reach the kernel as 0 or 1
  for (int k = 0; k < 16; ++k) expected.push_back(100.0f + static_cast<float>(k));
  for (int k = 0; k < 16; ++k) expected.push_back(200.0f + static_cast<float>(k));
  expected.insert(expected.end(), {1.0f, 2.4f, 0.018f, 4.5f, 0.099f, 1.099f, 0.081f});
  expected.insert(expected.end(), {1.0f, 10.0f, 0.25f, 0.5f, 5.5f, 0.05f, 0.01f, 0.15f, 6.0f, 0.09f, 3.3219f});
  expected.insert(expected.end(), {0.0f, 1.0f, 65.0f, 4.0f, 0.0f, 33.0f, 3.0f});
  EXPECT_EQ(v, expected);
}

TEST_F(KernelLibrary, BilinearSampleLeansOneTenthTowardsTheLowerTexel) {
  cv::Mat image(1, 2, CV_32FC4);
  image.at<cv::Vec4f>(0, 0) = cv::Vec4f(1, 2, 3, 4);
  image.at<cv::Vec4f>(0, 1) = cv::Vec4f(11, 12, 13, 14);
  // Two equal rows make the vertical blend neutral, so the results depend on x alone.
  cv::Mat tall;
  cv::repeat(image, 2, 1, tall);
  const auto v = run("kernel_probe_bilinear", 8, test::upload(queue_, tall));
  for (int c = 0; c < 4; ++c) {
    // Position 0 leans to -0.1, where both horizontal neighbours clamp to texel 0 and the blend
    // returns it unchanged.
    EXPECT_FLOAT_EQ(v[c], image.at<cv::Vec4f>(0, 0)[c]);
    // Position 1 leans to 0.9, so the first channel is 0.1 * 1 + 0.9 * 11 = 10.
    EXPECT_NEAR(v[4 + c], 0.1f * image.at<cv::Vec4f>(0, 0)[c] + 0.9f * image.at<cv::Vec4f>(0, 1)[c], 1e-4f);
  }
}

}  // namespace
}  // namespace lumivane
