// mesk-supplicant-cli: calls the supplicant's services from the command line, one method per
// command (see usageText in cli_args.cc).
#include <string>
#include <vector>

#include "cli_args.h"
#include "cli_commands.h"
#include "service_manager_access.h"
#include "tool_output.h"
#include "watch_end.h"

int main(int argc, char** argv) {
  mesk_tools::StdioOutput output("mesk-supplicant-cli");
  std::vector<std::string> words(argv + 1, argv + argc);
  mesk_tools::CliParse parse = mesk_tools::parseCommandLine(words);
  if (!parse.ok) {
    output.err(parse.error + "; try --help");
    return mesk_tools::kExitUsage;
  }
  mesk_tools::quietPlatformDiagnostics();
  // Lives until exit: the signal thread may still hold it.
  static mesk_tools::WatchEnd end;
  if (parse.request.command == mesk_tools::CliCommand::kWatch) mesk_tools::stopOnSignals(&end);
  return mesk_tools::runCliCommand(parse.request, output, end);
}
