// binder-tool's command line: every typed word is data, checked whole before anything is sent.
#include "tool_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mesk_tools {
namespace {

// Mixes tool options before the command with typed arguments and a reply list after it. Each type
// word takes the next word as its value, except null, which stands alone; that is why the second
// "--reply" is read as the option.
TEST(ToolArgsTest, CallTakesTypedArgumentsInOrder) {
  ToolParse parse = parseToolCommandLine({"-d",
                                          "/dev/binder2",
                                          "--json",
                                          "call",
                                          "svc",
                                          "0x2",
                                          "i32",
                                          "-5",
                                          "i64",
                                          "0xffffffffffffffff",
                                          "f",
                                          "1.5",
                                          "d",
                                          "-2e300",
                                          "bool",
                                          "true",
                                          "s16",
                                          "--reply",
                                          "null",
                                          "--reply",
                                          "s16,i32[],binder"});
  // The request is looked at only after a successful parse; the error text is printed otherwise.
  ASSERT_TRUE(parse.ok) << parse.error;
  const ToolRequest& request = parse.request;
  EXPECT_EQ(request.device, "/dev/binder2");
  EXPECT_TRUE(request.json);
  EXPECT_EQ(request.command, ToolCommand::kCall);
  EXPECT_EQ(request.name, "svc");
  EXPECT_EQ(request.code, 2u);
  // A numeric CODE leaves method empty; the next test shows the opposite, a name kept in method.
  EXPECT_TRUE(request.method.empty());
  ASSERT_EQ(request.arguments.size(), 7u);
  EXPECT_EQ(request.arguments[0].integer, -5);
  // Hex may fill all 64 bits and is taken as the bit pattern, so sixteen f digits mean -1. Decimal
  // is held to the signed range: 9223372036854775808 is refused in the table below.
  EXPECT_EQ(request.arguments[1].integer, -1);
  EXPECT_EQ(request.arguments[2].real, 1.5);
  EXPECT_EQ(request.arguments[3].real, -2e300);
  // A bool has no field of its own here: true is stored as 1 in integer.
  EXPECT_EQ(request.arguments[4].integer, 1);
  // The word after a type word is its value, even one that looks like an option.
  EXPECT_EQ(request.arguments[5].text, "--reply");
  EXPECT_EQ(request.arguments[6].type, ValueType::kNullString);
  ASSERT_TRUE(request.decodeReply);
  ASSERT_EQ(request.replyTypes.size(), 3u);
  // The brackets set a flag beside the element type, so i32[] is i32 with array set.
  EXPECT_TRUE(request.replyTypes[1].array);
  EXPECT_EQ(request.replyTypes[2].type, ValueType::kBinder);
}

// Names are accepted as CODE and kept as text. The second s16 here has an empty value, which
// counts as a value and not as a missing one.
TEST(ToolArgsTest, MethodNamesAndMetaMethodsStandForCodes) {
  ToolParse byName =
      parseToolCommandLine({"call", "svc", "doStringCommand", "s16", "a", "s16", ""});
  ASSERT_TRUE(byName.ok) << byName.error;
  EXPECT_EQ(byName.request.method, "doStringCommand");
  ToolParse meta = parseToolCommandLine({"call", "svc", "getInterfaceVersion", "--reply", "i32"});
  ASSERT_TRUE(meta.ok) << meta.error;
  EXPECT_EQ(meta.request.method, "getInterfaceVersion");
  // 16777215 is 0xffffff, the largest code taken; the table below refuses 0x1000000, one more, and
  // also 0.
  ToolParse largest = parseToolCommandLine({"call", "svc", "16777215", "--oneway"});
  ASSERT_TRUE(largest.ok) << largest.error;
  EXPECT_EQ(largest.request.code, 0xffffffu);
  EXPECT_TRUE(largest.request.oneway);
}

// After the service name the tool stops looking for its own options: "--json" is passed on and
// request.json stays false. The words are not expanded either, so "$(reboot)" arrives as typed.
TEST(ToolArgsTest, DumpAndCmdPassTheirWordsAsGiven) {
  ToolParse parse = parseToolCommandLine({"cmd", "svc", "FAIL", "7", "--json", "$(reboot)"});
  ASSERT_TRUE(parse.ok) << parse.error;
  EXPECT_FALSE(parse.request.json);
  EXPECT_EQ(parse.request.words, (std::vector<std::string>{"FAIL", "7", "--json", "$(reboot)"}));
}

// A command line that must be refused. The name becomes the test's suffix, and errorPart may match
// anywhere in the message, so the rest of the wording is free to change.
struct Refused {
  const char* name;
  std::vector<std::string> words;
  const char* errorPart;
};

class ToolRefusesTest : public ::testing::TestWithParam<Refused> {};

TEST_P(ToolRefusesTest, InOneLine) {
  ToolParse parse = parseToolCommandLine(GetParam().words);
  EXPECT_FALSE(parse.ok);
  EXPECT_NE(parse.error.find(GetParam().errorPart), std::string::npos) << parse.error;
  // A message must stay on one line even when it quotes what was typed.
  EXPECT_EQ(parse.error.find('\n'), std::string::npos) << parse.error;
}

// Several rows sit just past a limit: 2147483648 and -2147483649 are one beyond int32, 0x100000000
// needs 33 bits, and 1e39 exceeds a float's 3.4e38 though a double holds it. Type words depend on
// the place: binder is refused as an argument and null is refused in a reply list. Byte positions
// count from 0, so the bad byte after "caf" is byte 3, while dump arguments count from 1 after the
// service name, which makes the word after "ok" argument 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolRefusesTest,
    ::testing::Values(
        Refused{"NoCommand", {"--json"}, "no command"},
        Refused{"UnknownCommand", {"frob"}, "unknown command \"frob\""},
        Refused{"UnknownOption", {"-x", "list"}, "unknown option"},
        Refused{"DeviceMissing", {"-d"}, "needs a DEVICE"},
        Refused{"NameMissing", {"ping"}, "needs the NAME"},
        Refused{"NameNotUtf8", {"check", "a\xff"}, "not a service name"},
        Refused{"ListTakesNoName", {"list", "x"}, "takes no more words"},
        Refused{"CodeMissing", {"call", "svc"}, "needs NAME and CODE"},
        Refused{"CodeNotANumberNorAMethod", {"call", "svc", "frobnicate"}, "neither a number"},
        Refused{"CodeZero", {"call", "svc", "0"}, "neither a number"},
        Refused{"CodePastUserRange", {"call", "svc", "0x1000000"}, "neither a number"},
        Refused{"CodeNegative", {"call", "svc", "-1"}, "neither a number"},
        Refused{"WrongTypeWord", {"call", "svc", "1", "int", "5"}, "\"int\" is not a type word"},
        Refused{"ReplyOnlyTypeAsArgument", {"call", "svc", "1", "binder", "5"}, "not a type word"},
        Refused{"ValueMissing", {"call", "svc", "1", "i32"}, "i32 needs a value"},
        Refused{
            "Int32TooLarge", {"call", "svc", "1", "i32", "2147483648"}, "is not a whole number"},
        Refused{"Int32TooSmall", {"call", "svc", "1", "i32", "-2147483649"}, "is not a whole"},
        Refused{"Int32HexTooLarge", {"call", "svc", "1", "i32", "0x100000000"}, "is not a whole"},
        Refused{"Int64TooLarge", {"call", "svc", "1", "i64", "9223372036854775808"}, "is not"},
        Refused{"NotANumber", {"call", "svc", "1", "i32", "12abc"}, "is not a whole number"},
        Refused{"FloatOverflow", {"call", "svc", "1", "f", "1e39"}, "fits a float"},
        Refused{"DoubleJunk", {"call", "svc", "1", "d", "1.0x"}, "fits a double"},
        Refused{"BoolWord", {"call", "svc", "1", "bool", "yes"}, "true or false"},
        Refused{
            "StringNotUtf8", {"call", "svc", "1", "s16", "caf\xe9"}, "not valid UTF-8 (byte 3)"},
        Refused{"ReplyTypeWrong", {"call", "svc", "1", "--reply", "i32,str"}, "\"str\" is not a"},
        Refused{"ReplyTypeNull", {"call", "svc", "1", "--reply", "null"}, "is not a type word"},
        Refused{"ReplyTypesMissing", {"call", "svc", "1", "--reply"}, "needs TYPES"},
        Refused{"OnewayWithReply",
                {"call", "svc", "1", "--oneway", "--reply", "i32"},
                "--oneway calls get no reply"},
        Refused{"DumpArgumentNotUtf8", {"dump", "svc", "ok", "\xc0\xaf"}, "argument 2"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return info.param.name; });

}  // namespace
}  // namespace mesk_tools
