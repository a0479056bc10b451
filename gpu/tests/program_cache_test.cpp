#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include "lumivane/gpu/command.hpp"
#include "lumivane/gpu/device_cache.hpp"
#include "lumivane/gpu/kernel.hpp"
#include "lumivane/gpu/kernel_source.hpp"
#include "lumivane/gpu/opencl/backend.hpp"
#include "lumivane/platform/fnv1a.hpp"
#include "platforms/opencl/context.hpp"
#include "platforms/opencl/program.hpp"
#include "support/gpu_fixture.hpp"
#include "support/queue_caches.hpp"

extern char** environ;

namespace lumivane {
namespace {

namespace fs = std::filesystem;

TEST(BinaryCacheName, SourceHashPaddedDeviceHashNot) {
  EXPECT_EQ(opencl::binary_cache_name(0x00000000000000abULL, ""),
            "00000000000000ab_" + [] {
              char hex[32];
              std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(fnv1a_64("")));
              return std::string(hex);
            }());
  const std::string name = opencl::binary_cache_name(fnv1a_64("kernel text"), "Device X");
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{16}_[1-9a-f][0-9a-f]*"))) << name;
  EXPECT_NE(name, opencl::binary_cache_name(fnv1a_64("kernel text 2"), "Device X"));
  EXPECT_EQ(name.substr(17), opencl::binary_cache_name(fnv1a_64("kernel text 2"), "Device X").substr(17));
}

TEST(BinaryCacheFolder, DefaultsToAPrivateFolderOfTheUser) {
  const char* local = std::getenv("LUMIVANE_USER_LOCAL");
  ASSERT_NE(local, nullptr);
  const std::string folder = opencl::get_binary_cache_dir();
  EXPECT_EQ(folder, std::string(local) + "/lumivane/opencl_cache");
}

TEST(BinaryCacheFile, DecodesOnlyIntactContent) {
  const std::vector<std::uint8_t> binary = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const auto content = opencl::binary_cache::encode(binary);
  ASSERT_EQ(opencl::binary_cache::decode(content), binary);

  struct Damage {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> apply;
  };
  const std::vector<Damage> damages = {
      {"empty", [](auto& c) { c.clear(); }},
      {"header only", [](auto& c) { c.resize(24); }},
      {"cut short", [](auto& c) { c.pop_back(); }},
      {"grown", [](auto& c) { c.push_back(0); }},
      {"payload byte flipped", [](auto& c) { c.back() ^= 0x10; }},
      {"wrong magic", [](auto& c) { c[0] = 'X'; }},
      {"a bare driver binary", [&](auto& c) { c = binary; }},
  };
  for (const auto& damage : damages) {
    auto damaged = content;
    damage.apply(damaged);
    EXPECT_FALSE(opencl::binary_cache::decode(damaged)) << damage.what;
  }
}

TEST(BinaryCacheFolder, OnlyAFolderOfThisUserClosedToOthersIsTrusted) {
  const fs::path root = fs::path(::testing::TempDir()) / ("lumivane_cache_folder_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path fresh = root / "a" / "b";
  ASSERT_TRUE(opencl::binary_cache::prepare_private_folder(fresh));
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ::chmod(fresh.c_str(), 0777);
  EXPECT_FALSE(opencl::binary_cache::prepare_private_folder(fresh)) << "others may write it";
  ::chmod(fresh.c_str(), 0755);
  EXPECT_TRUE(opencl::binary_cache::prepare_private_folder(fresh));

  const fs::path link = root / "link";
  fs::create_directory_symlink(fresh, link);
  EXPECT_FALSE(opencl::binary_cache::prepare_private_folder(link)) << "a link can be swapped under us";
  fs::remove_all(root);
}

// Programs are kept per queue for the life of the process, so each test borrows a queue of a pool
// of its own: its first kernel lookup is that queue's first program build, whatever ran before in
// the process. The build counters are process-wide; a test reads what changed since its start.
class ProgramCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(queue_) << "no OpenCL device admitted (is LUMIVANE_OPENCL_DEVICES=all set?)";
    folder_ = fs::path(::testing::TempDir()) / ("lumivane_program_cache_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    opencl::set_binary_cache_dir(folder_.string());
    const opencl::Context context(queue_);
    file_ = folder_ / opencl::binary_cache_name(gpu::embedded_kernel_source().hash,
                                                opencl::get_device_name(context.get_device()));
  }
  void TearDown() override { fs::remove_all(folder_); }

  /// The program builds and loads of this test so far.
  opencl::ProgramStats stats() const {
    const opencl::ProgramStats now = opencl::program_stats();
    return {now.built_from_source - start_.built_from_source, now.loaded_from_binary - start_.loaded_from_binary,
            now.rejected_binaries - start_.rejected_binaries};
  }

  std::vector<std::uint8_t> cache_content() const {
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  gpu_device_cache pool_;
  BorrowedQueue borrowed_{pool_};
  const void* queue_ = borrowed_.get();
  const opencl::ProgramStats start_ = opencl::program_stats();
  fs::path folder_;
  fs::path file_;
};

TEST_F(ProgramCache, FirstBuildWritesAVerifiableFileAndASecondProcessLoadsIt) {
  Function(queue_, "kernel_lumivane_pass");
  EXPECT_EQ(stats().built_from_source, 1);
  EXPECT_FALSE(fs::exists(file_)) << "the binary is written once the frame is done, not before";
  opencl::wait_for_program_binaries();
  ASSERT_TRUE(fs::exists(file_));
  EXPECT_TRUE(opencl::binary_cache::decode(cache_content()));
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path(), file_) << "no temporary file is left behind";
  }

