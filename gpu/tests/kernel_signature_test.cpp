// Binding by a kernel's declared argument list: every argument lands at its declared index
// whatever order the host gives them in, and a launch whose arguments do not match the
// declaration is refused before anything reaches the kernel.

#include "lumivane/gpu/kernel_signature.hpp"
#include "lumivane/state/stream_space.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivane {
namespace {

// What each index received: the bytes of a value, or the kind of object bound.
class RecordingEncoder : public CommandEncoder {
 public:
  // Keyed by argument index. A second set at the same index replaces the first, so a test sees the
  // last value and not how often it was bound.
  std::map<int, std::vector<std::uint8_t>> bytes;
  std::map<int, std::string> objects;

  std::size_t get_block_max_size() const override { return 256; }
  // The vector and matrix overloads note only the kind, so the tests can check where such an
  // argument lands and as what type, but not its numbers.
  void set(const gpu::Bool4&, int index) override { objects[index] = "bool4"; }
  void set(const gpu::Bool3&, int index) override { objects[index] = "bool3"; }
  void set(const gpu::Bool2&, int index) override { objects[index] = "bool2"; }
  void set(const gpu::Int4&, int index) override { objects[index] = "int4"; }
  void set(const gpu::Int3&, int index) override { objects[index] = "int3"; }
  void set(const gpu::Int2&, int index) override { objects[index] = "int2"; }
  void set(const gpu::UInt4&, int index) override { objects[index] = "uint4"; }
  void set(const gpu::UInt3&, int index) override { objects[index] = "uint3"; }
  void set(const gpu::UInt2&, int index) override { objects[index] = "uint2"; }
  void set(const gpu::Matrix4&, int index) override { objects[index] = "matrix4"; }
  void set(const gpu::Matrix3&, int index) override { objects[index] = "matrix3"; }
  void set(const gpu::Matrix2&, int index) override { objects[index] = "matrix2"; }
  void set(const gpu::Float4&, int index) override { objects[index] = "float4"; }
  void set(const gpu::Float3&, int index) override { objects[index] = "float3"; }
  void set(const gpu::Float2&, int index) override { objects[index] = "float2"; }
  using CommandEncoder::set;
  // Scalars and plain records end up here as raw bytes. They are copied at once, so the record
  // stays valid after the caller's value is gone.
  void set_bytes(const void* data, std::size_t size, int index) override {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes[index].assign(begin, begin + size);
  }
  // The holder is not looked at, which lets the tests bind null ones and run without a device.
  void set(const std::shared_ptr<MemoryHolder>&, int index) override { objects[index] = "memory"; }
  void set(const std::shared_ptr<TextureHolder>&, int index) override { objects[index] = "texture"; }
};

// Copies the object representation, so T has to be trivially copyable, and any padding in it would
// take part in the comparison.
template <typename T>
std::vector<std::uint8_t> bytes_of(const T& value) {
  std::vector<std::uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// An argument's index is its position in this list: source 0, destination 1, gain 2, and so on to
// space at 8. The numbers checked in the tests below follow from this order.
constexpr gpu::KernelSignature kGrade{"kernel_grade", {
    {"__read_only image2d_t", "source"},
    {"__write_only image2d_t", "destination"},
    {"float", "gain"},
    {"int", "steps"},
    {"LMVN_BOOL", "enabled"},
    {"__global const float*", "curve"},
    {"float2", "centre"},
    {"LMVN_GammaParameters", "gamma"},
    {"LMVN_StreamSpaceArgument", "space"},
}};

// Null, but typed: the pointer's static type is enough to tell a texture argument from a memory
// one.
const std::shared_ptr<TextureHolder> kNoTexture;
const std::shared_ptr<MemoryHolder> kNoMemory;

TEST(KernelSignature, EachArgumentLandsAtItsDeclaredIndexWhateverOrderItIsGivenIn) {
  LMVN_GammaParameters gamma{1u, 2.4f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  LMVN_StreamSpace space;
  space.type = LMVN_Camera;
  RecordingEncoder encoder;
  // The arguments are given in exactly the reverse of the declared order, so binding by position
  // would put all but the middle one, enabled, at a wrong index.
  gpu::bind(encoder, kGrade,
            {{"space", space},
             {"gamma", gamma},
             {"centre", gpu::Float2{{0.5f, 0.25f}}},
             {"curve", kNoMemory},
             {"enabled", true},
             {"steps", 7},
             {"gain", 1.5f},
             {"destination", kNoTexture},
             {"source", kNoTexture}});

  // Comparing the whole map also proves that no value argument was bound as an object and that no
  // further index was touched.
  EXPECT_EQ(encoder.objects, (std::map<int, std::string>{
                                 {0, "texture"}, {1, "texture"}, {5, "memory"}, {6, "float2"}}));
  EXPECT_EQ(encoder.bytes.at(2), bytes_of(1.5f));
  EXPECT_EQ(encoder.bytes.at(3), bytes_of(std::int32_t{7}));
  EXPECT_EQ(encoder.bytes.at(4), bytes_of(std::uint8_t{1}));  // the encoder widens it for OpenCL
  EXPECT_EQ(encoder.bytes.at(7), bytes_of(gamma));
  // Seven fields of four bytes each, without padding; a changed record layout would show here.
  EXPECT_EQ(encoder.bytes.at(7).size(), 28u);
  EXPECT_EQ(encoder.bytes.at(8), bytes_of(pack_stream_space(space)));  // the encoder's stream space kind
}

TEST(KernelSignature, AKernelsOwnParametersFollowTheTexturesItsProcessBinds) {
  const LMVN_StreamSpace space;
  RecordingEncoder encoder;
  gpu::bind_parameters(encoder, kGrade,
                       {{"gain", 0.5f},
                        {"steps", 1},
                        {"enabled", false},
                        {"curve", kNoMemory},
                        {"centre", gpu::Float2{{0.0f, 0.0f}}},
                        {"gamma", LMVN_GammaParameters{}},
                        {"space", space}});
  // The two textures are neither given nor bound, yet the remaining arguments keep their declared
  // indices instead of moving down to 0.
  EXPECT_EQ(encoder.objects.count(gpu::kSourceArgument), 0u);
  EXPECT_EQ(encoder.objects.count(gpu::kDestinationArgument), 0u);
  // The map is ordered by index, so its first key is the lowest index that received bytes.
  EXPECT_EQ(encoder.bytes.begin()->first, gpu::kFirstParameter);
  EXPECT_EQ(encoder.bytes.at(2), bytes_of(0.5f));

  // Here gain is at index 2 as usual, but index 0 holds a buffer where bind_parameters relies on a
  // source texture, so the call has to throw although its one argument matches.
  constexpr gpu::KernelSignature buffer_first{"kernel_buffer_first", {
      {"__global const float*", "buffer"},
      {"__write_only image2d_t", "destination"},
      {"float", "gain"},
  }};
  EXPECT_THROW(gpu::bind_parameters(encoder, buffer_first, {{"gain", 1.0f}}), std::logic_error);
}

struct Mismatch {
  const char* what;
  std::vector<gpu::Argument> arguments;
  const char* message;  // a part of the refusal
};

// Found by GoogleTest through the argument's namespace; it prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const Mismatch& mismatch, std::ostream* out) { *out << mismatch.what; }

class KernelSignatureMismatch : public ::testing::TestWithParam<Mismatch> {};

TEST_P(KernelSignatureMismatch, IsRefusedNamingTheKernelAndTheArgument) {
  constexpr gpu::KernelSignature signature{"kernel_tone", {
      {"float", "gain"},
      {"int", "steps"},
      {"LMVN_BOOL", "enabled"},
      {"uint", "levels"},
  }};
  RecordingEncoder encoder;
  // A try block instead of EXPECT_THROW, because the text of the exception is examined too. An
  // exception of another type is not caught here and fails the test.
  try {
    gpu::bind(encoder, signature, GetParam().arguments);
    FAIL() << "bound";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("kernel_tone: "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// Each case departs in one respect from the valid list gain 1.0f, steps 2, enabled true, levels
// 4u. The literals' suffixes matter, as 4u is a uint and 2 an int. The names become part of the
// test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, KernelSignatureMismatch,
    ::testing::Values(
        Mismatch{"Missing",
                 {{"gain", 1.0f}, {"enabled", true}, {"levels", 4u}},
                 "argument 1 (int steps) is not given"},
        Mismatch{"Unknown",
                 {{"gain", 1.0f}, {"steps", 2}, {"enabled", true}, {"levels", 4u}, {"gamma", 2.2f}},
                 "\"gamma\" is not one of its parameters"},
        Mismatch{"GivenTwice",
                 {{"gain", 1.0f}, {"steps", 2}, {"steps", 3}, {"enabled", true}, {"levels", 4u}},
                 "\"steps\" is not one of its parameters here, or is given twice"},
        Mismatch{"FloatForInt",
                 {{"gain", 1.0f}, {"steps", 2.0f}, {"enabled", true}, {"levels", 4u}},
                 "argument 1 (int steps) is given a value of another type"},
        // The flag a kernel declares as LMVN_BOOL is one byte in CUDA, a uint four bytes.
        Mismatch{"BoolForUint",
                 {{"gain", 1.0f}, {"steps", 2}, {"enabled", true}, {"levels", true}},
                 "argument 3 (uint levels) is given a value of another type"},
        Mismatch{"UintForBool",
                 {{"gain", 1.0f}, {"steps", 2}, {"enabled", 1u}, {"levels", 4u}},
                 "argument 2 (LMVN_BOOL enabled) is given a value of another type"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace lumivane
