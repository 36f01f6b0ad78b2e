// The commands of binder-tool (tool_args.h), run on the calling thread's binder process. Lines
// (text, or one JSON document each with --json) go to `output`; dump and cmd hand the service
// the descriptors in `fds` (with --json, files whose contents go into the document instead).
#pragma once

#include "exit_status.h"
#include "tool_args.h"
#include "tool_output.h"
#include "watch_end.h"

namespace mesk_tools {

struct ToolFds {
  int in = 0;
  int out = 1;
  int err = 2;
};

int runBinderTool(const ToolRequest& request, ToolOutput& output, const ToolFds& fds,
                  WatchEnd& end);

}  // namespace mesk_tools
