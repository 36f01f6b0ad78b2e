// The command line of mesk-supplicant-cli: options, then one command and its arguments. Every
// word after the command is data for the call, passed on exactly as given (a word that looks
// like an option included), once it is checked to be UTF-8; only `watch` takes options of its
// own, before its data (it has none).
#pragma once

#include <string>
#include <vector>

namespace mesk_tools {

enum class CliCommand {
  kIntCommand,        // int-command CMD ARG
  kStringCommand,     // string-command CMD ARG
  kGenerationStatus,  // generation-status
  kSignalPoll,        // signal-poll ARG
  kSetP2pAllowed,     // set-p2p-allowed true|false
  kWatch,             // watch [--count N] [--seconds S]; register-callbacks, p2p-register
  kEmit,              // emit KIND [ARG]
  kPing,              // ping
  kVersion,           // version
  kHash,              // hash
  kList,              // list
  kHelp,              // help, -h, --help
};

inline constexpr int kDefaultListenSeconds = 10;
inline constexpr int kMaxListenSeconds = 24 * 60 * 60;
inline constexpr int kMaxWatchCount = 1000000;

// Which callbacks a watch registers (a mask), and which event emit asks for.
enum : unsigned {
  kWatchMesk = 1u << 0,
  kWatchCommon = 1u << 1,
  kWatchP2p = 1u << 2,
  kWatchStation = kWatchMesk | kWatchCommon,
  kWatchAll = kWatchStation | kWatchP2p,
};

struct CliRequest {
  std::string instance = "default";
  bool json = false;
  CliCommand command = CliCommand::kHelp;
  // The command's data words (CMD and ARG, or ARG), as given.
  std::vector<std::string> data;
  bool allowed = false;  // set-p2p-allowed
  // watch: what to register, and when to stop (0: no limit; without either, on SIGINT or
  // SIGTERM only). register-callbacks and p2p-register stop after their SECONDS.
  unsigned watchKinds = kWatchAll;
  int count = 0;
  int seconds = 0;
  // emit: the text command that asks the service for the event.
  std::string emitCommand;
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
