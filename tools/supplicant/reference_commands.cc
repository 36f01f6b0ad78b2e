/*
 * Answers the reference supplicant's text commands. answerTextCommand picks the answer by exact
 * name and returns it with a kind, leaving each way in to decide what failure or an unknown name
 * means. runShellCommand is the shell's way in: it builds the command and argument from the words,
 * asks answerTextCommand, then turns the kind into output and a return code.
 */
#include "reference_commands.h"

#include <android/binder_ibinder.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "reference_answers.h"

namespace mesk_tools {

namespace {

// A command without an argument has an empty string here, not null, since textCommandHelp reads
// its first character.
struct TextCommand {
  const char* name;
  const char* argument;
  const char* help;
};

// This table feeds only the help text. answerTextCommand compares names itself, so a new command
// needs an entry here and a branch there.
constexpr TextCommand kTextCommands[] = {
    {kHelpCommand, "", "this list"},
    {kStateCommand, "", "the peer-to-peer policy and which callbacks are registered"},
    {kEventCommand, "[ARG]", "one event derived from ARG to every registered callback"},
    {kEventPowerCommand, "[ARG]", "only onPowerValueDetected, to the station callback"},
    {kEventCommonCommand, "[ARG]", "only onCommonEvents, to the common callback"},
    {kEventP2pCommand, "[ARG]", "only onP2pStateChanged, to the peer-to-peer callback"},
    {kCallerCommand, "", "the calling uid and pid, as the service sees them"},
    {kCallbackInfoCommand, "", "each registered callback's interface version and hash"},
    {kFailCommand, "[N]",
     "fails with the service-specific error N (default 1); as a shell command, returns N"},
};

TextAnswer text(std::string answer) {
  TextAnswer result;
  result.text = std::move(answer);
  return result;
}

// The cast to unsigned char is required: toupper is undefined for negative values other than EOF.
std::string upperCase(std::string word) {
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word;
}

// write may accept only part of the text, so the loop resumes after the bytes already taken; a
// signal that interrupts it causes a retry.
void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the reader went away; nothing more to tell it
    done += static_cast<size_t>(written);
  }
}

}  // namespace

TextAnswer answerTextCommand(ReferenceSupplicant& supplicant, const std::string& command,
                             const std::string& argument) {
  if (command == kFailCommand) {
    TextAnswer answer;
    answer.kind = TextAnswer::Kind::kFail;
    answer.code = failureCode(argument);
    answer.text = "FAIL requested";
    return answer;
  }
  if (command == kHelpCommand) return text(textCommandHelp());
  if (command == kStateCommand) return text(supplicant.state());
  if (command == kEventCommand) return text(supplicant.sendEvents(argument));
  if (command == kEventPowerCommand) {
    return text(supplicant.sendEvents(argument, eventOf(CallbackKind::kMesk)));
  }
  if (command == kEventCommonCommand) {
    return text(supplicant.sendEvents(argument, eventOf(CallbackKind::kCommon)));
  }
  if (command == kEventP2pCommand) {
    return text(supplicant.sendEvents(argument, eventOf(CallbackKind::kP2p)));
  }
  if (command == kCallerCommand) {
    // Binder keeps the caller's identity per thread, so this must run on the thread serving the
    // transaction.
    return text("uid=" + std::to_string(AIBinder_getCallingUid()) +
                " pid=" + std::to_string(AIBinder_getCallingPid()));
  }
  if (command == kCallbackInfoCommand) return text(supplicant.callbackInfo());
  TextAnswer unknown;
  unknown.kind = TextAnswer::Kind::kUnknown;
  // The echo is filled in for doStringCommand; runShellCommand ignores it and prints its own
  // message.
  unknown.text = stringCommandEcho(command, argument);
  return unknown;
}

std::string textCommandHelp() {
  std::string help;
  for (const TextCommand& command : kTextCommands) {
    std::string usage = command.name;
    if (command.argument[0] != '\0') usage += std::string(" ") + command.argument;
    // Pads to column 20 but keeps at least one space: "HELP" grows from 4 to 20 characters, while
    // a 25-character usage would become 26.
    usage.resize(std::max<size_t>(usage.size() + 1, 20), ' ');
    help += usage + command.help + "\n";
  }
  return help;
}

int32_t runShellCommand(ReferenceSupplicant& supplicant, int out, int err, const char** args,
                        uint32_t count) {
  // No words, or a null first word, means HELP.
  std::string command = count > 0 && args[0] != nullptr ? upperCase(args[0]) : kHelpCommand;
  std::string argument;
  // The words "EVENT a b" give the argument "a b". A null word adds nothing, but its separating
  // space stays.
  for (uint32_t i = 1; i < count; ++i) {
    if (i > 1) argument += " ";
    if (args[i] != nullptr) argument += args[i];
  }
  TextAnswer answer = answerTextCommand(supplicant, command, argument);
  switch (answer.kind) {
    case TextAnswer::Kind::kText: {
      std::string shown = answer.text;
      // The help text already ends in a newline and gets no second one; an empty answer prints as
      // a blank line.
      if (shown.empty() || shown.back() != '\n') shown += "\n";
      writeAll(out, shown);
      return 0;
    }
    case TextAnswer::Kind::kFail:
      writeAll(err, answer.text + " (" + std::to_string(answer.code) + ")\n");
      return answer.code;
    case TextAnswer::Kind::kUnknown:
      break;
  }
  // The name appears in upper case, as it was looked up: "foo" is reported as "FOO".
  writeAll(err, "unknown command \"" + command + "\"; these are known:\n" + textCommandHelp());
  return 1;
}

}  // namespace mesk_tools
