// The command line of binder-tool: options, one command, its words. Every word a person types
// is data: checked whole (type words, numbers and their ranges, codes, UTF-8) before anything is
// sent, and refused with one line naming the word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "typed_arguments.h"
#include "value_types.h"

namespace mesk_tools {

enum class ToolCommand { kHelp, kList, kCheck, kPing, kCall, kDump, kShellCommand, kWatch };

struct ToolRequest {
  std::string device;  // -d DEVICE; empty: $BINDER_DEVICE, else /dev/binder
  bool json = false;
  ToolCommand command = ToolCommand::kHelp;
  std::string name;  // the service
  // call: CODE as typed, and either its number or a method name to resolve.
  std::string codeWord;
  uint32_t code = 0;
  std::string method;
  std::vector<TypedArgument> arguments;
  bool decodeReply = false;
  std::vector<TypeWord> replyTypes;
  bool oneway = false;
  // dump, cmd: the arguments, as given.
  std::vector<std::string> words;
};

struct ToolParse {
  bool ok = false;
  std::string error;  // one line
  ToolRequest request;
};

// `words` is the command line without the program's name.
ToolParse parseToolCommandLine(const std::vector<std::string>& words);

std::string toolUsageText();

}  // namespace mesk_tools
