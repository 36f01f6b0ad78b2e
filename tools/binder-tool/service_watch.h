// `binder-tool watch NAME`: waits for NAME by the service manager's notifications, and says when
// it is registered (with its descriptor) and when the registered binder dies, until `end` says
// stop. Lines go to `output` from binder threads; nothing is said once the watch returns.
#pragma once

#include <string>

#include "tool_output.h"
#include "watch_end.h"

namespace mesk_tools {

// 0 when the watch ran until `end` stopped it; 3 when the service manager refused it (the
// message is in `problem`).
int watchService(const std::string& name, bool json, ToolOutput& output, WatchEnd& end,
                 std::string* problem);

}  // namespace mesk_tools
