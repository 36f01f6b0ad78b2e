// A process forked before the suite touches binder, which forks the suite's child processes on
// request. The platform opens the kernel driver lazily, once per OS process, so a child forked
// from a process that already uses binder would share its connection; children forked from the
// zygote open their own.
//
// Thread-safe. The zygote ends when the suite's process does, and its children with it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace mesk_e2e {

// What a child runs: a role name and its arguments; the result is the child's exit code.
using ChildMain = std::function<int(const std::string& role, const std::vector<std::string>& args)>;

class Zygote {
 public:
  // Forks the zygote. Call it while the process is single-threaded and before it uses binder.
  static bool start(ChildMain childMain, std::string* error);
  // The started zygote, or null.
  static Zygote* get();

  // A new child running the role; its pid, or -1.
  pid_t spawn(const std::string& role, const std::vector<std::string>& args);
  // Waits until the child ends; its wait status (as waitpid gives it), or -1.
  int wait(pid_t child);

 private:
  explicit Zygote(int socket) : mSocket(socket) {}
  bool request(const std::vector<std::string>& words, std::string* answer);

  int mSocket;
};

}  // namespace mesk_e2e
