// Every kernel entry of both builds is declared beside the host class that launches it, and the
// declaration is what the built programs hold, argument for argument: the OpenCL program as the
// driver reports it (clGetKernelArgInfo) and the CUDA module as nvcc declared and compiled it
// (its entry declarations and the byte sizes of its PTX parameters).

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/gpu/blend.hpp"
#include "lumivane/gpu/channels.hpp"
#include "lumivane/gpu/clut.hpp"
#include "lumivane/gpu/clut_transform.hpp"
#include "lumivane/gpu/edges.hpp"
#include "lumivane/gpu/fast_blur.hpp"
#include "lumivane/gpu/kernel.hpp"
#include "lumivane/gpu/kernel_source.hpp"
#include "lumivane/gpu/morphology.hpp"
#include "lumivane/gpu/opencl/backend.hpp"
#include "lumivane/gpu/resample.hpp"
#include "lumivane/gpu/texture.hpp"
#include "lumivane/gpu/transfer.hpp"
#include "lumivane/gpu/unary_kernel.hpp"
#include "lumivane/processor/ca_reduction.hpp"
#include "lumivane/processor/camera_profile.hpp"
#include "lumivane/processor/clipping_colors.hpp"
#include "lumivane/processor/color_head.hpp"
#include "lumivane/processor/false_colors.hpp"
#include "lumivane/processor/film_bloom.hpp"
#include "lumivane/processor/film_compression.hpp"
#include "lumivane/processor/film_damage.hpp"
#include "lumivane/processor/film_expand.hpp"
#include "lumivane/processor/film_grain.hpp"
#include "lumivane/processor/film_grain_generator.hpp"
#include "lumivane/processor/film_print.hpp"
#include "lumivane/processor/film_profile.hpp"
#include "lumivane/processor/film_saturation.hpp"
#include "lumivane/processor/gate_weave.hpp"
#include "lumivane/processor/halation.hpp"
#include "lumivane/processor/halation_bloom_mixer.hpp"
#include "lumivane/processor/output_blend.hpp"
#include "lumivane/processor/overlay_image.hpp"
#include "lumivane/processor/overscan_assembler.hpp"
#include "lumivane/processor/overscan_overlay.hpp"
#include "lumivane/processor/scan_grain.hpp"
#include "lumivane/processor/source_boost.hpp"
#include "lumivane/processor/stream_transform.hpp"
#include "lumivane/processor/vignette.hpp"
#include "lumivane/processor/white_balance.hpp"
#include "lumivane/state/stream_space.hpp"
#include "platforms/opencl/context.hpp"
#include "platforms/opencl/program.hpp"
#include "support/cuda_module_text.hpp"
#include "support/gpu_fixture.hpp"

