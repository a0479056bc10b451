// The program as the plug-in starts it: command line, installation settings, window and run.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "lumivane/quillmoor/settings.hpp"
#include "lumivane/service/side_file.hpp"
#include "support/fetch_scenario.hpp"
#include "support/service_keys.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace lumivane::quillmoor_test {
namespace {

/// Runs the program with extra environment entries; ended by kill() or the destructor.
class Program {
 public:
  // argv and envp hold bare pointers into `words` and `environment`, so both vectors must be
  // complete before the pointers are taken and must live until posix_spawn() returns.
  Program(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> words{LUMIVANE_QUILLMOOR_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    // The extra entries go in front of the inherited ones, so a lookup that takes the first match
    // finds them even if the name is already set.
    std::vector<std::string> environment = env;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn() returns an error number on failure, and pid_ is then unspecified, so it is put
    // back to -1 for running() and kill().
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Program() { kill(); }

  // True from a successful start until the child is reaped. A child that has ended by itself still
  // counts until wait_exit() collects it.
  bool running() const { return pid_ > 0; }
  /// The exit status, waiting up to `seconds`; -1 when it is still running.
  int wait_exit(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      // With WNOHANG the call returns 0 while the child runs and its pid once it has ended.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The system may reuse a reaped pid, so it is forgotten here; otherwise the destructor
        // could kill an unrelated process.
        pid_ = -1;
        // Death by a signal gives 128 whatever the signal was, which keeps it apart from status 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  // SIGKILL cannot be caught or ignored, so the blocking wait that follows ends and leaves no
  // zombie. A second call does nothing.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Polls every 50 ms. The condition is tested before the clock, so it runs at least once even with
// a limit of 0 seconds.
bool eventually(const std::function<bool()>& done, double seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(Program, FetchesIntoTheContainerOfItsCommandLine) {
  FetchScenario scenario;
  service_test::TempFolder folder;
  const std::string settings = folder.path() + "/settings.json";
  const auto s = scenario.settings();
  service_test::write_file(settings, nlohmann::json{{"service_url", s.service_url},
                                                    {"application_key", s.application_key},
                                                    {"ca_file", s.ca_file}}
                                         .dump());
  // Declared after the scenario and the folder and so destroyed before them: the child is gone by
  // the time its service and settings file go away.
  Program program({"--container", "quillmoor-test", "--disable-camera", "--title", "Test"},
                  {std::string(quillmoor::kSettingsEnvironment) + "=" + settings, "QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(program.running());
  const std::string film = scenario.film_path("f2");
  ASSERT_TRUE(eventually([&] {
    return std::filesystem::exists(network::side_file_path(film)) &&
           std::filesystem::exists(network::side_file_path(scenario.film_path("f1")));
  })) << "the films are downloaded, recorded and verified";
  EXPECT_FALSE(std::filesystem::exists(scenario.camera_path("c1"))) << "cameras were disabled";
  // Still running after 0.2 seconds gives -1; an exit or a crash in that time would give a status
  // of 0 or more.
  EXPECT_EQ(program.wait_exit(0.2), -1) << "the window stays open until the user closes it";
}

// The 20 seconds are only an upper limit, since wait_exit() returns soon after the child ends. A
// hang gives -1 and a crash 128, so neither passes for 0.
TEST(Program, OptionErrorsEndAtOnceWithStatusZero) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"-f"}, {"--container"}, {"--container", "a/b"}}) {
    Program program(args, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(program.running());
    EXPECT_EQ(program.wait_exit(20), 0) << args[0];
  }
}

}  // namespace
}  // namespace lumivane::quillmoor_test
