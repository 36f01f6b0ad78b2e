/*
 * Collects the trace files of one demo run in a temporary directory and turns them into the
 * outputs the user asked for. start makes the directory and points BINDER_TRACE_FILE into it, so
 * it must come before the processes run; finish reads the files back once they are done, merges
 * them, and writes the merged trace, the sequence diagram or both. The destructor deletes the
 * directory with its trace files.
 */
#include "demo_trace.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "sequence_diagram.h"
#include "trace_merge.h"

namespace mesk_demo {

namespace {

std::vector<std::string> filesIn(const std::string& directory) {
  std::vector<std::string> files;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return files;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // A prefix test: "trace.202.json" passes, while the "." and ".." entries do not.
    if (name.rfind("trace.", 0) == 0) files.push_back(directory + "/" + name);
  }
  closedir(dir);
  return files;
}

bool writeFile(const std::string& path, const std::string& text, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the state is tested, so a write that fails only at the final flush, as on a full
  // disk, is reported too.
  out.close();
  if (!out) *error = "cannot write " + path;
  return static_cast<bool>(out);
}

}  // namespace

DemoTrace::~DemoTrace() {
  if (mDirectory.empty()) return;
  // rmdir removes only an empty directory, so the files go first.
  for (const std::string& file : filesIn(mDirectory)) std::remove(file.c_str());
  rmdir(mDirectory.c_str());
}

bool DemoTrace::start(std::string* error) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/mesk-demo-trace.XXXXXX";
  // mkdtemp replaces the X's in place and needs a writable, null-terminated buffer; pattern stays
  // intact for the error message.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    *error = "cannot make a directory for the trace (" + pattern + "): " + std::strerror(errno);
    return false;
  }
  mDirectory = name.data();
  // The "trace." prefix must match the one filesIn looks for. The final 1 overrides a value the
  // user had already set.
  setenv("BINDER_TRACE_FILE", (mDirectory + "/trace.%p.json").c_str(), 1);
  return true;
}

bool DemoTrace::finish(const DemoPids& pids, const std::string& traceFile,
                       const std::string& sequenceFile, std::string* error) {
  std::vector<std::vector<mesk_tools::Json>> traces;
  for (const std::string& file : filesIn(mDirectory)) {
    std::vector<mesk_tools::Json> events;
    if (!mesk_tools::readTraceFile(file, &events, error)) return false;
    traces.push_back(std::move(events));
  }
  if (traces.empty()) {
    *error = "no process wrote a trace";
    return false;
  }
  const std::vector<mesk_tools::Lifeline> lifelines = {
      {pids.client, "client"},
      {pids.supplicant, "supplicant"},
      {pids.manager, "service manager"},
  };
  std::map<pid_t, std::string> names;
  for (const mesk_tools::Lifeline& lifeline : lifelines) names[lifeline.pid] = lifeline.name;
  mesk_tools::Json merged = mesk_tools::mergeTraces(traces, names);
  // The merge is needed even without a trace file, because the diagram is drawn from the merged
  // events.
  if (!traceFile.empty() && !writeFile(traceFile, merged.dump() + "\n", error)) return false;
  if (sequenceFile.empty()) return true;
  std::string svg = mesk_tools::sequenceDiagramSvg(
      merged.get("traceEvents").items(), lifelines,
      "mesk-demo: every call between the client, the supplicant and the service manager");
  return writeFile(sequenceFile, svg, error);
}

}  // namespace mesk_demo
