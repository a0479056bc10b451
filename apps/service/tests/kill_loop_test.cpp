// Kill loops: a process that downloads a profile, or writes the secrets file, is killed with
// SIGKILL at a random moment, again and again; after every kill the file is whole, the old one
// or the new one, never a part of either. The suite runs a short loop; scripts/kill-loop runs the
// long one (LUMIVANE_KILL_LOOP_ITERATIONS).

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/platform/user.hpp"
#include "support/stand_in_service.hpp"

extern char** environ;

namespace lumivane::service_test {
namespace {

using nlohmann::json;

constexpr const char* kContainer = "kill-loop-test";

int iterations() {
  const char* chosen = std::getenv("LUMIVANE_KILL_LOOP_ITERATIONS");
  const int count = chosen ? std::atoi(chosen) : 0;
  return count > 0 ? count : 25;
}

/// Starts the probe with the arguments, kills it after `delay` (when it is still running) and
/// says whether it was still running then.
bool run_and_kill(const std::vector<std::string>& args, std::chrono::microseconds delay) {
  std::vector<std::string> all = {LUMIVANE_KILL_PROBE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, LUMIVANE_KILL_PROBE, nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "the probe cannot be started";
    return false;
  }
  std::this_thread::sleep_for(delay);
  int status = 0;
  const bool running = ::waitpid(pid, &status, WNOHANG) == 0;
  if (running) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return running;
}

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
  // Two versions of one profile; each round serves the one that is not stored, in paced pieces
  // so that a round lasts long enough to be killed anywhere in it.
  const std::string versions[] = {std::string(96 * 1024, 'a') + "end of version one",
                                  std::string(96 * 1024, 'b') + "end of version two"};
  write_file(files.path() + "/0", versions[0]);
  write_file(files.path() + "/1", versions[1]);
  StandInService service(json::object());
  auto user = *platform::UserHolder::create(kContainer, 0);
  const std::string path = platform::get_film_profile_path(*user, "profile", false);
  write_file(path, versions[1]);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> moment(0, 400'000);  // µs: start-up, transfer, commit, exit
  int killed_in_transfer = 0;
  int killed_elsewhere = 0;
  int finished = 0;
  for (int round = 0; round < iterations(); ++round) {
    const int next = round % 2 == 0 ? 0 : 1;
    service.set_scenario({{"files",
                           {{"/files/profile.mlut",
                             {{"status", 200}, {"file", files.path() + "/" + std::to_string(next)}, {"pace", 0.04}}}}}});
    const bool killed = run_and_kill({"download", kContainer, service.ca_file(), "profile",
                                      service.url("/files/profile.mlut"), std::to_string(versions[next].size())},
                                     std::chrono::microseconds(moment(random)));
    const std::string stored = read_file(path);
    ASSERT_TRUE(stored == versions[0] || stored == versions[1])
        << "round " << round << ": a file of " << stored.size() << " bytes";
    // A round killed during its transfer leaves its temporary; the next download would remove
    // it, but it goes now so that each round is told apart.
    const auto parts = leftovers(std::filesystem::path(path).parent_path(), ".part-");
    for (const auto& part : parts) std::filesystem::remove(part);
    if (!killed) {
      ++finished;
      EXPECT_EQ(stored, versions[next]) << "round " << round;
    } else if (!parts.empty()) {
      ++killed_in_transfer;
    } else {
      ++killed_elsewhere;
    }
  }
  std::cout << "[ kill loop ] download: " << iterations() << " rounds, " << killed_in_transfer
            << " killed during the transfer, " << killed_elsewhere << " killed before or after it, " << finished
            << " finished\n";
}

TEST(KillLoop, ASecretsWriteKilledAnywhereLeavesTheOldOrTheNewValue) {
  ScopedUserLocal local;
  const std::string values[] = {std::string(32 * 1024, 'x'), std::string(32 * 1024, 'y')};
  auto user = *platform::UserHolder::create(kContainer, 0);
  ASSERT_FALSE(user->set_secret(values[0], "__ACCESS_TOKEN__"));
  const std::string folder = user->get_user_folder();

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> moment(2'000, 60'000);
  int temporaries = 0;
  for (int round = 0; round < iterations(); ++round) {
    run_and_kill({"secrets", kContainer, values[0], values[1]}, std::chrono::microseconds(moment(random)));
    const auto stored = user->get_secret("__ACCESS_TOKEN__");
    ASSERT_TRUE(stored.has_value()) << "round " << round << ": " << stored.error().message();
    ASSERT_TRUE(*stored == values[0] || *stored == values[1]) << "round " << round << ": " << stored->dump().size();
    // A write killed before its rename leaves its temporary behind; count them as proof that
    // kills landed inside writes, then clear them for the next round.
    for (const auto& part : leftovers(folder, "secrets.")) {
      if (part.ends_with(".lock")) continue;
      ++temporaries;
      std::filesystem::remove(part);
    }
  }
  std::cout << "[ kill loop ] secrets: " << iterations() << " rounds, " << temporaries
            << " killed inside a write (temporary left behind)\n";
}

}  // namespace
}  // namespace lumivane::service_test
