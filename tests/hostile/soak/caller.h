// A soak caller process: threads calling the reference station service as a real client does,
// through the platform and the interface library, fetching the service again through the registry
// after it died. It stops at end of file on stdin (or after `quota` calls), takes its warm
// counts when stdin gives 'w' (or at a tenth of the quota), and prints its CallerReport.
#pragma once

#include <cstdint>

namespace soak {

struct CallerOptions {
  int threads = 16;
  uint64_t quota = 0;  // calls of the whole process; 0 for no limit
};

// The process's exit code: 0 when every call answered right or failed with -32 and no thread
// hung.
int runCaller(const CallerOptions& options);

}  // namespace soak
