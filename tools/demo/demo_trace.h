// The demo's trace: every process of the run writes its transactions into a directory of its
// own (BINDER_TRACE_FILE=DIR/trace.%p.json, set before the first binder call and before the
// demo forks), and afterwards the files become one trace-event file with the three processes
// named, and a sequence diagram. Used by the demo's main thread.
#pragma once

#include <string>

#include "demo_processes.h"

namespace mesk_demo {

class DemoTrace {
 public:
  DemoTrace() = default;
  DemoTrace(const DemoTrace&) = delete;
  DemoTrace& operator=(const DemoTrace&) = delete;
  // Removes the directory and what the processes wrote into it.
  ~DemoTrace();

  bool start(std::string* error);

  // Writes the merged trace to `traceFile` and the diagram to `sequenceFile` (each skipped when
  // empty).
  bool finish(const DemoPids& pids, const std::string& traceFile, const std::string& sequenceFile,
              std::string* error);

 private:
  std::string mDirectory;
};

}  // namespace mesk_demo
