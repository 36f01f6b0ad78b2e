/*
 * Checks how manifest text becomes a set of declared names, and how that set answers questions. A
 * table of texts runs through one parameterized test, which expects either the listed names or one
 * exact error. Two separate tests cover the length limit and the lookup of an interface's
 * instances. The origin passed to the parser, "m.txt" here, is kept by the manifest and begins
 * each error, followed by the line number.
 */
#include "servicemanager/manifest.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace binder::internal {
namespace {

struct ManifestCase {
  const char* label;
  const char* text;
  const char* error;  // null: parses
  // Read only when the text parses, so the failing cases leave it empty.
  std::vector<std::string> declared;
};

// GoogleTest finds this by argument type and prints the label in place of the struct's raw bytes.
void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.label; }

class ManifestTest : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestTest, ParsesOneNameALine) {
  const ManifestCase& c = GetParam();
  Manifest manifest;
  std::string error;
  bool parsed = Manifest::parse(c.text, "m.txt", &manifest, &error);
  // Catches both surprises, a good text refused and a bad one accepted. `error` explains the
  // first.
  ASSERT_EQ(parsed, c.error == nullptr) << error;
  if (!parsed) {
    EXPECT_EQ(error, c.error);
    return;
  }
  for (const std::string& name : c.declared) EXPECT_TRUE(manifest.declares(name)) << name;
  EXPECT_EQ(manifest.origin(), "m.txt");
}

// Comment lines count towards the line number: in BadLineAfterGoodOnes the bad name follows one
// name and one comment, so the error says 3. CommentsAndSpaces also has tabs and a CR before the
// newline, which must not become part of a name.
INSTANTIATE_TEST_SUITE_P(
    Texts, ManifestTest,
    ::testing::Values(
        ManifestCase{"Empty", "", nullptr, {}},
        ManifestCase{"OneName", "a.IFoo/default", nullptr, {"a.IFoo/default"}},
        ManifestCase{"CommentsAndSpaces",
                     "# the vendor's services\n\n  a.IFoo/default  \t# the station\r\n"
                     "\ta.IBar/x\n#b.IBaz/default\n",
                     nullptr,
                     {"a.IFoo/default", "a.IBar/x"}},
        ManifestCase{"NameWithoutInstance", "plain.service\n", nullptr, {"plain.service"}},
        ManifestCase{"Duplicate", "a.IFoo/default\na.IFoo/default\n", nullptr, {"a.IFoo/default"}},
        ManifestCase{"TwoNamesOnALine",
                     "a.IFoo/default a.IBar/default\n",
                     "m.txt:1: \"a.IFoo/default a.IBar/default\" is not a service name: the name "
                     "has a byte outside [A-Za-z0-9._/-]",
                     {}},
        ManifestCase{"BadLineAfterGoodOnes",
                     "a.IFoo/default\n# ok\na.IFoo/caf\xc3\xa9\n",
                     "m.txt:3: \"a.IFoo/caf\xc3\xa9\" is not a service name: the name has a byte "
                     "outside [A-Za-z0-9._/-]",
                     {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ManifestContentTest, RefusesANameTooLong) {
  Manifest manifest;
  std::string error;
  // 128 bytes is one more than the longest name allowed.
  EXPECT_FALSE(Manifest::parse(std::string(128, 'n'), "m.txt", &manifest, &error));
  EXPECT_NE(error.find("m.txt:1: "), std::string::npos) << error;
  EXPECT_NE(error.find("longer than 127 bytes"), std::string::npos) << error;
}

TEST(ManifestContentTest, GivesTheInstancesOfAnInterface) {
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(
      Manifest::parse("a.IFoo/default\na.IFoo/backup/2\na.IFooBar/x\na.IFo/y\n"
                      "a.IFoo\nb.IFoo/default\n",
                      "m.txt", &manifest, &error))
      << error;
  // The name is split at its first slash, so "a.IFoo/backup/2" gives "backup/2". a.IFooBar and
  // a.IFo do not match, and the bare "a.IFoo" is declared but adds no instance.
  EXPECT_EQ(manifest.instancesOf("a.IFoo"), (std::vector<std::string>{"backup/2", "default"}));
  EXPECT_EQ(manifest.instancesOf("a.IFooBar"), std::vector<std::string>{"x"});
  EXPECT_EQ(manifest.instancesOf("a.IBaz"), std::vector<std::string>{});
  EXPECT_TRUE(manifest.declares("a.IFoo"));
  EXPECT_FALSE(manifest.declares("a.IFoo/"));
}

}  // namespace
}  // namespace binder::internal
