/*
 * Reads /proc afresh on each call and keeps no state, so two results can be compared to see what a
 * process gained between them.
 */
#include "process_stats.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace hostile {

namespace {

std::string procPath(pid_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

}  // namespace

bool isRunning(pid_t pid) {
  FILE* file = std::fopen(procPath(pid, "stat").c_str(), "r");
  if (file == nullptr) return false;
  // "PID (COMM) STATE ...": the command may hold spaces and parentheses, the state follows the
  // last ')'.
  char line[512];
  bool running = false;
  if (std::fgets(line, sizeof(line), file) != nullptr) {
    const char* end = std::strrchr(line, ')');
    // Z is a zombie and X a dead process; a line with no ')' counts as not running.
    running = end != nullptr && end[1] == ' ' && end[2] != 'Z' && end[2] != 'X';
  }
  std::fclose(file);
  return running;
}

size_t fdCount(pid_t pid) {
  DIR* dir = opendir(procPath(pid, "fd").c_str());
  if (dir == nullptr) return 0;
  size_t count = 0;
  while (const dirent* entry = readdir(dir)) {
    // Skips the entries . and .., which are not descriptors.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

size_t residentKib(pid_t pid) {
  FILE* file = std::fopen(procPath(pid, "status").c_str(), "r");
  if (file == nullptr) return 0;
  char line[256];
  size_t kib = 0;
  while (std::fgets(line, sizeof(line), file) != nullptr) {
    // The space in the format also matches the tab and padding before the number. Without such a
    // line the result stays 0.
    if (std::sscanf(line, "VmRSS: %zu kB", &kib) == 1) break;
  }
  std::fclose(file);
  return kib;
}

}  // namespace hostile
