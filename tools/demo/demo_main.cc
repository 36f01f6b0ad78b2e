// mesk-demo: the library carrying every call of its five interfaces end to end, between a
// client and the reference supplicant in separate binder processes, with a service manager.
//
// Usage: mesk-demo [--kernel] [--trace-file FILE] [--sequence FILE.svg]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "demo_client.h"
#include "demo_processes.h"
#include "demo_trace.h"
#include "transcript.h"

namespace {

// kExitUsage covers what is found before anything runs, a bad argument or a missing kernel driver;
// kExitFailed covers a setup, a check or a trace that went wrong afterwards.
enum ExitCode : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

void usage() {
  std::printf(
      "usage: mesk-demo [--kernel] [--trace-file FILE] [--sequence FILE.svg]\n"
      "Runs a service manager, the reference supplicant and a client as binder\n"
      "processes and calls every method of the package between them.\n"
      "  --kernel              separate OS processes over the kernel driver ($BINDER_DEVICE,\n"
      "                        else /dev/binder); without it, the in-memory driver\n"
      "  --trace-file FILE     the transactions of all three processes as one Chrome\n"
      "                        trace-event file (open it in the Perfetto UI or chrome://tracing)\n"
      "  --sequence FILE.svg   a sequence diagram of every call the demo made\n"
      "BINDER_TRACE=1 prints the platform's line per transaction on stderr.\n");
}

// Returns the exit code so that main can print the reason and leave in one return statement.
int usageError(const std::string& why) {
  std::fprintf(stderr, "mesk-demo: %s; try --help\n", why.c_str());
  return kExitUsage;
}

void introduce(bool kernel) {
  std::printf(
      "This demo runs a service manager, the reference Wi-Fi supplicant and a client as three "
      "binder processes (%s) and makes every call of the package's five interfaces between "
      "them. Each line is one call as the client or the supplicant made it, what came back, and "
      "whether that is what the reference service answers.\n",
      kernel ? "separate OS processes over the kernel driver"
             : "on the in-memory driver, inside this process");
}

}  // namespace

int main(int argc, char** argv) {
  bool kernel = false;
  std::string traceFile;
  std::string sequenceFile;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--kernel") {
      kernel = true;
    } else if (word == "-h" || word == "--help") {
      usage();
      return kExitOk;
    } else if (word == "--trace-file" || word == "--sequence") {
      // The argc test must come first, since argv[i + 1] is a null pointer after the last word. An
      // empty FILE is refused because an empty string later means that the output was not asked
      // for. The ++i consumes the name, so the loop does not parse it as an option; if an option
      // is repeated, the last FILE wins.
      if (i + 1 == argc || argv[i + 1][0] == '\0') return usageError(word + " needs a FILE");
      (word == "--trace-file" ? traceFile : sequenceFile) = argv[++i];
    } else {
      return usageError("unknown argument \"" + word + "\"");
    }
  }
  if (kernel && !mesk_demo::kernelDriverExists()) {
    // errno still holds the reason from the access call in kernelDriverExists, so it is copied
    // before the calls below can overwrite it.
    int why = errno;
    std::fprintf(stderr,
                 "mesk-demo: --kernel needs the binder driver at %s: %s (set BINDER_DEVICE to use "
                 "another device); without --kernel the demo runs on the in-memory driver\n",
                 mesk_demo::kernelDevicePath().c_str(), std::strerror(why));
    return kExitUsage;
  }

  introduce(kernel);
  mesk_demo::DemoTrace trace;
  std::string error;
  bool tracing = !traceFile.empty() || !sequenceFile.empty();
  // This has to precede the run: start sets an environment variable, and a forked child only gets
  // the environment as it stands at the fork. Without either output file, no directory is made and
  // the variable is left alone.
  if (tracing && !trace.start(&error)) {
    std::fprintf(stderr, "mesk-demo: %s\n", error.c_str());
    return kExitFailed;
  }
  mesk_demo::Transcript transcript;
  auto client = [&transcript](const mesk_demo::ClientIdentity& self) {
    mesk_demo::runDemoClient(self, transcript);
  };
  mesk_demo::DemoPids pids;
  bool ran = kernel ? mesk_demo::runOnKernelDriver(transcript, client, &pids, &error)
                    : mesk_demo::runOnMemoryDriver(transcript, client, &pids, &error);
  // The reason goes to stderr and a closing line to stdout, so a captured transcript also shows
  // that the run was cut short.
  if (!ran) {
    std::fprintf(stderr, "mesk-demo: %s\n", error.c_str());
    std::printf("demo: setup failed after %d calls\n", transcript.calls());
    return kExitFailed;
  }
  std::printf("\n%s\n", transcript.summary().c_str());
  if (tracing) {
    // By now the run function has returned, and with the kernel driver its two forked children
    // have been stopped and reaped. The pids it filled in tell finish which process each trace
    // belongs to.
    if (!trace.finish(pids, traceFile, sequenceFile, &error)) {
      std::fprintf(stderr, "mesk-demo: the trace: %s\n", error.c_str());
      return kExitFailed;
    }
    if (!traceFile.empty()) std::printf("trace of all three processes: %s\n", traceFile.c_str());
    if (!sequenceFile.empty()) std::printf("sequence diagram: %s\n", sequenceFile.c_str());
  }
  // Zero calls count as a failure, so a run that checked nothing cannot pass merely because
  // nothing went wrong.
  return transcript.allOk() && transcript.calls() > 0 ? kExitOk : kExitFailed;
}
