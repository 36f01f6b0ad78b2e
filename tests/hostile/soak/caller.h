// A soak caller process: threads calling the reference station service as a real client does,
// through the platform and the interface library, fetching the service again through the registry
// after it died. It takes its warm counts when stdin gives 'w', stops at end of file on stdin and
// prints its CallerReport.
#pragma once

#include <cstdint>

namespace soak {

struct CallerOptions {
  int threads = 16;
};

// The process's exit code: 0 when every call answered right or failed with -32 and no thread
// hung.
int runCaller(const CallerOptions& options);

}  // namespace soak
