#include "cli_args.h"

#include <cerrno>
#include <cstdlib>

namespace mesk_tools {

namespace {

struct CommandSyntax {
  const char* name;
  CliCommand command;
  size_t minData;
  size_t maxData;
  const char* usage;  // the data words, for error messages
};

constexpr CommandSyntax kCommands[] = {
    {"int-command", CliCommand::kIntCommand, 2, 2, "CMD ARG"},
    {"string-command", CliCommand::kStringCommand, 2, 2, "CMD ARG"},
    {"generation-status", CliCommand::kGenerationStatus, 0, 0, ""},
    {"signal-poll", CliCommand::kSignalPoll, 1, 1, "ARG"},
    {"set-p2p-allowed", CliCommand::kSetP2pAllowed, 1, 1, "true|false"},
    {"register-callbacks", CliCommand::kRegisterCallbacks, 0, 1, "[SECONDS]"},
    {"p2p-register", CliCommand::kP2pRegister, 0, 1, "[SECONDS]"},
    {"version", CliCommand::kVersion, 0, 0, ""},
    {"hash", CliCommand::kHash, 0, 0, ""},
    {"list", CliCommand::kList, 0, 0, ""},
    {"help", CliCommand::kHelp, 0, 0, ""},
};

const CommandSyntax* findCommand(const std::string& name) {
  for (const CommandSyntax& syntax : kCommands) {
    if (name == syntax.name) return &syntax;
  }
  return nullptr;
}

CliParse failure(std::string error) {
  CliParse parse;
  parse.error = std::move(error);
  return parse;
}

bool parseSeconds(const std::string& word, int* seconds) {
  if (word.empty() || word[0] < '0' || word[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(word.c_str(), &end, 10);
  if (end != word.c_str() + word.size() || errno == ERANGE) return false;
  if (value < 1 || value > kMaxListenSeconds) return false;
  *seconds = static_cast<int>(value);
  return true;
}

bool parseBool(const std::string& word, bool* value) {
  if (word == "true") {
    *value = true;
    return true;
  }
  if (word == "false") {
    *value = false;
    return true;
  }
  return false;
}

// The words after the command name, checked against what the command takes.
CliParse parseCommandData(const CommandSyntax& syntax, CliParse parse,
                          std::vector<std::string> data) {
  if (data.size() < syntax.minData || data.size() > syntax.maxData) {
    std::string usage =
        std::string(syntax.name) + (syntax.usage[0] != '\0' ? " " : "") + syntax.usage;
    return failure("wrong number of arguments: usage: " + usage);
  }
  CliRequest& request = parse.request;
  request.command = syntax.command;
  if (syntax.command == CliCommand::kSetP2pAllowed && !parseBool(data[0], &request.allowed)) {
    return failure("set-p2p-allowed takes true or false, not \"" + data[0] + "\"");
  }
  bool listens = syntax.command == CliCommand::kRegisterCallbacks ||
                 syntax.command == CliCommand::kP2pRegister;
  if (listens && !data.empty() && !parseSeconds(data[0], &request.seconds)) {
    return failure(std::string(syntax.name) + ": SECONDS must be a whole number from 1 to " +
                   std::to_string(kMaxListenSeconds) + ", not \"" + data[0] + "\"");
  }
  request.data = std::move(data);
  parse.ok = true;
  return parse;
}

}  // namespace

CliParse parseCommandLine(const std::vector<std::string>& words) {
  CliParse parse;
  size_t i = 0;
  // Options come before the command only; "--" ends them.
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "-h" || word == "--help") {
      parse.ok = true;
      parse.request.command = CliCommand::kHelp;
      return parse;
    }
    if (word == "--instance") {
      if (i + 1 == words.size()) return failure("--instance needs a NAME");
      parse.request.instance = words[++i];
    } else if (word.rfind("--instance=", 0) == 0) {
      parse.request.instance = word.substr(std::string("--instance=").size());
    } else if (word.size() > 1 && word[0] == '-') {
      return failure("unknown option \"" + word + "\"");
    } else {
      break;
    }
    if (parse.request.instance.empty()) return failure("--instance NAME must not be empty");
  }
  if (i == words.size()) return failure("no command given");
  const CommandSyntax* syntax = findCommand(words[i]);
  if (syntax == nullptr) return failure("unknown command \"" + words[i] + "\"");
  return parseCommandData(*syntax, std::move(parse),
                          std::vector<std::string>(words.begin() + i + 1, words.end()));
}

std::string usageText() {
  return "usage: mesk-supplicant-cli [--instance NAME] COMMAND [ARG]...\n"
         "\n"
         "Calls the supplicant's station and peer-to-peer services, published as\n"
         "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicant{Sta,P2p}Iface/NAME\n"
         "(NAME defaults to \"default\"), over the binder driver ($BINDER_DEVICE, else\n"
         "/dev/binder). Arguments are passed to the service exactly as given.\n"
         "\n"
         "commands:\n"
         "  int-command CMD ARG        doIntCommand(CMD, ARG), prints the int32\n"
         "  string-command CMD ARG     doStringCommand(CMD, ARG), prints the string\n"
         "  generation-status          getWifiGenerationStatus()\n"
         "  signal-poll ARG            getMeskSignalPollResults(ARG), one record a line\n"
         "  set-p2p-allowed true|false setP2pAllowedWhenInfraStaDisabled (one-way)\n"
         "  register-callbacks [SECS]  registers both station callbacks, prints their events\n"
         "                             for SECS seconds (default 10), then unregisters\n"
         "  p2p-register [SECS]        the same for the peer-to-peer callback\n"
         "  version                    getInterfaceVersion() of both services\n"
         "  hash                       getInterfaceHash() of both services\n"
         "  list                       the names registered with the service manager\n"
         "  help                       this text\n"
         "\n"
         "exit status: 0 success, 1 the call failed, 2 usage error, 3 service not reachable\n";
}

}  // namespace mesk_tools
