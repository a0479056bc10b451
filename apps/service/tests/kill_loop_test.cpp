// Kill loops: a process that downloads a profile, or writes the secrets file, is killed with
// SIGKILL at a random moment of its write, again and again; after every kill the file is whole,
// the old one or the new one, never a part of either, and enough of the kills must have landed
// inside the write. The suite runs a short loop; scripts/kill-loop runs the long one
// (LUMIVANE_KILL_LOOP_ITERATIONS).

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kill_loop.hpp"
#include "lumivane/platform/user.hpp"
#include "support/stand_in_service.hpp"

extern char** environ;

namespace lumivane::service_test {
namespace {

using nlohmann::json;

constexpr const char* kContainer = "kill-loop-test";

/// A running probe, killed (when it still runs) when the round is over.
class Probe {
 public:
  explicit Probe(const std::vector<std::string>& args) {
    std::vector<std::string> all = {LUMIVANE_KILL_PROBE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, LUMIVANE_KILL_PROBE, nullptr, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "the probe cannot be started";
      pid_ = -1;
    }
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() { kill(); }

  /// Kills the probe when it is still running; says whether it was.
  bool kill() {
    if (pid_ < 0) return false;
    int status = 0;
    const bool running = ::waitpid(pid_, &status, WNOHANG) == 0;
    if (running) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return running;
  }

 private:
  pid_t pid_ = -1;
};

std::vector<std::string> leftovers(const std::string& folder, const std::string& infix) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename();
    if (name.find(infix) != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

TEST(KillLoop, ADownloadKilledAnywhereLeavesTheOldOrTheNewFile) {
  ScopedUserLocal local;
  TempFolder files;
  // Two versions of one profile; each round serves the one that is not stored, in paced pieces,
  // so that a transfer lasts long enough to be killed anywhere in it.
  const std::string versions[] = {std::string(96 * 1024, 'a') + "end of version one",
                                  std::string(96 * 1024, 'b') + "end of version two"};
  write_file(files.path() + "/0", versions[0]);
  write_file(files.path() + "/1", versions[1]);
  StandInService service(json::object());
  auto user = *platform::UserHolder::create(kContainer, 0);
  const std::string path = platform::get_film_profile_path(*user, "profile", false);
  write_file(path, versions[1]);
  const std::string folder = std::filesystem::path(path).parent_path();
  kill_loop::CreationWatch transfers(folder, [](std::string_view name) { return name.find(".part-") != name.npos; });

  const int rounds = kill_loop::rounds(25);
  // Kills from the moment the temporary appears until a while after the paced transfer ends.
  kill_loop::Aim aim(std::chrono::milliseconds(400), rounds / 2);
  int finished = 0;
  for (int round = 0; aim.more(round, rounds); ++round) {
    const int next = round % 2 == 0 ? 0 : 1;
    service.set_scenario({{"files",
                           {{"/files/profile.mlut",
                             {{"status", 200}, {"file", files.path() + "/" + std::to_string(next)}, {"pace", 0.04}}}}}});
    transfers.forget();
    Probe probe({"download", kContainer, service.ca_file(), "profile", service.url("/files/profile.mlut"),
                 std::to_string(versions[next].size())});
    ASSERT_TRUE(transfers.wait()) << "round " << round << ": the download never began";
    std::this_thread::sleep_for(aim.next_delay());
    const bool killed = probe.kill();
    const std::string stored = read_file(path);
    ASSERT_TRUE(stored == versions[0] || stored == versions[1])
        << "round " << round << ": a file of " << stored.size() << " bytes";
    // A round killed during its transfer leaves its temporary; the next download would remove
    // it, but it goes now so that each round is told apart.
    const auto parts = leftovers(folder, ".part-");
    for (const auto& part : parts) std::filesystem::remove(part);
    aim.landed(killed && !parts.empty());
    if (!killed) {
      ++finished;
      EXPECT_EQ(stored, versions[next]) << "round " << round;
    }
  }
  aim.expect_enough("download");
  std::cout << "[ kill loop ] download: " << aim.kills() << " rounds, " << aim.inside()
            << " killed during the transfer, " << finished << " finished\n";
}

TEST(KillLoop, ASecretsWriteKilledAnywhereLeavesTheOldOrTheNewValue) {
  ScopedUserLocal local;
  const std::string values[] = {std::string(32 * 1024, 'x'), std::string(32 * 1024, 'y')};
  auto user = *platform::UserHolder::create(kContainer, 0);
  ASSERT_FALSE(user->set_secret(values[0], "__ACCESS_TOKEN__"));
  const std::string folder = user->get_user_folder();
  // The temporaries of the secrets file's writes ("secrets.tmp<pid>_<n>").
  const auto is_write = [](std::string_view name) { return name.starts_with("secrets.tmp"); };
  kill_loop::CreationWatch writes(folder, is_write);

  const int rounds = kill_loop::rounds(25);
  kill_loop::Aim aim(std::chrono::milliseconds(30), rounds / 2);
  for (int round = 0; aim.more(round, rounds); ++round) {
    writes.forget();
    Probe probe({"secrets", kContainer, values[0], values[1]});
    ASSERT_TRUE(writes.wait()) << "round " << round << ": the probe never wrote";
    std::this_thread::sleep_for(aim.next_delay());
    probe.kill();
    const auto stored = user->get_secret("__ACCESS_TOKEN__");
    ASSERT_TRUE(stored.has_value()) << "round " << round << ": " << stored.error().message();
    ASSERT_TRUE(*stored == values[0] || *stored == values[1]) << "round " << round << ": " << stored->dump().size();
    // A write killed before its rename leaves its temporary behind: the kill landed inside the
    // write. It goes now so that each round is told apart.
    int temporaries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!is_write(entry.path().filename().string())) continue;
      ++temporaries;
      std::filesystem::remove(entry.path());
    }
    aim.landed(temporaries > 0);
  }
  aim.expect_enough("secrets");
  std::cout << "[ kill loop ] secrets: " << aim.kills() << " rounds, " << aim.inside()
            << " killed inside a write (temporary left behind)\n";
}

}  // namespace
}  // namespace lumivane::service_test
