// mesk-soak: callers on the reference station service while it is killed and restarted.
//
// Usage: mesk-soak --service PATH --registry-pid PID [--seconds N] [--kill-every-ms N]
//                  [--callers N] [--processes N] [--log-dir DIR] [--pid-file FILE]
//   --kill-every-ms 0 runs without faults (and checks the station's own counts too).
// The registry (binder-servicemanager) must run already. Prints a summary; exits 1 on any call
// that neither answered right nor failed with -32, a hang, a crash, a stale registry entry or
// descriptor or memory counts that grew.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "caller.h"
#include "supervisor.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: mesk-soak --service PATH --registry-pid PID [--seconds N] "
               "[--kill-every-ms N] [--callers N] [--processes N] [--log-dir DIR] "
               "[--pid-file FILE]\n");
  return 2;
}

bool number(const char* text, long long low, long long high, long long* value) {
  char* end = nullptr;
  *value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && *value >= low && *value <= high;
}

std::string selfPath(const char* argv0) {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return argv0;
  return std::string(path, static_cast<size_t>(length));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--caller") == 0) {
    soak::CallerOptions options;
    for (int i = 2; i + 1 < argc; i += 2) {
      long long value = 0;
      if (!number(argv[i + 1], 0, LLONG_MAX, &value)) return usage();
      if (std::strcmp(argv[i], "--threads") == 0 && value > 0 && value <= 1024) {
        options.threads = static_cast<int>(value);
      } else {
        return usage();
      }
    }
    return soak::runCaller(options);
  }

  soak::SupervisorOptions options;
  options.self = selfPath(argv[0]);
  if (argc % 2 == 0) return usage();
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* name = argv[i];
    const char* text = argv[i + 1];
    long long value = 0;
    bool isNumber = number(text, 0, LLONG_MAX, &value);
    if (std::strcmp(name, "--service") == 0) {
      options.service = text;
    } else if (std::strcmp(name, "--log-dir") == 0) {
      options.logDir = text;
    } else if (std::strcmp(name, "--pid-file") == 0) {
      options.pidFile = text;
    } else if (!isNumber) {
      return usage();
    } else if (std::strcmp(name, "--registry-pid") == 0 && value > 0 && value <= INT_MAX) {
      options.registry = static_cast<pid_t>(value);
    } else if (std::strcmp(name, "--seconds") == 0 && value > 0 && value <= 86400) {
      options.seconds = static_cast<int>(value);
    } else if (std::strcmp(name, "--kill-every-ms") == 0 && value <= 3600000) {
      options.killEveryMs = static_cast<int>(value);
    } else if (std::strcmp(name, "--callers") == 0 && value > 0 && value <= 4096) {
      options.callers = static_cast<int>(value);
    } else if (std::strcmp(name, "--processes") == 0 && value > 0 && value <= 256) {
      options.processes = static_cast<int>(value);
    } else {
      return usage();
    }
  }
  if (options.service.empty() || options.registry == 0 ||
      options.callers % options.processes != 0) {
    return usage();
  }
  return soak::runSupervisor(options);
}
