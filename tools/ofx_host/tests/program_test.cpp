// The program over a sequence of files: it reads a frame's source while the frame before renders
// and writes a frame's output while the frame after renders.
#include <lumivane/ofx_host/image.hpp>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace lumivane::ofx_host;
namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::vector<std::string> printed;  // the lines of its standard output
};

ProgramRun run_program(const std::string& arguments) {
  const std::string command = std::string("'") + std::getenv("LUMIVANE_OFX_HOST_PROGRAM") + "' '" +
                              std::getenv("LUMIVANE_PROBE_BUNDLE") + "' " + arguments + " 2>/dev/null";
  ProgramRun run;
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return run;
  char line[4096];
  while (std::fgets(line, sizeof line, out)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    run.printed.push_back(text);
  }
  const int status = ::pclose(out);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Frame f's source is 10 + 2 f texels wide, so an output shows whose source it rendered.
int source_width(int frame) { return 10 + 2 * frame; }

class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("lumivane-host-program-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (int frame = 1; frame <= 3; ++frame) {
      ASSERT_FALSE(write_image(path("source", frame), make_test_chart(source_width(frame), 6)));
    }
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string path(const std::string& name, int frame) const {
    return frame_path((folder / (name + "_####.exr")).string(), frame);
  }
  std::string pattern(const std::string& name) const { return (folder / (name + "_####.exr")).string(); }

  fs::path folder;
};

// Every frame renders its own source into its own file, complete when the program has ended, and
// the paths come out in frame order.
TEST_F(HostProgram, RendersEachFrameFromItsOwnSourceIntoItsOwnFileInOrder) {
  const ProgramRun run = run_program("--input '" + pattern("source") + "' --output '" + pattern("out") + "' --frames 1-3");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.printed, (std::vector<std::string>{path("out", 1), path("out", 2), path("out", 3)}));
  for (int frame = 1; frame <= 3; ++frame) {
    const auto out = read_image(path("out", frame));
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->width, source_width(frame)) << "frame " << frame;
  }
}

// A source that cannot be read ends the run with a failure, after the frames before it were
// written whole.
TEST_F(HostProgram, AMissingSourceEndsTheRunAfterTheFramesBeforeIt) {
  fs::remove(path("source", 3));
  const ProgramRun run = run_program("--input '" + pattern("source") + "' --output '" + pattern("out") + "' --frames 1-3");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.printed, (std::vector<std::string>{path("out", 1), path("out", 2)}));
  for (int frame = 1; frame <= 2; ++frame) {
    const auto out = read_image(path("out", frame));
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->width, source_width(frame));
  }
  EXPECT_FALSE(fs::exists(path("out", 3)));
}

}  // namespace
