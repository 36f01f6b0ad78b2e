// binder-trace-merge: the trace files of several processes (BINDER_TRACE_FILE) as one, with a
// flow from each call to its handling, and a sequence diagram of the calls if asked.
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "sequence_diagram.h"
#include "terminal_text.h"
#include "trace_merge.h"

namespace {

constexpr char kProgram[] = "binder-trace-merge";

void usage() {
  std::printf(
      "usage: binder-trace-merge [--name PID=NAME]... [--sequence OUT.svg] [--title TEXT]\n"
      "                          -o OUT.json IN.json...\n"
      "Merges trace files written with BINDER_TRACE_FILE (one per process) into one Chrome\n"
      "trace-event file (open it in the Perfetto UI or chrome://tracing), with a flow event\n"
      "from each call to its handling in the other process. --name names a binder process,\n"
      "--sequence also draws the calls as a sequence diagram.\n");
}

// Gives exit code 2 for a wrong command line; main returns 1 when reading or writing fails.
int usageError(const std::string& why) {
  std::fprintf(stderr, "%s: %s; try --help\n", kProgram, why.c_str());
  return 2;
}

// Splits at the first '=', so "303=client" gives 303 and "client", and "303=a=b" gives the name
// "a=b". The outputs may already be set when the name is refused as not UTF-8, so use them only on
// true.
bool parsePidName(const std::string& word, pid_t* pid, std::string* name) {
  size_t equals = word.find('=');
  // Refuses a word without '=', with nothing before it, or with nothing after it.
  if (equals == std::string::npos || equals == 0 || equals + 1 == word.size()) return false;
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would be taken for a new
  // one.
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(word.c_str(), &end, 10);
  // The number must end exactly at the '=': "30x=client" stops at the x and is refused. The upper
  // bound keeps the cast to pid_t from changing the value.
  if (end != word.c_str() + equals || errno == ERANGE || value <= 0 || value > 0x3fffffff) {
    return false;
  }
  *pid = static_cast<pid_t>(value);
  *name = word.substr(equals + 1);
  return mesk_tools::isUtf8(*name);
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write that fails late is seen by the check below. A failed
  // open leaves the stream in the same failed state, so one check covers both.
  out.close();
  if (!out) std::fprintf(stderr, "%s: cannot write %s\n", kProgram, path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<pid_t, std::string> names;
  // Kept beside the map because the diagram needs the order of the --name options, left to right,
  // while the map sorts by pid.
  std::vector<mesk_tools::Lifeline> lifelines;
  std::string output;
  std::string sequence;
  std::string title = "binder calls";
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // An option that is the last word fails its own branch for want of a value and ends in the
    // unknown-option error.
    bool hasValue = i + 1 < argc;
    if (word == "-h" || word == "--help") {
      usage();
      return 0;
    } else if (word == "--name" && hasValue) {
      pid_t pid = 0;
      std::string name;
      if (!parsePidName(argv[++i], &pid, &name)) {
        return usageError("--name takes PID=NAME, not " + mesk_tools::quoted(argv[i]));
      }
      names[pid] = name;
      lifelines.push_back({pid, name});
    } else if (word == "-o" && hasValue) {
      output = argv[++i];
    } else if (word == "--sequence" && hasValue) {
      sequence = argv[++i];
    } else if (word == "--title" && hasValue) {
      title = argv[++i];
    } else if (word.size() > 1 && word[0] == '-') {
      // A lone "-" has only one character, so it is not caught here and counts as an input name.
      return usageError("unknown option, or one without its value: " + mesk_tools::quoted(word));
    } else {
      inputs.push_back(word);
    }
  }
  if (output.empty()) return usageError("-o OUT.json is missing");
  if (inputs.empty()) return usageError("no trace files to merge");

  // All inputs are read before anything is written, so an unreadable one leaves the output files
  // untouched.
  std::vector<std::vector<mesk_tools::Json>> files;
  for (const std::string& input : inputs) {
    std::vector<mesk_tools::Json> events;
    std::string error;
    if (!mesk_tools::readTraceFile(input, &events, &error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      return 1;
    }
    files.push_back(std::move(events));
  }
  mesk_tools::Json merged = mesk_tools::mergeTraces(files, names);
  if (!writeFile(output, merged.dump() + "\n")) return 1;
  // Draws from the merged events, not the raw files, so calls are matched across processes. The
  // JSON is already written by then and stays if the diagram fails.
  if (!sequence.empty() &&
      !writeFile(sequence, mesk_tools::sequenceDiagramSvg(merged.get("traceEvents").items(),
                                                          lifelines, title))) {
    return 1;
  }
  return 0;
}
