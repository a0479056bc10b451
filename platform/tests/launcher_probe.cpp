// Started by the launcher tests. Writes each argument after the first, then the value of
// LUMIVANE_PROBE_VALUE, each ended by a zero byte, into the file named by the first argument.
// LUMIVANE_PROBE_ACTION "crash" ends it by SIGSEGV, "exit:N" with exit code N.

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 65;
  for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
  const char* value = std::getenv("LUMIVANE_PROBE_VALUE");
  const std::string recorded = value ? std::string("env:") + value : std::string("env unset");
  std::fwrite(recorded.c_str(), 1, recorded.size() + 1, out);
  std::fclose(out);

  const char* action = std::getenv("LUMIVANE_PROBE_ACTION");
  if (action && std::strcmp(action, "crash") == 0) {
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
  }
  if (action && std::strncmp(action, "exit:", 5) == 0) return std::atoi(action + 5);
  return 0;
}
