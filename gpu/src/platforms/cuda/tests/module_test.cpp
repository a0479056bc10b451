// The kernel module as the driver will see it, checked without a device: its PTX against the
// shared kernel sources and against the bytes the host encoder passes for each argument kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_text(const char* variable) {
  const char* path = std::getenv(variable);
  if (!path) return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Entry {
  std::vector<std::size_t> params;
  bool built_for_1024_threads = false;
};

// ".visible .entry NAME(\n .param .u8 NAME_param_0,\n .param .align 8 .b8 NAME_param_1[96]\n)\n.maxntid 1024, 1, 1"
std::map<std::string, Entry> ptx_entries(const std::string& ptx) {
  static const std::map<std::string, std::size_t> scalar_bytes = {
      {"u8", 1},  {"s8", 1},  {"b8", 1},  {"u16", 2}, {"s16", 2}, {"b16", 2}, {"f16", 2}, {"u32", 4},
      {"s32", 4}, {"b32", 4}, {"f32", 4}, {"u64", 8}, {"s64", 8}, {"b64", 8}, {"f64", 8}};
  std::map<std::string, Entry> entries;
  const std::regex entry_re(R"(\.entry\s+(\w+)\s*\(([^)]*)\)\s*(\.maxntid\s+1024,\s*1,\s*1)?)");
  const std::regex array_re(R"(\.param\s+(?:\.align\s+\d+\s+)?\.b8\s+\w+\[(\d+)\])");
  const std::regex scalar_re(R"(\.param\s+\.(\w+)\s+\w+\s*$)");
  for (std::sregex_iterator it(ptx.begin(), ptx.end(), entry_re), end; it != end; ++it) {
    Entry entry;
    entry.built_for_1024_threads = (*it)[3].matched;
    std::stringstream params((*it)[2].str());
    for (std::string param; std::getline(params, param, ',');) {
      std::smatch m;
      if (std::regex_search(param, m, array_re)) {
        entry.params.push_back(std::stoul(m[1].str()));
      } else if (std::regex_search(param, m, scalar_re)) {
        const auto found = scalar_bytes.find(m[1].str());
        entry.params.push_back(found == scalar_bytes.end() ? 0 : found->second);
      }
    }
    entries[(*it)[1].str()] = entry;
  }
  return entries;
}

std::set<std::string> opencl_kernel_names(const std::string& source) {
  std::set<std::string> names;
  const std::regex kernel_re(R"(__kernel\s+void\s+(\w+)\s*\()");
  for (std::sregex_iterator it(source.begin(), source.end(), kernel_re), end; it != end; ++it) {
    names.insert((*it)[1].str());
  }
  return names;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The declared parameter types of every entry, as nvcc sees them after the platform macros.
std::map<std::string, std::vector<std::string>> cuda_declarations(const std::string& preprocessed) {
  std::string text;
  std::stringstream lines(preprocessed);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '#') continue;
    text += line + '\n';
  }
  std::map<std::string, std::vector<std::string>> declarations;
  const std::regex entry_re(R"(extern\s+"C"\s+__attribute__\(\(global\)\)[^;{]*?void\s+(\w+)\s*\(([^)]*)\))");
  for (std::sregex_iterator it(text.begin(), text.end(), entry_re), end; it != end; ++it) {
    std::vector<std::string> types;
    std::stringstream params((*it)[2].str());
    for (std::string param; std::getline(params, param, ',');) {
      param = trim(param);
      if (param.empty() || param == "void") continue;
      const bool pointer = param.find('*') != std::string::npos;
      const auto name_start = param.find_last_of(" *");
      std::string type = trim(param.substr(0, name_start == std::string::npos ? 0 : name_start + 1));
      type = std::regex_replace(type, std::regex(R"(\bconst\b|\bvolatile\b|\*)"), "");
      type = std::regex_replace(trim(type), std::regex(R"(\s+)"), " ");
      types.push_back(pointer ? "pointer" : type);
    }
    declarations[(*it)[1].str()] = types;
  }
  return declarations;
}

// What the host encoder passes for each kernel parameter type (CUDA build).
const std::map<std::string, std::size_t>& host_encoded_bytes() {
  static const std::map<std::string, std::size_t> table = {
      {"image1d_t", 80},
      {"image2d_t", 96},
      {"image3d_t", 104},
      {"pointer", 8},
      {"bool", 1},
      {"char", 1},
      {"uchar", 1},
      {"short", 2},
      {"ushort", 2},
      {"int", 4},
      {"uint", 4},
      {"unsigned int", 4},
      {"float", 4},
      {"float2", 8},
      {"float3", 12},
      {"float4", 16},
      {"int2", 8},
      {"int3", 12},
      {"int4", 16},
      {"uint2", 8},
      {"uint3", 12},
      {"uint4", 16},
      {"float3x3", 36},
      {"LMVN_GammaParameters", 28},
      {"LMVN_LogParameters", 44},
      {"LMVN_LutParameters", 12},
      {"LMVN_EdgeMode", 4},
      {"LMVN_BlendingMode", 4},
      {"LMVN_InterpolationMode", 4},
      {"LMVN_TransformDirection", 4},
      {"LMVN_TransformType", 4},
      {"LMVN_StreamSpace_Type", 4},
  };
  return table;
}

class CudaModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ptx_ = read_text("LUMIVANE_CUDA_PTX");
    opencl_ = read_text("LUMIVANE_OPENCL_PREPROCESSED");
    cuda_ = read_text("LUMIVANE_CUDA_PREPROCESSED");
    ASSERT_FALSE(ptx_.empty()) << "the module's PTX was not built";
    ASSERT_FALSE(opencl_.empty());
    ASSERT_FALSE(cuda_.empty());
    entries_ = ptx_entries(ptx_);
  }

  std::string ptx_, opencl_, cuda_;
  std::map<std::string, Entry> entries_;
};

TEST_F(CudaModule, EveryKernelOfTheSharedSourcesIsAnEntry) {
  const std::set<std::string> kernels = opencl_kernel_names(opencl_);
  ASSERT_FALSE(kernels.empty());
  std::set<std::string> entries;
  for (const auto& [name, entry] : entries_) entries.insert(name);
  EXPECT_EQ(entries, kernels);
}

TEST_F(CudaModule, EveryEntryIsBuiltForTheLargestBlock) {
  for (const auto& [name, entry] : entries_) EXPECT_TRUE(entry.built_for_1024_threads) << name;
}

TEST_F(CudaModule, ParameterSizesAreWhatTheHostEncodes) {
  const auto declarations = cuda_declarations(cuda_);
  for (const auto& [name, entry] : entries_) {
    const auto declared = declarations.find(name);
    ASSERT_NE(declared, declarations.end()) << name;
    ASSERT_EQ(declared->second.size(), entry.params.size()) << name;
    for (std::size_t i = 0; i < entry.params.size(); ++i) {
      const std::string& type = declared->second[i];
      const auto bytes = host_encoded_bytes().find(type);
      // Other types are parameter records of the shared headers, which host and device lay out
      // from the same C declaration; the kinds above are the ones whose bytes the two compilers
      // could disagree on.
      if (bytes == host_encoded_bytes().end()) continue;
      EXPECT_EQ(entry.params[i], bytes->second) << name << " parameter " << i << " (" << type << ")";
    }
  }
}

TEST_F(CudaModule, KernelsWhoseHostBindingsAreKnown) {
  // Argument bytes as the host classes bind them: textures by wrapper, bools as one byte.
  const std::map<std::string, std::vector<std::size_t>> bindings = {
      {"kernel_lumivane_pass", {96, 96}},
      {"kernel_buffer_to_texture", {8, 96}},
      {"kernel_texture_to_buffer", {96, 8}},
      {"kernel_crop", {96, 96, 4, 4}},
      {"kernel_flip", {96, 96, 1, 1}},
      {"kernel_rotate90", {96, 96, 4}},
      {"kernel_make1DLut", {80, 8}},
      {"kernel_make3DLut", {104, 8}},
      {"kernel_blend", {96, 96, 96, 1, 4, 4, 4, 96}},
      {"image_to_one_channel", {96, 8, 4, 4, 4, 4, 4, 1, 4, 4}},
  };
  for (const auto& [name, bytes] : bindings) {
    const auto entry = entries_.find(name);
    ASSERT_NE(entry, entries_.end()) << name;
    EXPECT_EQ(entry->second.params, bytes) << name;
  }
}

// The fatbin container: a 16-byte header (magic 0xBA55ED50, version, header size, payload size),
// then one entry per image: kind (1 PTX, 2 machine code), header size, payload size and, at byte
// 28 of the entry header, the SM architecture.
std::vector<std::pair<int, int>> fatbin_images(const std::string& data) {
  auto read = [&](std::size_t at, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes && at + i < data.size(); ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
    }
    return value;
  };
  std::vector<std::pair<int, int>> images;
  if (data.size() < 16 || read(0, 4) != 0xBA55ED50u) return images;
  const std::size_t header = read(6, 2);
  const std::size_t end = std::min<std::size_t>(data.size(), header + read(8, 8));
  for (std::size_t at = header; at + 32 <= end;) {
    images.emplace_back(static_cast<int>(read(at, 2)), static_cast<int>(read(at + 28, 4)));
    const std::size_t next = at + read(at + 4, 4) + read(at + 8, 8);
    if (next <= at) break;
    at = next;
  }
  return images;
}

TEST_F(CudaModule, FatbinCarriesMachineCodeForEachTargetAndPtx) {
  const std::string fatbin = read_text("LUMIVANE_CUDA_FATBIN");
  const auto images = fatbin_images(fatbin);
  const std::set<std::pair<int, int>> found(images.begin(), images.end());
  // Machine code (kind 2) for each sm_ target, PTX (kind 1) for the compute_ one.
  std::set<std::pair<int, int>> expected;
  std::stringstream targets(std::getenv("LUMIVANE_CUDA_TARGETS") ? std::getenv("LUMIVANE_CUDA_TARGETS") : "");
  for (std::string target; targets >> target;) {
    const bool ptx = target.rfind("compute_", 0) == 0;
    expected.emplace(ptx ? 1 : 2, std::stoi(target.substr(target.find('_') + 1)));
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(found, expected);
}

}  // namespace
