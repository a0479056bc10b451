/*
 * Runs a Python program as the HTTPS profile service and exchanges files with it in a temporary
 * folder. The scenario goes in as JSON, the requests come back as one JSON text per line, and the
 * chosen port arrives in a file of its own. The certificates are made with the openssl command
 * before the program starts, because it is given their paths as arguments. The rest are small
 * helpers for files, folders, the environment and JSON-RPC replies.
 */
#include "support/stand_in_service.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program. Both spawn calls pass it on, so the children
// inherit the environment.
extern char** environ;

namespace lumivane::service_test {

namespace {

// Returns the exit code, or -1 when the command could not be started or was ended by a signal.
int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow from `args`. posix_spawnp wants non-const pointers but does not modify the
  // strings.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The message quotes two words of the command, so `args` needs at least two.
void check_run(const std::vector<std::string>& args) {
  if (run(args) != 0) throw std::runtime_error("command failed: " + args[0] + " " + args[1]);
}

}  // namespace

TempFolder::TempFolder() {
  // mkdtemp overwrites the six X's in place, so it needs a writable string, and the final name is
  // known only afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "lumivane-service-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScopedUserLocal::ScopedUserLocal() {
  // The value is copied because setenv may invalidate the pointer. The flag tells a variable that
  // was unset from one that was set to nothing.
  if (const char* value = std::getenv("LUMIVANE_USER_LOCAL")) {
    previous_ = value;
    had_previous_ = true;
  }
  ::setenv("LUMIVANE_USER_LOCAL", folder_.path().c_str(), 1);
}

// This body runs before folder_ is destroyed, so the variable stops naming the folder before the
// folder is removed.
ScopedUserLocal::~ScopedUserLocal() {
  if (had_previous_) {
    ::setenv("LUMIVANE_USER_LOCAL", previous_.c_str(), 1);
  } else {
    ::unsetenv("LUMIVANE_USER_LOCAL");
  }
}

Certificates make_certificates(const std::string& folder, const std::string& name) {
  const std::string base = folder + "/" + name;
  Certificates c{base + "-ca.pem", base + "-server.pem", base + "-server.key"};
  // The client connects by address, and TLS checks an address against an IP entry here.
  write_file(base + "-ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  check_run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
             base + "-ca.key", "-out", c.ca_file, "-days", "2", "-subj", "/CN=Lumivane test authority " + name});
  check_run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
             c.key_file, "-out", base + "-server.csr", "-subj", "/CN=127.0.0.1"});
  // The authority's key signs the request. The extensions are passed again through -extfile, since
  // they are not in the request.
  check_run({"openssl", "x509", "-req", "-in", base + "-server.csr", "-CA", c.ca_file, "-CAkey", base + "-ca.key",
             "-CAcreateserial", "-out", c.cert_file, "-days", "2", "-extfile", base + "-ext.cnf"});
  return c;
}

// certificates_ is built from folder_.path(), which relies on folder_ being declared before it in
// the class.
StandInService::StandInService(const nlohmann::json& scenario)
    : certificates_(make_certificates(folder_.path(), "service")),
      scenario_path_(folder_.path() + "/scenario.json"),
      log_path_(folder_.path() + "/requests.jsonl") {
  set_scenario(scenario);
  write_file(log_path_, "");
  const std::string port_file = folder_.path() + "/port";
  std::vector<std::string> args = {"python3", LUMIVANE_STAND_IN_SERVICE, scenario_path_, log_path_,
                                   port_file, certificates_.cert_file, certificates_.key_file};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("the stand-in service cannot be started");
  }
  // However long Python takes to start on a loaded machine: until the port is published or the
  // program has ended.
  while (port_ == 0) {
    std::ifstream file(port_file);
    // A missing or still empty file fails the extraction, and the loop goes round again.
    if (file >> port_) break;
    port_ = 0;
    int status = 0;
    // WNOHANG gives 0 while the program runs. Getting the pid back means that it ended and has
    // been reaped, so the number must not be used again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the stand-in service ended before it came up");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

StandInService::~StandInService() {
  // The check matters: kill() with -1 would signal every process this user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Waiting reaps the child and makes sure it is gone before its folder is removed.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

// The rename replaces the file in one step, so the running service reads either the old scenario
// or the new one, not half of one.
void StandInService::set_scenario(const nlohmann::json& scenario) {
  write_file(scenario_path_ + ".tmp", scenario.dump());
  std::filesystem::rename(scenario_path_ + ".tmp", scenario_path_);
}

std::string StandInService::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Reads the whole log anew on each call; a line that is not complete JSON makes parse() throw.
std::vector<nlohmann::json> StandInService::requests() const {
  std::vector<nlohmann::json> out;
  std::istringstream lines(read_file(log_path_));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

std::vector<nlohmann::json> StandInService::rpc_requests() const {
  std::vector<nlohmann::json> out;
  for (auto& r : requests()) {
    if (r["kind"] == "rpc") out.push_back(r["request"]);
  }
  return out;
}

nlohmann::json result_answer(const nlohmann::json& result, int status) {
  return {{"status", status}, {"json", {{"jsonrpc", "2.0"}, {"id", "0"}, {"result", result}}}};
}

nlohmann::json error_answer(const nlohmann::json& error, int status) {
  return {{"status", status}, {"json", {{"jsonrpc", "2.0"}, {"id", "0"}, {"error", error}}}};
}

void write_file(const std::string& path, const std::string& bytes) {
  // Lets tests put a file into a profile folder that does not exist yet.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// A file that cannot be opened reads as empty text.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream out;
  out << file.rdbuf();
  return out.str();
}

}  // namespace lumivane::service_test
