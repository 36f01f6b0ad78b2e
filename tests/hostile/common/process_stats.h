// What /proc tells about a process that the attacks must leave unchanged: whether it still runs,
// how many descriptors it holds and its resident memory. Plain reads of /proc; thread-safe.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace hostile {

// False for a process that is gone or a zombie.
bool isRunning(pid_t pid);
// The entries of /proc/PID/fd; 0 when it cannot be read.
size_t fdCount(pid_t pid);
// VmRSS of /proc/PID/status in KiB; 0 when it cannot be read.
size_t residentKib(pid_t pid);

}  // namespace hostile
