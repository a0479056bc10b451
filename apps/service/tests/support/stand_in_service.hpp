#pragma once
// Test support: a throw-away user folder, a throw-away certificate authority, and the stand-in
// profile service on 127.0.0.1 that trusts nothing but that authority.

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumivane::service_test {

/// A temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// Points LUMIVANE_USER_LOCAL at a temporary folder for the test's lifetime.
class ScopedUserLocal {
 public:
  ScopedUserLocal();
  ~ScopedUserLocal();
  const std::string& path() const { return folder_.path(); }

 private:
  TempFolder folder_;
  std::string previous_;
  bool had_previous_ = false;
};

/// A CA and a server certificate for 127.0.0.1 signed by it.
struct Certificates {
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
};
Certificates make_certificates(const std::string& folder, const std::string& name);

class StandInService {
 public:
  /// Starts the service with the scenario; throws std::runtime_error when it does not come up.
  explicit StandInService(const nlohmann::json& scenario);
  ~StandInService();

  /// Replaces the scenario; answer counters keep counting.
  void set_scenario(const nlohmann::json& scenario);
  std::string url(const std::string& path = "/v1/api") const;
  const std::string& ca_file() const { return certificates_.ca_file; }
  /// Every request so far, oldest first.
  std::vector<nlohmann::json> requests() const;
  std::vector<nlohmann::json> rpc_requests() const;

 private:
  TempFolder folder_;
  Certificates certificates_;
  std::string scenario_path_;
  std::string log_path_;
  pid_t pid_ = -1;
  int port_ = 0;
};

/// A JSON-RPC reply with that result or error.
nlohmann::json result_answer(const nlohmann::json& result, int status = 200);
nlohmann::json error_answer(const nlohmann::json& error, int status = 200);

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

}  // namespace lumivane::service_test
