// The kernel module as the driver will see it, checked without a device: its PTX against the
// shared kernel sources and against the bytes the host encoder passes for each argument kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/cuda_module_text.hpp"

namespace lumivane::test {
namespace {

std::set<std::string> opencl_kernel_names(const std::string& source) {
  std::set<std::string> names;
  const std::regex kernel_re(R"(__kernel\s+void\s+(\w+)\s*\()");
  for (std::sregex_iterator it(source.begin(), source.end(), kernel_re), end; it != end; ++it) {
    names.insert((*it)[1].str());
  }
  return names;
}

class CudaModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ptx_ = read_file_named_by("LUMIVANE_CUDA_PTX");
    opencl_ = read_file_named_by("LUMIVANE_OPENCL_PREPROCESSED");
    cuda_ = read_file_named_by("LUMIVANE_CUDA_PREPROCESSED");
    ASSERT_FALSE(ptx_.empty()) << "the module's PTX was not built";
    ASSERT_FALSE(opencl_.empty());
    ASSERT_FALSE(cuda_.empty());
    entries_ = ptx_entries(ptx_);
  }

  std::string ptx_, opencl_, cuda_;
  std::map<std::string, PtxEntry> entries_;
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
      const std::string& type = declared->second[i].type;
      const auto bytes = host_encoded_bytes().find(type);
      // Other types are parameter records of the shared headers, which host and device lay out
      // from the same C declaration; the kinds above are the ones whose bytes the two compilers
      // could disagree on.
      if (bytes == host_encoded_bytes().end()) continue;
      EXPECT_EQ(entry.params[i], bytes->second) << name << " parameter " << i << " (" << type << ")";
    }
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
  const std::string fatbin = read_file_named_by("LUMIVANE_CUDA_FATBIN");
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
}  // namespace lumivane::test
