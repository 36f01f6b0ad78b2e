/*
 * Turns the command line into a checked ToolRequest without contacting a service.
 * parseToolCommandLine reads options up to the first word that is not one, looks the command up in
 * kCommands, takes NAME when the table asks for it, and then lets the command decide what the
 * remaining words mean. For call, parseCall sorts them into code, reply types and typed arguments.
 * Helpers report through a bool and an error string, which failure() wraps into a ToolParse whose
 * ok stays false.
 */
#include "tool_args.h"

#include "package_methods.h"
#include "terminal_text.h"

namespace mesk_tools {

namespace {

// takesName makes the parser demand and remove NAME before the command's own words are looked at.
// A command that accepts further words also needs a case in the switch of parseToolCommandLine.
struct CommandSyntax {
  const char* name;
  ToolCommand command;
  bool takesName;
};

constexpr CommandSyntax kCommands[] = {
    {"list", ToolCommand::kList, false},  {"check", ToolCommand::kCheck, true},
    {"ping", ToolCommand::kPing, true},   {"call", ToolCommand::kCall, true},
    {"dump", ToolCommand::kDump, true},   {"cmd", ToolCommand::kShellCommand, true},
    {"watch", ToolCommand::kWatch, true}, {"help", ToolCommand::kHelp, false},
};

// ok keeps its default of false, and the request in the result is a blank one, not the half-filled
// one the caller was building.
ToolParse failure(std::string error) {
  ToolParse parse;
  parse.error = std::move(error);
  return parse;
}

// Clearing first makes a second --reply replace the first. On failure the list may hold the words
// accepted so far.
bool parseReplyTypes(const std::string& list, std::vector<TypeWord>* types, std::string* error) {
  types->clear();
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    // With "i32,s16[]" the first pass takes 3 characters from 0 and the second takes the rest from
    // 4. After a trailing comma start equals the size, which substr answers with an empty word
    // instead of throwing.
    std::string word = list.substr(start, comma == std::string::npos ? comma : comma - start);
    TypeWord type;
    // null is an argument word that describes no reply value, so it is refused even where
    // parseTypeWord accepts it.
    if (!parseTypeWord(word, &type) || type.type == ValueType::kNullString) {
      *error = "--reply: " + quoted(word) + " is not a type word (" + replyTypeWords() + ")";
      return false;
    }
    types->push_back(type);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// call's words after its name: CODE, then arguments, with --reply TYPES and --oneway at any
// place where a type word could stand.
bool parseCall(const std::vector<std::string>& words, ToolRequest* request, std::string* error) {
  std::vector<std::string> argumentWords;
  bool haveCode = false;
  bool valueNext = false;  // the word after a type word is its value, whatever it looks like
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Tested before the options so that text can look like one: in "5 s16 --oneway null --oneway"
    // the first --oneway is the string to send and the second is the flag.
    if (valueNext) {
      argumentWords.push_back(word);
      valueNext = false;
      continue;
    }
    if (word == "--oneway") {
      request->oneway = true;
      continue;
    }
    if (word == "--reply") {
      if (i + 1 == words.size()) {
        *error = "--reply needs TYPES (a comma list of type words)";
        return false;
      }
      if (!parseReplyTypes(words[++i], &request->replyTypes, error)) return false;
      request->decodeReply = true;
      continue;
    }
    if (!haveCode) {
      request->codeWord = word;
      haveCode = true;
      continue;
    }
    argumentWords.push_back(word);
    // null is the one type word without a value. An unknown word also claims the next one, but
    // parseArguments rejects the unknown word afterwards.
    valueNext = word != "null";
  }
  if (!haveCode) {
    *error = "call needs NAME and CODE";
    return false;
  }
  // A number is tried first. For a method name code stays 0 and method is set, and Tool::call
  // finds the number once it knows the service's descriptor.
  if (!parseCode(request->codeWord, &request->code)) {
    if (!isKnownMethod(request->codeWord)) {
      *error = "CODE " + quoted(request->codeWord) +
               " is neither a number from 1 to 0xffffff nor a method of this package's interfaces";
      return false;
    }
    request->method = request->codeWord;
  }
  // Checked after the loop because the two options may come in either order.
  if (request->oneway && request->decodeReply) {
    *error = "--oneway calls get no reply: --reply makes no sense with it";
    return false;
  }
  return parseArguments(argumentWords, &request->arguments, error);
}

}  // namespace

ToolParse parseToolCommandLine(const std::vector<std::string>& words) {
  ToolParse parse;
  ToolRequest& request = parse.request;
  size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Help wins over whatever follows: ok is true while command still has its default, kHelp.
    if (word == "-h" || word == "--help") {
      parse.ok = true;
      return parse;
    }
    if (word == "--json") {
      request.json = true;
    } else if (word == "-d" || word == "--device") {
      // An empty DEVICE is refused because an empty device field means that the default is to be
      // used.
      if (i + 1 == words.size() || words[i + 1].empty()) return failure(word + " needs a DEVICE");
      request.device = words[++i];
    } else if (word == "--") {
      ++i;
      break;
    } else if (word.size() > 1 && word[0] == '-') {
      // A lone "-" has size 1, so it does not get here and is looked up as a command instead.
      return failure("unknown option " + quoted(word));
    } else {
      break;
    }
  }
  if (i == words.size()) return failure("no command given");
  const CommandSyntax* syntax = nullptr;
  for (const CommandSyntax& candidate : kCommands) {
    if (words[i] == candidate.name) syntax = &candidate;
  }
  if (syntax == nullptr) return failure("unknown command " + quoted(words[i]));
  request.command = syntax->command;
  std::vector<std::string> rest(words.begin() + i + 1, words.end());
  if (syntax->takesName) {
    if (rest.empty()) return failure(std::string(syntax->name) + " needs the NAME of a service");
    request.name = rest.front();
    rest.erase(rest.begin());
    if (request.name.empty() || !isUtf8(request.name)) {
      return failure("NAME " + quoted(request.name) +
                     " is not a service name (empty or not UTF-8)");
    }
  }
  std::string error;
  switch (request.command) {
    case ToolCommand::kCall:
      if (!parseCall(rest, &request, &error)) return failure(error);
      break;
    case ToolCommand::kDump:
    case ToolCommand::kShellCommand:
      for (size_t k = 0; k < rest.size(); ++k) {
        size_t bad = 0;
        if (!isUtf8(rest[k], &bad)) {
          return failure("argument " + std::to_string(k + 1) + " " + quoted(rest[k]) +
                         " is not valid UTF-8 (byte " + std::to_string(bad) + ")");
        }
      }
      request.words = std::move(rest);
      break;
    default:
      // NAME is already gone from rest, so "check foo bar" fails on bar.
      if (!rest.empty()) {
        return failure(std::string(syntax->name) + " takes no more words, not " +
                       quoted(rest.front()));
      }
  }
  parse.ok = true;
  return parse;
}

