// binder-tool: any binder service from the command line (see toolUsageText in tool_args.cc).
#include <string>
#include <vector>

#include "service_manager_access.h"
#include "tool_args.h"
#include "tool_commands.h"
#include "tool_output.h"
#include "watch_end.h"

int main(int argc, char** argv) {
  mesk_tools::StdioOutput output("binder-tool");
  std::vector<std::string> words(argv + 1, argv + argc);
  mesk_tools::ToolParse parse = mesk_tools::parseToolCommandLine(words);
  if (!parse.ok) {
    output.err(parse.error + "; try --help");
    return mesk_tools::kExitUsage;
  }
  if (!parse.request.device.empty()) mesk_tools::useBinderDevice(parse.request.device);
  mesk_tools::quietPlatformDiagnostics();
  // Lives until exit: the signal thread may still hold it.
  static mesk_tools::WatchEnd end;
  if (parse.request.command == mesk_tools::ToolCommand::kWatch) mesk_tools::stopOnSignals(&end);
  return mesk_tools::runBinderTool(parse.request, output, mesk_tools::ToolFds{}, end);
}
