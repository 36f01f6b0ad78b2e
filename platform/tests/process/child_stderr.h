// Runs one test of this very test program in a child process, with extra
// environment, and gives back what the child wrote to standard error: for the
// switches the platform reads once per process (BINDER_LOG, BINDER_TRACE).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace platform_test {

// `environment` is what env(1) takes before the command (NAME=VALUE, -u NAME).
inline std::string childStderr(const std::string& environment, const std::string& filter) {
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) return "";
  std::string command =
      "env " + environment + " " + self + " --gtest_filter=" + filter + " 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  pclose(pipe);
  return output;
}

}  // namespace platform_test
