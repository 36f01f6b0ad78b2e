// The reference supplicant's text commands, one table for both ways in: doStringCommand(CMD, ARG)
// and the shell-command transaction (`binder-tool cmd NAME CMD [ARG]...`). HELP lists them.
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "reference_state.h"

namespace mesk_tools {

struct TextAnswer {
  enum class Kind {
    kText,     // `text` is the answer
    kFail,     // FAIL: the service-specific error `code`
    kUnknown,  // not a command: doStringCommand echoes it, the shell refuses it
  };
  Kind kind = Kind::kText;
  std::string text;
  int32_t code = 0;
};

// The answer to `command` (upper case, as doStringCommand takes it) with `argument`, for the
// caller of the transaction being served.
TextAnswer answerTextCommand(ReferenceSupplicant& supplicant, const std::string& command,
                             const std::string& argument);

// One line per command: its name, its argument and what it does.
std::string textCommandHelp();

// The shell-command transaction: args[0] is the command (any case; none: HELP), the rest joined
// by spaces its argument. Writes the answer and a newline to `out`; FAIL writes to `err` and
// returns its code, an unknown command writes to `err` and returns 1, otherwise 0.
int32_t runShellCommand(ReferenceSupplicant& supplicant, int out, int err, const char** args,
                        uint32_t count);

}  // namespace mesk_tools
