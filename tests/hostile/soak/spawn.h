// Child processes of the soak's supervisor, started with posix_spawn (the supervisor is a binder
// process; a child never runs its code without exec). Not thread-safe.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace soak {

struct Spawned {
  pid_t pid = -1;
  int toChild = -1;    // the child's stdin, when piped
  int fromChild = -1;  // the child's stdout, when piped
};

// Starts `argv` with stderr (and stdout, unless piped) appended to `log`; with `pipes`, the
// child's stdin and stdout are pipes to the caller. Null with the reason in `error`.
std::optional<Spawned> spawn(const std::vector<std::string>& argv, const std::string& log,
                             bool pipes, std::string* error);

// The child's wait status once it has exited, or nullopt after `timeoutMs`.
std::optional<int> waitExit(pid_t pid, int timeoutMs);

// "exit 0", "signal 9".
std::string describeExit(int status);

// Reads one line (without its newline) from `fd` within `timeoutMs`; nullopt at end of file or
// on timeout.
std::optional<std::string> readLine(int fd, int timeoutMs);

}  // namespace soak