namespace lumivane {
namespace {

// Compares one table of declared kernel signatures with what each back end's compiled kernels
// take. Both sides are first brought to a common form: opencl_view and cuda_view translate the
// declared type, while reported and the module text helpers supply the built one. Each back end is
// checked first for the same set of entry names and then argument by argument, in order. The
// OpenCL test asks a live driver, and the CUDA test reads the text of the module and is skipped
// when there is none.
const std::vector<gpu::SignatureView>& declared_kernels() {
  // Built on the first call and shared by the tests. The order of the rows does not matter,
  // because names are compared as sets and each kernel is looked up by its name.
  static const std::vector<gpu::SignatureView> table = {
      // GPU library
      kPassSignature,
      kBufferToTextureSignature,
      kTextureToBufferSignature,
      kCropSignature,
      kFlipSignature,
      kRotate90Signature,
      kBilinearSignature,
      kBicubicSignature,
      kSmoothBicubicSignature,
      kBoxAverageSignature,
      kMake1DLutSignature,
      kMake2DLutSignature,
      kMake3DLutSignature,
      kResample1DLutTo1DLutSignature,
      kConvert1DLutTo2DLutSignature,
      kConvert1DLutTo3DLutSignature,
      kConvert2DLutTo1DLutSignature,
      kResample2DLutTo2DLutSignature,
      kConvert2DLutTo3DLutSignature,
      kConvert3DLutTo1DLutSignature,
      kConvert3DLutTo2DLutSignature,
      kResample3DLutTo3DLutSignature,
      kBlendSignature,
      kImageToOneChannelSignature,
      kOneChannelToImageSignature,
      kDilateSignature,
      kErodeSignature,
      kSaturationAverageSignature,
      kMorphGatherSignature,
      kMorphRowsSignature,
      kMorphStoreSignature,
      kDerivativeEdgesSignature,
      kEdgesLumaSignature,
      kDerivativeEdgesLumaSignature,
      kConvolve2LineSignature,
      kConvolve2GatherSignature,
      kConvolve2PremixSignature,
      kConvolve2InnerSignature,
      kConvolve2EdgeSignature,
      kConvolve2StoreSignature,
      kConvolveRowsSignature,
      kConvolveRowsEdgeSignature,
      kConvolveHorizontalSignature,
      kConvolveVerticalSignature,
      // Film stages
      kWhiteBalanceSignature,
      kSourceBoostSignature,
      kCameraProfileSignature,
      kFilmProfileSignature,
      kFilmCompressionSignature,
      kFilmExpandSignature,
      kFilmSaturationSignature,
      kColorHeadSignature,
      kVignetteSignature,
      kGateWeaveSignature,
      kScanGrainSignature,
      kOutputBlendSignature,
      kOverlayImageSignature,
      kFalseColorSignature,
      kClippingColorsSignature,
      kFilmPrintLutSignature,
      kFilmPrintSignature,
      kStreamTransformSignature,
      kFilmNormalizeSignature,
      kCAReductionOverlaySignature,
      kCAReductionSignature,
      kHalationMaskSignature,
      kHalationContrastSignature,
      kHalationLayerSignature,
      kGlowUpperThresholdSignature,
      kGlowReversedEdgesSignature,
      kGlowBrightnessSignature,
      kGlowBlendInverseMaskSignature,
      kGlowMaskBlenderSignature,
      kGlowBlenderSignature,
      kHalationBloomMixerSignature,
      kPatch01OverlaySignature,
      kPatch02OverlaySignature,
      kPatch03OverlaySignature,
      kPatch04OverlaySignature,
      kPatch05OverlaySignature,
      kPatch06OverlaySignature,
      kOverscanAssembleSignature,
      kTransformationSignature,
      kOverscanOverlaySignature,
      kFilmGrainGeneratorSignature,
      kFilmGrainResamplerSignature,
      kFilmGrainSoftenedResamplerSignature,
      kFilmGrainPlanarGeneratorSignature,
      kFilmGrainPlanarResamplerSignature,
      kFilmGrainPlanarSoftenedResamplerSignature,
      kOpticalResolutionSignature,
  };
  return table;
}

// Every declared entry; a kernel declared twice is a fault of the table. The built programs must
// hold exactly these entries, so a kernel added without a declaration fails too.
std::set<std::string> known_entries() {
  std::set<std::string> names;
  for (const auto& signature : declared_kernels()) {
    // A set would quietly swallow a second row of the same name, so the result of the insert is
    // checked. The failure is recorded and the remaining names are still gathered.
    EXPECT_TRUE(names.insert(signature.name).second) << signature.name << " is declared twice";
  }
  return names;
}

// Cuts the prefix off the caller's view and tells whether it was there; without a match the view
// stays as it was. Callers chain it, so "__global const float*" loses first "__global " and then
// "const ", leaving "float*".
bool strip(std::string_view& type, std::string_view prefix) {
  if (!type.starts_with(prefix)) return false;
  type.remove_prefix(prefix.size());
  return true;
}

// ---- OpenCL ------------------------------------------------------------------------------------

// A declared parameter as clGetKernelArgInfo reports it.
struct OpenClArgument {
  std::string type;
  // The defaults describe an argument passed by value, which has no access qualifier and lies in
  // private memory. opencl_view changes them only for images and global pointers.
  cl_kernel_arg_access_qualifier access = CL_KERNEL_ARG_ACCESS_NONE;
  cl_kernel_arg_address_qualifier address = CL_KERNEL_ARG_ADDRESS_PRIVATE;
  bool is_const = false;
  // Compares all the fields, so a lost const or a changed access fails the test even when the type
  // name agrees.
  friend bool operator==(const OpenClArgument&, const OpenClArgument&) = default;
};

// Lets a failed comparison print both arguments in readable form. The stream is set back to
// decimal at the end so that later numbers in the same message are not in hex.
std::ostream& operator<<(std::ostream& out, const OpenClArgument& a) {
  return out << a.type << " access 0x" << std::hex << a.access << " address 0x" << a.address << std::dec
             << (a.is_const ? " const" : "");
}

// Splits a declared type into the separate answers the driver gives. OpenCL reports images as
// lying in global memory though their declaration does not say so, and it reports const as a
// qualifier apart from the type name. So "__global const float*" becomes type "float*", global,
// const.
OpenClArgument opencl_view(std::string_view type) {
  OpenClArgument argument;
  if (strip(type, "__read_only ")) {
    argument.access = CL_KERNEL_ARG_ACCESS_READ_ONLY;
    argument.address = CL_KERNEL_ARG_ADDRESS_GLOBAL;
  } else if (strip(type, "__write_only ")) {
    argument.access = CL_KERNEL_ARG_ACCESS_WRITE_ONLY;
    argument.address = CL_KERNEL_ARG_ADDRESS_GLOBAL;
  } else if (strip(type, "__global ")) {
    argument.address = CL_KERNEL_ARG_ADDRESS_GLOBAL;
    argument.is_const = strip(type, "const ");
  }
  // A flag the host binds as a bool is a uint in OpenCL C.
  argument.type = type == "LMVN_BOOL" ? "uint" : std::string(type);
  return argument;
}

std::string arg_text(cl_kernel kernel, cl_uint index, cl_kernel_arg_info what) {
  size_t size = 0;
  // The first call asks only for the length, which counts the closing null character; the second
  // fills the text. That character is dropped afterwards, or no comparison with a plain string
  // would match. If the query fails, size stays 0 and the result is an empty string.
  clGetKernelArgInfo(kernel, index, what, 0, nullptr, &size);
  std::string text(size, '\0');
  clGetKernelArgInfo(kernel, index, what, size, text.data(), nullptr);
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// T must be the exact type OpenCL defines for the query, since its size is passed as the size of
// the buffer. The value starts at zero, which is what a failed query returns.
template <typename T>
T arg_value(cl_kernel kernel, cl_uint index, cl_kernel_arg_info what) {
  T value{};
  clGetKernelArgInfo(kernel, index, what, sizeof value, &value, nullptr);
  return value;
}

OpenClArgument reported(cl_kernel kernel, cl_uint index) {
  OpenClArgument argument;
  argument.type = arg_text(kernel, index, CL_KERNEL_ARG_TYPE_NAME);
  argument.access = arg_value<cl_kernel_arg_access_qualifier>(kernel, index, CL_KERNEL_ARG_ACCESS_QUALIFIER);
  argument.address = arg_value<cl_kernel_arg_address_qualifier>(kernel, index, CL_KERNEL_ARG_ADDRESS_QUALIFIER);
  const auto qualifiers = arg_value<cl_kernel_arg_type_qualifier>(kernel, index, CL_KERNEL_ARG_TYPE_QUALIFIER);
  // The qualifiers are a bit field. Only const is compared, so others, such as restrict or
  // volatile, make no difference.
  argument.is_const = (qualifiers & CL_KERNEL_ARG_TYPE_CONST) != 0;
  return argument;
}

// PoCL renames a parameter that shares its name with a built-in function ("step" is "_cl_step").
bool same_name(const std::string& reported_name, std::string_view declared) {
  return reported_name == declared || reported_name == "_cl_" + std::string(declared);
}

std::set<std::string> program_kernel_names(cl_program program) {
  size_t size = 0;
  clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &size);
  std::string text(size, '\0');
  clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, size, text.data(), nullptr);
  std::set<std::string> names;
  std::string name;
  for (const char c : text) {
    // The driver lists the names with semicolons between them and a null character at the end,
    // which is still part of the text here. That character closes the last name: "a;b" yields b
    // only because of it. Empty names are passed over.
    if (c == ';' || c == '\0') {
      if (!name.empty()) names.insert(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// The built-in program of the back end, as every launch uses it. A driver that keeps no argument
// information with a program binary gets the program built again from the embedded source.
cl_program argument_info_program(const opencl::Context& context, bool& owned) {
  cl_program program = nullptr;
  {
    // The launch mutex is held only while the program is fetched; the queries below run without
    // it.
    std::lock_guard lock(opencl::launch_mutex());
    program = opencl::program_for(queue_serial(context.get_queue()), context, kPassSignature.name, {});
  }
  // Tells the caller whether to release the program. One that comes from the back end stays the
  // back end's and must not be released by the test.
  owned = false;
  cl_int result = CL_SUCCESS;
  cl_kernel probe = clCreateKernel(program, kPassSignature.name, &result);
  size_t size = 0;
  // Asks only for the size of one argument's name, since the status is what matters. Any answer
  // other than "not available" keeps the back end's program.
  const cl_int info = clGetKernelArgInfo(probe, 0, CL_KERNEL_ARG_NAME, 0, nullptr, &size);
  clReleaseKernel(probe);
  if (info != CL_KERNEL_ARG_INFO_NOT_AVAILABLE) return program;

  const auto& source = gpu::embedded_kernel_source();
  const char* text = source.text.data();
  const size_t length = source.text.size();
  // The length is passed along, so the source text need not end in a null character.
  program = clCreateProgramWithSource(context.get_context(), 1, &text, &length, &result);
  cl_device_id device = context.get_device();
  // owned is still false here, so the caller has nothing to release; its assertion on the null
  // program ends the test.
  if (result != CL_SUCCESS) {
    ADD_FAILURE() << "the embedded kernel source gives no program";
    return nullptr;
  }
  // Uses the back end's own build options, so that the rebuilt program declares its kernels under
  // the same settings. A failed build is recorded, but the program is still handed over as owned.
  if (clBuildProgram(program, 1, &device, opencl::kBuildOptions, nullptr, nullptr) != CL_SUCCESS) {
    ADD_FAILURE() << "the embedded kernel source does not build";
  }
  owned = true;
  return program;
}

class KernelSignatures : public test::GpuTest {};

TEST_F(KernelSignatures, AreWhatTheOpenClProgramDeclares) {
  const opencl::Context context(queue_);
  bool owned = false;
  cl_program program = argument_info_program(context, owned);
  ASSERT_NE(program, nullptr);
  // A kernel added to the sources needs its row, and a row outlives no kernel.
  EXPECT_EQ(program_kernel_names(program), known_entries());

  for (const auto& signature : declared_kernels()) {
    SCOPED_TRACE(signature.name);
    cl_int result = CL_SUCCESS;
    cl_kernel kernel = clCreateKernel(program, signature.name, &result);
    // An assertion, because the queries below need a valid kernel; it ends the whole test and not
    // just this signature.
    ASSERT_EQ(result, CL_SUCCESS) << "no such kernel in the program";
    cl_uint count = 0;
    clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof count, &count, nullptr);
    EXPECT_EQ(count, signature.parameters.size()) << "the kernel's argument count";
    // A wrong count is only recorded above, so the loop stops at the shorter of the two lists and
    // still compares the arguments both have.
    for (cl_uint i = 0; i < count && i < signature.parameters.size(); ++i) {
      const gpu::Parameter& parameter = signature.parameters[i];
      SCOPED_TRACE("argument " + std::to_string(i) + ": " + std::string(parameter.type) + " " +
                   std::string(parameter.name));
      const std::string name = arg_text(kernel, i, CL_KERNEL_ARG_NAME);
      // The predicate form prints both names on failure, which a plain true-or-false check would
      // not.
      EXPECT_PRED2(same_name, name, parameter.name);
      EXPECT_EQ(reported(kernel, i), opencl_view(parameter.type));
    }
    clReleaseKernel(kernel);
  }
  if (owned) clReleaseProgram(program);
}

// ---- CUDA --------------------------------------------------------------------------------------

// A declared parameter's type as nvcc sees it after the platform macros.
std::string cuda_view(std::string_view type) {
  // Images keep their type without the access qualifier. Global pointers all become the one word
  // "pointer", so the CUDA check does not tell pointers to different element types apart, nor
  // const from non-const ones; the OpenCL check does.
  if (strip(type, "__read_only ") || strip(type, "__write_only ")) return std::string(type);
  if (type.starts_with("__global ")) return "pointer";
  // A flag the host binds as a bool is one in CUDA.
  return type == "LMVN_BOOL" ? "bool" : std::string(type);
}

// A kind of argument no kernel of the module takes yet is still known by the bytes the CUDA
// encoder passes for it, so the check below covers the first kernel that takes it.
TEST(KernelSignaturesCuda, EveryArgumentKindHasAHostEncoding) {
  // Goes through the list of type spellings and not through the declared kernels, so a spelling
  // that no kernel uses yet is covered as well.
  for (const auto& spelling : gpu::impl::kTypeSpellings) {
    EXPECT_TRUE(test::host_encoded_bytes().count(cuda_view(spelling.type))) << spelling.type;
  }
  // Ties the table's number for this struct to its real size on the host, so a field added to it
  // without updating the table fails here.
  EXPECT_EQ(test::host_encoded_bytes().at("LMVN_StreamSpaceArgument"), sizeof(LMVN_StreamSpaceArgument));
}

TEST(KernelSignaturesCuda, AreWhatTheCudaModuleDeclaresAndCompiles) {
  const std::string ptx = test::read_file_named_by("LUMIVANE_CUDA_PTX");
  const std::string preprocessed = test::read_file_named_by("LUMIVANE_CUDA_PREPROCESSED");
  // Both texts are needed: the PTX gives the byte sizes of the parameters, and the preprocessed
  // source their names and types. If either is empty, the test is skipped and does not fail.
  if (ptx.empty() || preprocessed.empty()) GTEST_SKIP() << "this build has no CUDA kernel module";
  const auto entries = test::ptx_entries(ptx);
  const auto declarations = test::cuda_declarations(preprocessed);

  std::set<std::string> entry_names;
  for (const auto& [name, entry] : entries) entry_names.insert(name);
  // Comparing whole sets catches both directions, an entry without a declaration and a declaration
  // without an entry.
  EXPECT_EQ(entry_names, known_entries());

  for (const auto& signature : declared_kernels()) {
    SCOPED_TRACE(signature.name);
    const auto entry = entries.find(signature.name);
    const auto declaration = declarations.find(signature.name);
    // Both lookups must succeed before the iterators are read below, so these are assertions and
    // not mere expectations.
    ASSERT_NE(entry, entries.end()) << "no such entry in the PTX";
    ASSERT_NE(declaration, declarations.end()) << "no such entry in nvcc's declarations";
    const auto& bytes = entry->second.params;
    const auto& parameters = declaration->second;
    EXPECT_EQ(parameters.size(), signature.parameters.size()) << "the entry's argument count";
    // The loop indexes bytes by the number of declared parameters, so a mismatch here has to stop
    // the test before it reads past the end.
    ASSERT_EQ(bytes.size(), parameters.size());
    for (std::size_t i = 0; i < parameters.size() && i < signature.parameters.size(); ++i) {
      const gpu::Parameter& parameter = signature.parameters[i];
      SCOPED_TRACE("argument " + std::to_string(i) + ": " + std::string(parameter.type) + " " +
                   std::string(parameter.name));
      const std::string type = cuda_view(parameter.type);
      EXPECT_EQ(parameters[i].name, parameter.name);
      EXPECT_EQ(parameters[i].type, type);
      // Three sources meet here: the declared type gives the host's byte count, which must equal
      // the size compiled into the PTX. LMVN_BOOL, for instance, is looked up as "bool". A
      // mismatch would mean that the kernel expects a different number of bytes than the host
      // passes.
      const auto host = test::host_encoded_bytes().find(type);
      ASSERT_NE(host, test::host_encoded_bytes().end()) << "no host encoding known for " << type;
      EXPECT_EQ(bytes[i], host->second) << "PTX parameter bytes against what the host passes";
    }
  }
}

}  // namespace
}  // namespace lumivane
