/*
 * Runs a small probe program through Launcher and checks what the program received and what the
 * caller is told. The path, arguments and environment are set first; launch then starts the
 * program, waits for it, calls the completion handler with pid and status, and returns an Error.
 * launch_recorded captures the caller's side of this, while the probe writes its arguments and one
 * environment value to a file that recorded reads back. The first argument is therefore the output
 * path whenever the probe is started.
 */
#include "lumivane/platform/launcher.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace lumivane::platform {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

// What one launch showed from outside. The zeros differ from the -1 that the handler gets for a
// program that never started, so a handler that was not called can be told apart.
struct LaunchRecord {
  Error result;
  int calls = 0;
  int pid = 0;
  int status = 0;
  bool ended_before_handler = false;
};

// Launches with a handler that records what it was given and whether the program had already
// been reaped when it ran.
LaunchRecord launch_recorded(Launcher& launcher) {
  LaunchRecord run;
  // The handler refers to the local run, so it is only good for the launch below; a further
  // recorded launch has to come through this function again and set a new one.
  launcher.set_completion_handler([&run](int pid, int status) {
    ++run.calls;
    run.pid = pid;
    run.status = status;
    // Signal 0 sends nothing and only asks whether the process exists. One that has ended but was
    // not waited for still exists, so ESRCH shows that it was reaped. The test for a positive pid
    // keeps -1 away from kill, where it would address many processes.
    run.ended_before_handler = pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
  });
  run.result = launcher.launch();
  return run;
}

// The arguments and the environment value the probe recorded, in order.
std::vector<std::string> recorded(const std::string& path) {
  const std::string bytes = testing::read_bytes(path);
  std::vector<std::string> items;
  // Relies on a zero byte after each item, as the probe writes it. For "one" and "env unset" the
  // ends are 3 and 13 and begin goes 0, 4, 14, which is the size. An empty argument has end equal
  // to begin and is kept as an empty text.
  for (std::size_t begin = 0; begin < bytes.size();) {
    const std::size_t end = bytes.find('\0', begin);
    items.push_back(bytes.substr(begin, end - begin));
    begin = end + 1;
  }
  return items;
}

TEST(Launcher, ArgumentsArriveExactlyAsGiven) {
  const TempFolder folder;
  const std::string out = folder / "args";
  // Quotes, blanks, backslashes and shell characters must neither split nor merge arguments.
  const std::vector<std::string> arguments = {
      "--container", "a b", "a\"b", "x y", "", "back\\slash\\", "'single'", "$HOME", "*", "; echo x", "é",
  };
  // The probe uses up the output path and does not record it, so it is missing from the expected
  // list below.
  std::vector<std::string> given{out};
  given.insert(given.end(), arguments.begin(), arguments.end());

  Launcher launcher;
  ASSERT_FALSE(launcher.set_executable(LUMIVANE_LAUNCHER_PROBE));
  launcher.set_arguments(given);
  const LaunchRecord run = launch_recorded(launcher);

  EXPECT_FALSE(run.result) << run.result.message();
  EXPECT_EQ(run.calls, 1);
  EXPECT_GT(run.pid, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.ended_before_handler);
  std::vector<std::string> expected = arguments;
  // The probe writes the environment value last, and this test sets none.
  expected.push_back("env unset");
  EXPECT_EQ(recorded(out), expected);
}

TEST(Launcher, ExecutablePathWithBlanksAndRepeatedLaunch) {
  const TempFolder folder;
  const std::string program = folder / "folder with blanks/probe copy";
  std::filesystem::create_directories(folder / "folder with blanks");
  std::filesystem::copy_file(LUMIVANE_LAUNCHER_PROBE, program);

  Launcher launcher;
  ASSERT_FALSE(launcher.set_executable(program));
  launcher.set_arguments({folder / "first", "one"});
  const LaunchRecord first = launch_recorded(launcher);
  ASSERT_FALSE(first.result) << first.result.message();
  // Replaces the earlier arguments; the executable stays set from the first launch.
  launcher.set_arguments({folder / "second", "two"});
  const LaunchRecord second = launch_recorded(launcher);
  ASSERT_FALSE(second.result) << second.result.message();

  EXPECT_EQ(recorded(folder / "first"), (std::vector<std::string>{"one", "env unset"}));
  EXPECT_EQ(recorded(folder / "second"), (std::vector<std::string>{"two", "env unset"}));
  EXPECT_NE(first.pid, second.pid);
}

