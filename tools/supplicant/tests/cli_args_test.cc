// The client's command line: which words are options, which are data, and what is refused.
#include "cli_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mesk_tools {
namespace {

// One command line with the request it must parse to. The cases fill the fields by position, so a
// new field goes at the end with a default, or the existing cases would shift. The defaults state
// what a request holds when no word sets the field.
struct Accepted {
  // Becomes the test's name suffix, so it must be unique among these cases and consist of letters,
  // digits or underscores.
  const char* name;
  // The words after the program name: the first is already an option or the command.
  std::vector<std::string> words;
  CliCommand command;
  // Words are kept as typed, even where they are also interpreted: "p2p-register 3" gives both the
  // data word "3" and seconds 3.
  std::vector<std::string> data;
  std::string instance = "default";
  bool allowed = false;
  // Stays 0 for a plain watch, which sets no time limit, while register-callbacks without a number
  // gets kDefaultListenSeconds.
  int seconds = 0;
  unsigned watchKinds = kWatchAll;
  // 0 stands for no --count given; the refused cases show that a typed "--count 0" is an error, so
  // the two cannot be confused.
  int count = 0;
  bool json = false;
  // The command text an emit request carries: "power" gives "EVENT_POWER" and "all" gives plain
  // "EVENT". Empty for the other commands.
  std::string emitCommand = "";
};

class AcceptedCommandLine : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedCommandLine, GivesTheRequest) {
  const Accepted& c = GetParam();
  CliParse parse = parseCommandLine(c.words);
  // Stops the case here when the parse fails, printing its error, since comparing the fields of a
  // refused request would only add noise.
  ASSERT_TRUE(parse.ok) << parse.error;
  EXPECT_EQ(parse.request.command, c.command);
  // Compares whole vectors, so the order, the number and any empty words of the data count too.
  EXPECT_EQ(parse.request.data, c.data);
  EXPECT_EQ(parse.request.instance, c.instance);
  EXPECT_EQ(parse.request.allowed, c.allowed);
  EXPECT_EQ(parse.request.seconds, c.seconds);
  EXPECT_EQ(parse.request.watchKinds, c.watchKinds);
  EXPECT_EQ(parse.request.count, c.count);
  EXPECT_EQ(parse.request.json, c.json);
  EXPECT_EQ(parse.request.emitCommand, c.emitCommand);
}

// Covers where options end. Before the command, --instance is an option; after string-command the
// same word is data. watch differs by taking --seconds and --count after its name, so "--json
// watch --seconds 5 --count 2" gives seconds 5, count 2 and json true. The longest listening time
// is tested at its edge: the word "86400" must equal kMaxListenSeconds. With "-h no-such-command"
// help wins, because it is met before the unknown word is looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedCommandLine,
    ::testing::Values(
        Accepted{"IntCommand",
                 {"int-command", "SIGNAL_POLL", "wlan0"},
                 CliCommand::kIntCommand,
                 {"SIGNAL_POLL", "wlan0"}},
        Accepted{
            "EmptyDataWords", {"string-command", "", ""}, CliCommand::kStringCommand, {"", ""}},
        // Words after the command are data even when they look like options or shell syntax.
        Accepted{"OptionLookingData",
                 {"string-command", "--instance", "-h"},
                 CliCommand::kStringCommand,
                 {"--instance", "-h"}},
        Accepted{"ShellLookingData",
                 {"signal-poll", "$(rm -rf /); `x` | > /etc/passwd"},
                 CliCommand::kSignalPoll,
                 {"$(rm -rf /); `x` | > /etc/passwd"}},
        Accepted{"InstanceOption",
                 {"--instance", "wlan1", "generation-status"},
                 CliCommand::kGenerationStatus,
                 {},
                 "wlan1"},
        Accepted{
            "InstanceWithEquals", {"--instance=p2p0", "version"}, CliCommand::kVersion, {}, "p2p0"},
        Accepted{"LastInstanceWins",
                 {"--instance", "a", "--instance", "b", "hash"},
                 CliCommand::kHash,
                 {},
                 "b"},
        // "--" lets a command name follow that would otherwise not be reached.
        Accepted{"DoubleDashEndsOptions", {"--", "list"}, CliCommand::kList, {}},
        Accepted{"AllowedTrue",
                 {"set-p2p-allowed", "true"},
                 CliCommand::kSetP2pAllowed,
                 {"true"},
                 "default",
                 true},
        Accepted{"AllowedFalse",
                 {"set-p2p-allowed", "false"},
                 CliCommand::kSetP2pAllowed,
                 {"false"},
                 "default",
                 false},
        Accepted{"ListenDefault",
                 {"register-callbacks"},
                 CliCommand::kWatch,
                 {},
                 "default",
                 false,
                 kDefaultListenSeconds,
                 kWatchStation},
        Accepted{"ListenSeconds",
                 {"p2p-register", "3"},
                 CliCommand::kWatch,
                 {"3"},
                 "default",
                 false,
                 3,
                 kWatchP2p},
        Accepted{"ListenLongest",
                 {"register-callbacks", "86400"},
                 CliCommand::kWatch,
                 {"86400"},
                 "default",
                 false,
                 kMaxListenSeconds,
                 kWatchStation},
        Accepted{"WatchUntilInterrupted", {"watch"}, CliCommand::kWatch, {}},
        Accepted{"WatchCountAndSeconds",
                 {"--json", "watch", "--seconds", "5", "--count", "2"},
                 CliCommand::kWatch,
                 {},
                 "default",
                 false,
                 5,
                 kWatchAll,
                 2,
                 true},
        Accepted{"EmitOneKind",
                 {"emit", "power", "-x"},
                 CliCommand::kEmit,
                 {"power", "-x"},
                 "default",
                 false,
                 0,
                 kWatchAll,
                 0,
                 false,
                 "EVENT_POWER"},
        Accepted{"EmitAll",
                 {"emit", "all"},
                 CliCommand::kEmit,
                 {"all"},
                 "default",
                 false,
                 0,
                 kWatchAll,
                 0,
                 false,
                 "EVENT"},
        Accepted{"Ping", {"ping"}, CliCommand::kPing, {}},
        Accepted{"Utf8Data",
                 {"string-command", "caf\xc3\xa9", "\xf0\x9f\x9a\x80"},
                 CliCommand::kStringCommand,
                 {"caf\xc3\xa9", "\xf0\x9f\x9a\x80"}},
        Accepted{"HelpOption", {"--help"}, CliCommand::kHelp, {}},
        Accepted{"HelpBeforeBadWords", {"-h", "no-such-command"}, CliCommand::kHelp, {}},
        Accepted{"HelpCommand", {"help"}, CliCommand::kHelp, {}}),
    [](const ::testing::TestParamInfo<Accepted>& info) { return info.param.name; });

