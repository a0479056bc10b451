// A process for the kill loops: it writes what the loops kill it in the middle of.
//
//   lumivane_kill_probe download <container> <ca file> <id> <url> <declared size>
//       downloads one film profile into the container, then exits (0 when it arrived)
//   lumivane_kill_probe secrets <container> <first value> <second value>
//       stores the two values in turn as the access token, for ever

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lumivane/platform/user.hpp"
#include "lumivane/service/fetcher.hpp"

namespace {

int download(const std::string& container, const std::string& ca_file, const std::string& id, const std::string& url,
             std::uint64_t size) {
  using namespace lumivane;
  auto user = platform::UserHolder::create(container, 0);
  if (!user) return 2;
  network::Fetcher fetcher(container, 60, {ca_file});
  network::ProfileInfoProtocol item;
  item.id = id;
  item.url = url;
  item.file_size = size;
  std::mutex mutex;
  std::condition_variable done;
  bool complete = false;
  bool arrived = false;
  auto run = fetcher.download(std::make_shared<std::vector<network::ProfileInfoProtocol>>(std::vector{item}),
                              [&] { return (*user)->get_film_profiles_folder(false); },
                              [&](const std::string& name) { return platform::get_film_profile_path(**user, name, true); });
  run.deferred()
      .on_next([&](network::ProfileInfoProtocol) { arrived = true; })
      .on_complete([&] {
        std::lock_guard lock(mutex);
        complete = true;
        done.notify_all();
      });
  run.start();
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return complete; });
  return arrived ? 0 : 1;
}

int secrets(const std::string& container, const std::string& first, const std::string& second) {
  auto user = lumivane::platform::UserHolder::create(container, 0);
  if (!user) return 2;
  for (unsigned i = 0;; ++i) {
    if ((*user)->set_secret(i % 2 ? second : first, "__ACCESS_TOKEN__")) return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 6 && args[0] == "download") {
    return download(args[1], args[2], args[3], args[4], std::strtoull(args[5].c_str(), nullptr, 10));
  }
  if (args.size() == 4 && args[0] == "secrets") return secrets(args[1], args[2], args[3]);
  std::cerr << "usage: lumivane_kill_probe download <container> <ca file> <id> <url> <size>\n"
               "       lumivane_kill_probe secrets <container> <first value> <second value>\n";
  return 2;
}
