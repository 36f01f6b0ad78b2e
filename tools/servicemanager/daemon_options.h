// binder-servicemanager's command line. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace servicemanager {

struct DaemonOptions {
  std::string manifestPath;     // empty: no manifest
  uint32_t maxNamesPerUid = 0;  // 0: the registry's default
  bool help = false;
};

inline constexpr char kDaemonUsage[] =
    "usage: binder-servicemanager [--manifest FILE] [--max-names-per-uid N]\n"
    "Serves the service registry as the context manager of $BINDER_DEVICE (default /dev/binder).\n"
    "  --manifest FILE          the declared instances, one full instance name a line ('#'\n"
    "                           comments); a vendor-interface stable service whose name is not\n"
    "                           declared is then refused. Without it nothing is declared.\n"
    "  --max-names-per-uid N    the most names one uid may hold (default 1024)\n"
    "  --help                   this text\n";

// Reads argv[1..]; false, with a one-line reason in *error, on a usage error.
bool parseDaemonOptions(int argc, const char* const* argv, DaemonOptions* options,
                        std::string* error);

}  // namespace servicemanager
