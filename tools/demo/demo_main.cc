// mesk-demo: the library carrying every call of its five interfaces end to end, between a
// client and the reference supplicant in separate binder processes, with a service manager.
//
// Usage: mesk-demo [--kernel]
//   default    the three processes on the in-memory driver, inside this OS process
//   --kernel   three OS processes over the kernel driver ($BINDER_DEVICE, else /dev/binder)
// BINDER_TRACE=1 adds the platform's line per transaction on standard error.
#include <cstdio>
#include <cstring>
#include <string>

#include "demo_client.h"
#include "demo_processes.h"
#include "transcript.h"

namespace {

enum ExitCode : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

int usage(FILE* out) {
  std::fprintf(out,
               "usage: mesk-demo [--kernel]\n"
               "Runs a service manager, the reference supplicant and a client as binder\n"
               "processes and calls every method of the package between them.\n"
               "  --kernel   separate OS processes over the kernel driver ($BINDER_DEVICE,\n"
               "             else /dev/binder); without it, the in-memory driver\n"
               "BINDER_TRACE=1 prints the platform's line per transaction on stderr.\n");
  return out == stdout ? kExitOk : kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  bool kernel = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--kernel") == 0) {
      kernel = true;
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      return usage(stdout);
    } else {
      std::fprintf(stderr, "mesk-demo: unknown argument \"%s\"\n", argv[i]);
      return usage(stderr);
    }
  }
  if (kernel && !mesk_demo::kernelDriverExists()) {
    std::fprintf(stderr,
                 "mesk-demo: --kernel needs the binder driver at %s (set BINDER_DEVICE to use "
                 "another device); without --kernel the demo runs on the in-memory driver\n",
                 mesk_demo::kernelDevicePath().c_str());
    return kExitUsage;
  }

  mesk_demo::Transcript transcript;
  auto client = [&transcript](const mesk_demo::ClientIdentity& self) {
    mesk_demo::runDemoClient(self, transcript);
  };
  std::string error;
  bool ran = kernel ? mesk_demo::runOnKernelDriver(transcript, client, &error)
                    : mesk_demo::runOnMemoryDriver(transcript, client, &error);
  if (!ran) {
    std::fprintf(stderr, "mesk-demo: %s\n", error.c_str());
    std::printf("demo: setup failed after %d calls\n", transcript.calls());
    return kExitFailed;
  }
  std::printf("\n%s\n", transcript.summary().c_str());
  return transcript.allOk() && transcript.calls() > 0 ? kExitOk : kExitFailed;
}
