/*
 * Turns the words after the program's name into a CliRequest, or into a one-line error. The
 * options in front are read first, then the command is looked up in kCommands, and its row sets
 * how many data words may follow. That count is checked before any of them is used, here or by the
 * code that runs the command, which indexes the data without looking at its size. A failure at any
 * step replaces everything parsed so far.
 */
#include "cli_args.h"

#include <cerrno>
#include <cstdlib>

#include "reference_answers.h"
#include "terminal_text.h"

namespace mesk_tools {

namespace {

// The data limits apply to what is left once watch's own options have been removed. For emit, 1 to
// 2 means a KIND and an optional ARG.
struct CommandSyntax {
  const char* name;
  CliCommand command;
  size_t minData;
  size_t maxData;
  const char* usage;  // the data words, for error messages
};

// Three rows share kWatch, so code that treats them differently has to compare the name and not
// the command.
constexpr CommandSyntax kCommands[] = {
    {"int-command", CliCommand::kIntCommand, 2, 2, "CMD ARG"},
    {"string-command", CliCommand::kStringCommand, 2, 2, "CMD ARG"},
    {"generation-status", CliCommand::kGenerationStatus, 0, 0, ""},
    {"signal-poll", CliCommand::kSignalPoll, 1, 1, "ARG"},
    {"set-p2p-allowed", CliCommand::kSetP2pAllowed, 1, 1, "true|false"},
    {"watch", CliCommand::kWatch, 0, 0, "[--count N] [--seconds S]"},
    {"register-callbacks", CliCommand::kWatch, 0, 1, "[SECONDS]"},
    {"p2p-register", CliCommand::kWatch, 0, 1, "[SECONDS]"},
    {"emit", CliCommand::kEmit, 1, 2, "power|common|p2p|all [ARG]"},
    {"ping", CliCommand::kPing, 0, 0, ""},
    {"version", CliCommand::kVersion, 0, 0, ""},
    {"hash", CliCommand::kHash, 0, 0, ""},
    {"list", CliCommand::kList, 0, 0, ""},
    {"help", CliCommand::kHelp, 0, 0, ""},
};

struct EmitKind {
  const char* word;
  const char* command;
};

constexpr EmitKind kEmitKinds[] = {
    {"power", kEventPowerCommand},
    {"common", kEventCommonCommand},
    {"p2p", kEventP2pCommand},
    {"all", kEventCommand},
};

// Only an exact name matches, without abbreviations. The pointer leads into the constant table and
// stays valid; it is null for an unknown name.
const CommandSyntax* findCommand(const std::string& name) {
  for (const CommandSyntax& syntax : kCommands) {
    if (name == syntax.name) return &syntax;
  }
  return nullptr;
}

// Starts from a fresh CliParse, whose ok is false, so options read before the error are dropped.
CliParse failure(std::string error) {
  CliParse parse;
  parse.error = std::move(error);
  return parse;
}

// A whole decimal number from `min` to `max`, digits only.
bool parseWholeNumber(const std::string& word, long min, long max, int* number) {
  // strtol would skip leading spaces and take a sign, so the first character must already be a
  // digit. Leading zeros are fine: "007" is 7.
  if (word.empty() || word[0] < '0' || word[0] > '9') return false;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would be
  // taken for a new one.
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(word.c_str(), &end, 10);
  // For "10x" the conversion stops at the x, short of the end, and the word is refused.
  if (end != word.c_str() + word.size() || errno == ERANGE) return false;
  // The range is checked while the value is still a long, so the cast to int below cannot cut it.
  // A refused word leaves *number as it was.
  if (value < min || value > max) return false;
  *number = static_cast<int>(value);
  return true;
}

bool parseBool(const std::string& word, bool* value) {
  if (word == "true" || word == "false") {
    *value = word == "true";
    return true;
  }
  return false;
}

// The space is added only if there are data words: "signal-poll ARG", but plain "ping".
std::string usageOf(const CommandSyntax& syntax) {
  return std::string(syntax.name) + (syntax.usage[0] != '\0' ? " " : "") + syntax.usage;
}

// watch's own options: --count N, --seconds S.
bool parseWatchOptions(std::vector<std::string>* data, CliRequest* request, std::string* error) {
  // Counts the words used up as options, in any order; a repeated option overwrites the earlier
  // value.
  size_t i = 0;
  for (; i < data->size(); ++i) {
    const std::string& word = (*data)[i];
    bool count = word == "--count";
    // Any other word ends the options and stays in the data. For "watch --count 3 x" the loop
    // stops with i at 2, leaving x, which the caller then refuses because watch takes no data.
    if (!count && word != "--seconds") break;
    if (i + 1 == data->size()) {
      *error = "watch: " + word + " needs a number";
      return false;
    }
    const std::string& value = (*data)[++i];
    bool ok = count ? parseWholeNumber(value, 1, kMaxWatchCount, &request->count)
                    : parseWholeNumber(value, 1, kMaxListenSeconds, &request->seconds);
    if (!ok) {
      *error = "watch: " + word + " takes a whole number from 1 to " +
               std::to_string(count ? kMaxWatchCount : kMaxListenSeconds) + ", not " +
               quoted(value);
      return false;
    }
  }
  data->erase(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

// The words after the command name, checked against what the command takes.
CliParse parseCommandData(const CommandSyntax& syntax, CliParse parse,
                          std::vector<std::string> data) {
  // Refers into the by-value parse, so the options already read are kept and the command's fields
  // are filled in beside them.
  CliRequest& request = parse.request;
  request.command = syntax.command;
  std::string error;
  // The name is tested too because register-callbacks and p2p-register are also kWatch but take
  // plain SECONDS and no options.
  if (syntax.command == CliCommand::kWatch && std::string(syntax.name) == "watch" &&
      !parseWatchOptions(&data, &request, &error)) {
    return failure(error);
  }
  // The reads of data[0] below depend on this check.
  if (data.size() < syntax.minData || data.size() > syntax.maxData) {
    return failure("wrong number of arguments: usage: " + usageOf(syntax));
  }
  for (size_t i = 0; i < data.size(); ++i) {
    size_t bad = 0;
    if (!isUtf8(data[i], &bad)) {
      return failure(std::string(syntax.name) + ": argument " + std::to_string(i + 1) + " " +
                     quoted(data[i]) + " is not valid UTF-8 (byte " + std::to_string(bad) + ")");
    }
  }
  if (syntax.command == CliCommand::kSetP2pAllowed && !parseBool(data[0], &request.allowed)) {
    return failure("set-p2p-allowed takes true or false, not " + quoted(data[0]));
  }
  const std::string name = syntax.name;
  // These two differ from watch in what they register and in ending after 10 seconds by default,
  // where watch has no time limit.
  if (name == "register-callbacks" || name == "p2p-register") {
    request.watchKinds = name == "p2p-register" ? kWatchP2p : kWatchStation;
    request.seconds = kDefaultListenSeconds;
    if (!data.empty() && !parseWholeNumber(data[0], 1, kMaxListenSeconds, &request.seconds)) {
      return failure(name + ": SECONDS must be a whole number from 1 to " +
                     std::to_string(kMaxListenSeconds) + ", not " + quoted(data[0]));
    }
  }
  if (syntax.command == CliCommand::kEmit) {
    for (const EmitKind& kind : kEmitKinds) {
      if (data[0] == kind.word) request.emitCommand = kind.command;
    }
    // No match leaves the command empty, which is how an unknown KIND is noticed; the texts in
    // kEmitKinds must therefore not be empty.
    if (request.emitCommand.empty()) {
      return failure("emit: KIND is power, common, p2p or all, not " + quoted(data[0]));
    }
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
    // The word after "--" is taken as the command even if it looks like an option: "-- --json"
    // ends as an unknown command.
    if (word == "--") {
      ++i;
      break;
    }
    // Returns at once, so later words are not checked; an error in an earlier word has already
    // been returned.
    if (word == "-h" || word == "--help") {
      parse.ok = true;
      parse.request.command = CliCommand::kHelp;
      return parse;
    }
    if (word == "--json") {
      parse.request.json = true;
      continue;
    }
    if (word == "--instance") {
      if (i + 1 == words.size()) return failure("--instance needs a NAME");
      parse.request.instance = words[++i];
    } else if (word.rfind("--instance=", 0) == 0) {
      // Cuts off the 11 characters of "--instance=". Nothing after the equals sign gives an empty
      // name, refused below.
      parse.request.instance = word.substr(std::string("--instance=").size());
    } else if (word.size() > 1 && word[0] == '-') {
      return failure("unknown option " + quoted(word));
    } else {
      break;
    }
    // Reached only after an instance was given, in either form, since --json has already gone on
    // to the next word.
    if (parse.request.instance.empty()) return failure("--instance NAME must not be empty");
    if (!isUtf8(parse.request.instance)) {
      return failure("--instance NAME " + quoted(parse.request.instance) + " is not valid UTF-8");
    }
  }
  // Also covers a line that holds only options, or ends in "--".
  if (i == words.size()) return failure("no command given");
  const CommandSyntax* syntax = findCommand(words[i]);
  if (syntax == nullptr) return failure("unknown command " + quoted(words[i]));
  return parseCommandData(*syntax, std::move(parse),
                          std::vector<std::string>(words.begin() + i + 1, words.end()));
}

// The commands, the default of 10 seconds and the exit statuses are written out by hand here, so
// they must be changed together with kCommands, kDefaultListenSeconds and the codes returned.
std::string usageText() {
  return "usage: mesk-supplicant-cli [--instance NAME] [--json] COMMAND [ARG]...\n"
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
         "  watch [--count N] [--seconds S]\n"
         "                             registers both station callbacks and the peer-to-peer\n"
         "                             callback, prints each event as it arrives, and\n"
         "                             unregisters after N events, S seconds, SIGINT or SIGTERM\n"
         "  register-callbacks [SECS]  watch of the station callbacks for SECS s (default 10)\n"
         "  p2p-register [SECS]        watch of the peer-to-peer callback for SECS s\n"
         "  emit KIND [ARG]            asks the reference service to send one event: power,\n"
         "                             common, p2p, or all three\n"
         "  ping                       the ping transaction to both services, with its time\n"
         "  version                    getInterfaceVersion() of both services\n"
         "  hash                       getInterfaceHash() of both services\n"
         "  list                       the names registered with the service manager\n"
         "  help                       this text\n"
         "\n"
         "--json prints one JSON document a line instead of text; events too.\n"
         "BINDER_LOG=error|warn|info adds the platform's own diagnostics (default off here).\n"
         "\n"
         "exit status: 0 success, 1 the call failed, 2 usage error, 3 service not registered or\n"
         "unreachable\n";
}

}  // namespace mesk_tools
