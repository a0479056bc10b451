// "Check Profiles" starts the bundle's profile download program. A copy of
// the bundle in a temporary folder holds a stand-in program that records how
// it was started.
#include "plugin_host.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace lumivane::ofx_host;

// A file that cannot be opened gives an empty list, as `getline` fails at once, so a program that
// never ran shows up as a failed comparison and not as an exception.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ProfileFetcherTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The expected messages hold paths built from `root`, so links in the temporary folder's path
    // are resolved first. The process id keeps test processes that run side by side apart.
    root = fs::canonical(fs::temp_directory_path()) / ("lumivane-launch-" + std::to_string(::getpid()));
    // Leftovers under a reused process id would make the copy below throw, since it does not
    // overwrite existing files.
    fs::remove_all(root);
    bundle = root / "Selvanta.ofx.bundle";
    fs::create_directories(root);
    fs::copy(std::getenv("LUMIVANE_SELVANTA_BUNDLE"), bundle, fs::copy_options::recursive);
    apps = bundle / "Contents" / "apps";
    // The variable may come from the caller's environment or from an earlier test in this process,
    // and would then change the arguments compared.
    unsetenv("LUMIVANE_TEST_MODE_PROFILES");
  }
  void TearDown() override { fs::remove_all(root); }

  void install_stand_in() {
    const fs::path program = apps / "Quillmoor";
    // The quoted "$@" writes one line per argument, so a title with a space stays one line. Both
    // files land beside the script, whatever the working folder. The temporary stream closes the
    // script at the end of this statement, before anything runs it.
    std::ofstream(program) << "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"
                              "printf '%s\\n' \"$QT_SCALE_FACTOR\" > \"$(dirname \"$0\")/env.txt\"\n";
    fs::permissions(program, fs::perms::owner_all);
  }

  std::unique_ptr<Instance> instance() {
    auto loaded = host.load_bundle(bundle.string());
    EXPECT_TRUE(loaded) << loaded.error().message();
    auto created = host.create_instance(*(*loaded)->plugins.at(0));
    EXPECT_TRUE(created) << created.error().message();
    return std::move(*created);
  }

  fs::path root, bundle, apps;
  Host host{lumivane::ofx::testing::host_options(GetParam())};
};

// The files are read straight after `press`, with no wait, so this holds only if the program has
// finished by the time `press` returns.
TEST_P(ProfileFetcherTest, TheProgramGetsTheContainerAndTheTitle) {
  install_stand_in();
  auto effect = instance();
  ASSERT_FALSE(effect->press("updateButton"));
  EXPECT_TRUE(effect->take_messages().empty());
  EXPECT_EQ(lines_of(apps / "args.txt"),
            (std::vector<std::string>{"--container", "com.lumivane.film_pro.v7", "--title", "Lumivane Pro",
                                      "--scale-mode-off"}));
  EXPECT_EQ(lines_of(apps / "env.txt"), std::vector<std::string>{"1"});
}

TEST_P(ProfileFetcherTest, TestModeAddsPublishedModeEvenWhenEmpty) {
  install_stand_in();
  setenv("LUMIVANE_TEST_MODE_PROFILES", "", 1);
  auto effect = instance();
  ASSERT_FALSE(effect->press("updateButton"));
  // The list must be known to hold something before `back()`, which is undefined on an empty
  // vector.
  const auto args = lines_of(apps / "args.txt");
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.back(), "--published-mode");
}

TEST_P(ProfileFetcherTest, AMissingProgramIsReportedWithItsPath) {
  auto effect = instance();
  ASSERT_FALSE(effect->press("updateButton"));
  const auto messages = effect->take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, kOfxMessageError);
  EXPECT_EQ(messages[0].id, messages[0].text);
  // `rfind` with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(messages[0].text.rfind("Profile fetcher: ", 0), 0u) << messages[0].text;
  const std::string path_line = "\n\nLumivane installation path: " + (apps / "Quillmoor").string() + " \n\n";
  EXPECT_NE(messages[0].text.find(path_line), std::string::npos) << messages[0].text;
}

TEST_P(ProfileFetcherTest, LutExportReachesTheExportTool) {
  auto effect = instance();
  if (!effect->param("exportButton")) GTEST_SKIP() << "no export tool in this build";
  ASSERT_FALSE(effect->press("exportButton"));  // the bundle holds no LUT generator
  const auto messages = effect->take_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text.rfind("LUT Generator: ", 0), 0u) << messages[0].text;
  EXPECT_NE(messages[0].text.find((apps / "Pellinore").string()), std::string::npos) << messages[0].text;
}

INSTANTIATE_TEST_SUITE_P(Hosts, ProfileFetcherTest, ::testing::Values(false, true),
                         lumivane::ofx::testing::host_name);

}  // namespace
