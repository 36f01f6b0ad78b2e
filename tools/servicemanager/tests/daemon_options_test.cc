/*
 * Runs parseDaemonOptions over a table of command lines and checks what it returns. Each row gives
 * the arguments without the program name; the single test body puts a name in front, parses, and
 * then compares either the parsed options or the one-line error, depending on the result the row
 * expects.
 */
#include "daemon_options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace servicemanager {
namespace {

// When ok is true, manifest, maxNames and help are compared and error is ignored; when it is
// false, only error is, so the other three are fillers in those rows.
struct OptionsCase {
  const char* label;
  std::vector<const char*> args;
  bool ok;
  std::string manifest;
  uint32_t maxNames;
  bool help;
  const char* error;  // a part of the reason, for a usage error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionsCase; without it a failing row is shown as raw bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.label; }

class DaemonOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(DaemonOptionsTest, ReadsTheCommandLine) {
  const OptionsCase& c = GetParam();
  // No null pointer follows the last argument, so the parser must stop at argc.
  std::vector<const char*> argv{"binder-servicemanager"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  DaemonOptions options;
  std::string error;
  ASSERT_EQ(parseDaemonOptions(static_cast<int>(argv.size()), argv.data(), &options, &error), c.ok)
      << error;
  if (!c.ok) {
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    return;
  }
  EXPECT_EQ(options.manifestPath, c.manifest);
  EXPECT_EQ(options.maxNamesPerUid, c.maxNames);
  EXPECT_EQ(options.help, c.help);
}

// HelpAfterOthers pins down that --help ends the parse: "m", read before it, is kept, and --bogus
// after it raises no error. 4294967296 is 2^32, one more than a uint32_t holds; cut to 32 bits it
// would become 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DaemonOptionsTest,
    ::testing::Values(
        OptionsCase{"None", {}, true, "", 0, false, ""},
        OptionsCase{"Help", {"--help"}, true, "", 0, true, ""},
        OptionsCase{"ShortHelp", {"-h"}, true, "", 0, true, ""},
        OptionsCase{
            "HelpAfterOthers", {"--manifest", "m", "--help", "--bogus"}, true, "m", 0, true, ""},
        OptionsCase{"Manifest", {"--manifest", "/etc/m.txt"}, true, "/etc/m.txt", 0, false, ""},
        OptionsCase{"ManifestInline", {"--manifest=/etc/m.txt"}, true, "/etc/m.txt", 0, false, ""},
        OptionsCase{"MaxNames", {"--max-names-per-uid", "8"}, true, "", 8, false, ""},
        OptionsCase{"Both", {"--max-names-per-uid=3", "--manifest", "m"}, true, "m", 3, false, ""},
        OptionsCase{"Unknown", {"--verbose"}, false, "", 0, false, "unknown argument '--verbose'"},
        OptionsCase{"Positional", {"extra"}, false, "", 0, false, "unknown argument 'extra'"},
        OptionsCase{"ManifestMissing", {"--manifest"}, false, "", 0, false, "needs a file"},
        OptionsCase{"ManifestEmpty", {"--manifest="}, false, "", 0, false, "needs a file"},
        OptionsCase{
            "MaxNamesMissing", {"--max-names-per-uid"}, false, "", 0, false, "needs a number"},
        OptionsCase{"MaxNamesZero", {"--max-names-per-uid", "0"}, false, "", 0, false, "not '0'"},
        OptionsCase{
            "MaxNamesNegative", {"--max-names-per-uid", "-1"}, false, "", 0, false, "not '-1'"},
        OptionsCase{
            "MaxNamesText", {"--max-names-per-uid", "many"}, false, "", 0, false, "not 'many'"},
        OptionsCase{"MaxNamesTooBig",
                    {"--max-names-per-uid", "4294967296"},
                    false,
                    "",
                    0,
                    false,
                    "not '4294967296'"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace servicemanager