TEST(Launcher, MissingExecutableIsRefusedAndKeepsThePreviousPath) {
  const TempFolder folder;
  Launcher launcher;
  const Error missing = launcher.set_executable(folder / "no such program");
  EXPECT_EQ(missing.value(), 602);
  EXPECT_EQ(missing.text(), "");
  EXPECT_EQ(missing.message(), "Not found");

  // Nothing stored yet: the launch has no program to start.
  launcher.set_arguments({"x"});
  const LaunchRecord empty = launch_recorded(launcher);
  EXPECT_EQ(empty.result.value(), 500);
  // The path is empty here, so the blank before it and the blank before the quoted argument stand
  // side by side.
  EXPECT_EQ(empty.result.message(), "Lumivane error: CreateProcess failed for  \"x\"");
  // The handler is called even when nothing could be started, with -1 for both pid and status.
  EXPECT_EQ(empty.calls, 1);
  EXPECT_EQ(empty.pid, -1);
  EXPECT_EQ(empty.status, -1);

  ASSERT_FALSE(launcher.set_executable(LUMIVANE_LAUNCHER_PROBE));
  // The refused path must not displace the probe; the launch below succeeds only because the probe
  // is still set.
  EXPECT_EQ(launcher.set_executable(folder / "gone").value(), 602);
  launcher.set_arguments({folder / "out"});
  EXPECT_FALSE(launch_recorded(launcher).result);
  EXPECT_TRUE(std::filesystem::exists(folder / "out"));
}

TEST(Launcher, ReadableFileThatCannotRunIsNotStarted) {
  const TempFolder folder;
  const std::string text_file = folder / "notes.txt";
  testing::write_bytes(text_file, "not a program\n");
  ::chmod(text_file.c_str(), 0644);

  Launcher launcher;
  // Setting the path succeeds without the right to execute the file; the failure shows up only at
  // the launch.
  ASSERT_FALSE(launcher.set_executable(text_file));
  launcher.set_arguments({"a b"});
  const LaunchRecord run = launch_recorded(launcher);
  EXPECT_EQ(run.result.value(), 500);
  EXPECT_EQ(run.result.message(), "Lumivane error: CreateProcess failed for " + text_file + " \"a b\"");
  EXPECT_EQ(run.pid, -1);
  EXPECT_EQ(run.status, -1);
}

TEST(Launcher, FailedOrCrashedProgramIsNotSuccess) {
  struct Case {
    const char* action;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"crash", 128 + SIGSEGV, "was ended by signal 11"},
      {"exit:3", 3, "exited with code 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const TempFolder folder;
    Launcher launcher;
    ASSERT_FALSE(launcher.set_executable(LUMIVANE_LAUNCHER_PROBE));
    launcher.set_arguments({folder / "out"});
    launcher.set_environment_variable("LUMIVANE_PROBE_ACTION", c.action);
    const LaunchRecord run = launch_recorded(launcher);
    EXPECT_EQ(run.result.value(), 500);
    EXPECT_NE(run.result.message().find(c.text), std::string::npos) << run.result.message();
    EXPECT_EQ(run.calls, 1);
    // Unlike a program that could not be started, this one did run, so the handler gets its real
    // pid.
    EXPECT_GT(run.pid, 0);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(run.ended_before_handler);
  }
}

TEST(Launcher, EnvironmentAdditionsReachTheProgramOnly) {
  const ScopedEnv parent("LUMIVANE_PROBE_VALUE", "parent");
  const TempFolder folder;
  Launcher launcher;
  ASSERT_FALSE(launcher.set_executable(LUMIVANE_LAUNCHER_PROBE));
  launcher.set_arguments({folder / "out"});
  launcher.set_environment_variable("LUMIVANE_PROBE_VALUE", "first");
  // Setting the same name again replaces "first". The value contains an equals sign with blanks
  // around it, which has to arrive untouched.
  launcher.set_environment_variable("LUMIVANE_PROBE_VALUE", "child = value");
  ASSERT_FALSE(launcher.launch());
  EXPECT_EQ(recorded(folder / "out"), (std::vector<std::string>{"env:child = value"}));
  // The addition belongs to the started program; the variable of the calling process keeps its own
  // value.
  EXPECT_STREQ(::getenv("LUMIVANE_PROBE_VALUE"), "parent");
}

TEST(Launcher, WithoutHandlerStillWaits) {
  const TempFolder folder;
  Launcher launcher;
  ASSERT_FALSE(launcher.set_executable(LUMIVANE_LAUNCHER_PROBE));
  launcher.set_arguments({folder / "out", "done"});
  EXPECT_FALSE(launcher.launch());
  // The program has written and closed its file by the time launch returns.
  EXPECT_EQ(recorded(folder / "out"), (std::vector<std::string>{"done", "env unset"}));
}

}  // namespace
}  // namespace lumivane::platform