// Keep this in step with kCommands, the type words and the exit codes, since nothing derives it
// from them.
std::string toolUsageText() {
  return "usage: binder-tool [-d DEVICE] [--json] COMMAND ...\n"
         "\n"
         "Talks to any binder service through the service manager of DEVICE ($BINDER_DEVICE,\n"
         "else /dev/binder).\n"
         "\n"
         "commands:\n"
         "  list                      every registered name with its interface descriptor;\n"
         "                            dead services and ones silent for a second are marked\n"
         "  check NAME                whether NAME is registered (no wait): exit 0, else 3\n"
         "  ping NAME                 the ping transaction, with its round trip\n"
         "  call NAME CODE [ARG]... [--reply TYPES] [--oneway]\n"
         "                            one transaction: NAME's interface token, then the ARGs\n"
         "                            in order. CODE is a number (decimal or 0x hex, 1 to\n"
         "                            0xffffff), a method of this package's interfaces\n"
         "                            (doStringCommand), getInterfaceVersion or getInterfaceHash.\n"
         "                            ARG: i32 N, i64 N, f N, d N, bool true|false, s16 TEXT,\n"
         "                            null (a null string). --reply TYPES (comma list of i32,\n"
         "                            i64, f, d, bool, s16, binder, or TYPE[] for an array)\n"
         "                            decodes the reply after its status header; without it the\n"
         "                            reply is shown as hex words. --oneway sends a one-way call.\n"
         "  dump NAME [ARG]...        the dump transaction, the service writing to standard "
         "output\n"
         "  cmd NAME [ARG]...         the shell-command transaction with this tool's standard\n"
         "                            input, output and error; the exit status is its result\n"
         "  watch NAME                waits for NAME to be registered, says when it appears and\n"
         "                            when it dies, until interrupted\n"
         "  help                      this text\n"
         "\n"
         "--json prints one JSON document a line: a call gives {\"name\", \"code\", \"status\":\n"
         "{\"exception\", \"errorCode\", \"message\"}, \"reply\": [values]} (\"replyWords\" "
         "without\n"
         "--reply), a failed transaction {\"name\", \"code\", \"transactionError\"}; list gives "
         "an\n"
         "array of {\"name\", \"descriptor\", \"state\"}.\n"
         "BINDER_LOG=error|warn|info adds the platform's own diagnostics (default off here).\n"
         "\n"
         "exit status: 0 success; 1 the call failed (a status that is not ok, a transport\n"
         "error, or a reply without the values --reply names); 2 usage error; 3 service not\n"
         "registered or unreachable. cmd exits with the command's result when it is 0 to 255.\n";
}

}  // namespace mesk_tools
