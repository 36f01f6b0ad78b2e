// The exit statuses every tool of ours shares (and documents in its --help).
#pragma once

namespace mesk_tools {

enum ExitStatus : int {
  kExitOk = 0,
  kExitCallFailed = 1,   // a status that is not ok, or a transport error
  kExitUsage = 2,        // the command line; nothing was sent
  kExitUnreachable = 3,  // no driver, no service manager, or the service is not registered
};

}  // namespace mesk_tools
