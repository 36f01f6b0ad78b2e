// How many file descriptors this process has open, for tests that check a
// call leaves none behind.
#pragma once

#include <dirent.h>

#include <cstddef>

inline size_t openFdCount() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}