  // A further kernel on the same queue uses the program already built.
  Function(queue_, "kernel_crop");
  EXPECT_EQ(stats().built_from_source, 1);

  std::string folder = folder_.string();
  char* argv[] = {const_cast<char*>(LUMIVANE_CACHE_PROBE), folder.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, LUMIVANE_CACHE_PROBE, nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the second process did not load the program from the cache";
}

// Programs are kept per queue: a second queue loads its own from the cache file, and a further
// kernel on a queue takes the program the queue has. A queue that goes takes its programs and
// kernels with it: nothing of them is left on its context.
TEST_F(ProgramCache, EachQueueKeepsItsOwnProgramUntilItGoes) {
  Function(queue_, "kernel_lumivane_pass");
  opencl::wait_for_program_binaries();
  const BorrowedQueue second(pool_);
  ASSERT_TRUE(second);
  Function(second.get(), "kernel_lumivane_pass");
  EXPECT_EQ(stats().loaded_from_binary, 1) << "a second queue";
  Function(second.get(), "kernel_crop");
  Function(queue_, "kernel_crop");
  EXPECT_EQ(stats().loaded_from_binary, 1);
  EXPECT_EQ(stats().built_from_source, 1);

  EXPECT_EQ(test::context_references_left([](const void* queue) { Function(queue, "kernel_lumivane_pass"); }), 0u);
}

// A process killed while it wrote a cache file leaves a temporary as large as the program binary;
// the next build removes it, but never one that a write still running holds.
TEST_F(ProgramCache, ABuildRemovesTheTemporariesOfKilledWritesAndKeepsThoseInUse) {
  fs::create_directories(folder_);
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
  const std::string name = file_.filename().string();
  const std::vector<std::string> abandoned = {name + ".part-Ab3dEf", name + ".Xy12Zq"};  // this version's, an earlier one's
  const std::vector<std::string> kept = {name + ".part-InUse1", "notes.part-Ab3dEf", name + ".backup-copy"};
  for (const auto& entry : abandoned) std::ofstream(folder_ / entry) << std::string(1 << 16, 'x');
  for (const auto& entry : kept) std::ofstream(folder_ / entry) << "kept";
  const int held = ::open((folder_ / kept[0]).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  Function(queue_, "kernel_lumivane_pass");
  opencl::wait_for_program_binaries();
  ::close(held);
  for (const auto& entry : abandoned) EXPECT_FALSE(fs::exists(folder_ / entry)) << entry;
  for (const auto& entry : kept) EXPECT_TRUE(fs::exists(folder_ / entry)) << entry;
  EXPECT_TRUE(opencl::binary_cache::decode(cache_content()));
}

struct DamagedFile {
  const char* what;
  std::function<void(std::vector<std::uint8_t>&)> damage;
};

class DamagedProgramCache : public ProgramCache, public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(DamagedProgramCache, FallsBackToTheSourceAndReplacesTheFile) {
  // A sound file first, made the way a first run makes it.
  {
    std::vector<std::uint8_t> driver_binary(5000, 0x42);
    std::copy_n("\x7F" "ELF", 4, driver_binary.begin());
    auto content = opencl::binary_cache::encode(driver_binary);
    GetParam().damage(content);
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(file_, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());
  }
  Function pass(queue_, "kernel_lumivane_pass");
  EXPECT_EQ(stats().rejected_binaries, 1);
  EXPECT_EQ(stats().built_from_source, 1);
  EXPECT_EQ(stats().loaded_from_binary, 0);
  opencl::wait_for_program_binaries();
  EXPECT_TRUE(opencl::binary_cache::decode(cache_content())) << "the file was replaced by a sound one";

  const cv::Mat image = test::pattern(3, 4);
  auto destination = TextureHolder::Make(queue_, test::upload(queue_, image)->get_desc());
  PassKernel(queue_, test::upload(queue_, image), destination).process();
  EXPECT_EQ(test::max_difference(test::download(destination), image), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedProgramCache,
    ::testing::Values(DamagedFile{"truncated", [](auto& c) { c.resize(c.size() / 2); }},
                      DamagedFile{"empty", [](auto& c) { c.clear(); }},
                      DamagedFile{"flipped", [](auto& c) { c[c.size() - 10] ^= 0xFF; }},
                      // Intact by its own checksum but not a program the driver takes.
                      DamagedFile{"foreign", [](auto&) {}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace lumivane
