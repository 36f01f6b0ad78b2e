// The command line of mesk-supplicant-cli: options, then one command and its arguments. Every
// word after the command is data for the call, passed on exactly as given (a word that looks
// like an option included).
#pragma once

#include <string>
#include <vector>

namespace mesk_tools {

enum class CliCommand {
  kIntCommand,         // int-command CMD ARG
  kStringCommand,      // string-command CMD ARG
  kGenerationStatus,   // generation-status
  kSignalPoll,         // signal-poll ARG
  kSetP2pAllowed,      // set-p2p-allowed true|false
  kRegisterCallbacks,  // register-callbacks [SECONDS]
  kP2pRegister,        // p2p-register [SECONDS]
  kVersion,            // version
  kHash,               // hash
  kList,               // list
  kHelp,               // help, -h, --help
};

inline constexpr int kDefaultListenSeconds = 10;
inline constexpr int kMaxListenSeconds = 24 * 60 * 60;

struct CliRequest {
  std::string instance = "default";
  CliCommand command = CliCommand::kHelp;
  // The command's data words (CMD and ARG, or ARG), as given.
  std::vector<std::string> data;
  bool allowed = false;                 // set-p2p-allowed
  int seconds = kDefaultListenSeconds;  // register-callbacks, p2p-register
};

struct CliParse {
  bool ok = false;
  std::string error;  // when not ok: what is wrong, in one line
  CliRequest request;
};

// `words` is the command line without the program's name.
CliParse parseCommandLine(const std::vector<std::string>& words);

std::string usageText();

}  // namespace mesk_tools