// A command line that must be refused, with a fragment of the message. Only the fragment is
// compared, so the rest of the wording can change without breaking the case.
struct Refused {
  const char* name;
  std::vector<std::string> words;
  const char* errorPart;
};

class RefusedCommandLine : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedCommandLine, SaysWhy) {
  const Refused& c = GetParam();
  CliParse parse = parseCommandLine(c.words);
  EXPECT_FALSE(parse.ok);
  // find gives npos when the fragment is absent; the full message is then printed, which shows
  // what was said instead.
  EXPECT_NE(parse.error.find(c.errorPart), std::string::npos) << parse.error;
}

// Pairs with the accepted cases at the limits: 86401 is one second over the longest time taken
// there, and the twenty-digit number must be refused rather than wrap round to something in range.
// Numbers are plain digits, so "+5", "-5" and "10s" all fail. "version --instance x" is refused
// for its word count, since options are no longer read after that command. The byte position in
// the UTF-8 message counts from 0: in "caf\xe9" the letters take 0 to 2 and the bad byte is 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLine,
    ::testing::Values(
        Refused{"Nothing", {}, "no command"},
        Refused{"OnlyOptions", {"--instance", "x"}, "no command"},
        Refused{"InstanceWithoutName", {"--instance"}, "needs a NAME"},
        Refused{"EmptyInstance", {"--instance", "", "version"}, "must not be empty"},
        Refused{"EmptyInstanceWithEquals", {"--instance=", "version"}, "must not be empty"},
        Refused{"UnknownOption", {"--verbose", "version"}, "unknown option"},
        Refused{"UnknownCommand", {"frobnicate"}, "unknown command"},
        Refused{"OptionAfterCommandIsNotAnOption", {"version", "--instance", "x"}, "wrong number"},
        Refused{"TooFewData", {"int-command", "ONLY_CMD"}, "usage: int-command CMD ARG"},
        Refused{"TooManyData", {"signal-poll", "a", "b"}, "usage: signal-poll ARG"},
        Refused{"ExtraWordAfterPlainCommand", {"generation-status", "x"}, "wrong number"},
        Refused{"BoolWord", {"set-p2p-allowed", "yes"}, "true or false"},
        Refused{"BoolCase", {"set-p2p-allowed", "True"}, "true or false"},
        Refused{"SecondsZero", {"register-callbacks", "0"}, "SECONDS"},
        Refused{"SecondsNegative", {"p2p-register", "-5"}, "SECONDS"},
        Refused{"SecondsSigned", {"p2p-register", "+5"}, "SECONDS"},
        Refused{"SecondsTrailing", {"register-callbacks", "10s"}, "SECONDS"},
        Refused{"SecondsTooMany", {"register-callbacks", "86401"}, "SECONDS"},
        Refused{"SecondsOverflow", {"register-callbacks", "99999999999999999999"}, "SECONDS"},
        Refused{"WatchTakesNoData", {"watch", "5"}, "usage: watch"},
        Refused{"WatchCountMissing", {"watch", "--count"}, "needs a number"},
        Refused{"WatchCountZero", {"watch", "--count", "0"}, "--count takes a whole number"},
        Refused{"WatchSecondsWord", {"watch", "--seconds", "ten"}, "--seconds takes"},
        Refused{"EmitUnknownKind", {"emit", "everything"}, "KIND is power"},
        Refused{"EmitNothing", {"emit"}, "usage: emit"},
        Refused{"NotUtf8", {"string-command", "caf\xe9", "x"}, "is not valid UTF-8 (byte 3)"},
        Refused{"InstanceNotUtf8", {"--instance", "\xff", "ping"}, "is not valid UTF-8"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return info.param.name; });

}  // namespace
}  // namespace mesk_tools
