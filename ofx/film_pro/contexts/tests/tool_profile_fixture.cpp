#include "tool_profile_fixture.hpp"

#include <lumivane/ofx/identity.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace lumivane::ofx {

// The contexts find the tool profiles under the plug-in's bundle; in these tests that is a
// folder of this process.
std::string installation_path() { return testing::test_bundle_folder(); }

}  // namespace lumivane::ofx

namespace lumivane::ofx::testing {

namespace {

// The folder lives as long as the test process.
struct BundleFolder {
  BundleFolder()
      : path((std::filesystem::temp_directory_path() / ("lumivane-contexts-bundle-" + std::to_string(::getpid())))
                 .string()) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~BundleFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

}  // namespace

const std::string& test_bundle_folder() {
  static const BundleFolder folder;
  return folder.path;
}

void write_text_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace lumivane::ofx::testing
