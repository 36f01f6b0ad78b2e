// The commands of mesk-supplicant-cli (cli_args.h), run on the calling thread's binder process:
// text lines, or one JSON document a line with --json, go to `output`; each error is one line
// naming its cause. A watch waits on `end` and unregisters its callbacks whatever ends it.
#pragma once

#include "cli_args.h"
#include "exit_status.h"
#include "tool_output.h"
#include "watch_end.h"

namespace mesk_tools {

int runCliCommand(const CliRequest& request, ToolOutput& output, WatchEnd& end);

}  // namespace mesk_tools
