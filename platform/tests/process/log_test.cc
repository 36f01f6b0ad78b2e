// BINDER_LOG: the platform's diagnostic lines behind one switch.
#include <android/binder_manager.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "child_stderr.h"

namespace {

// Runs in a child started by LogTest with BINDER_LOG set (or not): a lookup
// with no driver at the default device is worth a warning.
TEST(LogChild, LookUpWithoutDriver) {
  if (std::getenv("LOG_TEST_CHILD") == nullptr) GTEST_SKIP() << "run by LogTest";
  setenv("BINDER_DEVICE", "/nonexistent/binder", 1);
  AIBinder* binder = AServiceManager_checkService("some.service");
  EXPECT_EQ(binder, nullptr);
}

std::string runChild(const std::string& environment) {
  return platform_test::childStderr(environment + " LOG_TEST_CHILD=1",
                                    "LogChild.LookUpWithoutDriver");
}

TEST(LogTest, OneSwitchForDiagnosticLines) {
  struct Case {
    const char* environment;
    bool expectLine;
  };
  const Case cases[] = {
      {"-u BINDER_LOG", true},   {"BINDER_LOG=warn", true},   {"BINDER_LOG=info", true},
      {"BINDER_LOG=off", false}, {"BINDER_LOG=error", false},
  };
  for (const Case& c : cases) {
    std::string output = runChild(c.environment);
    bool hasLine =
        output.find("binder: AServiceManager_checkService(\"some.service\")") != std::string::npos;
    EXPECT_EQ(hasLine, c.expectLine) << c.environment << ":\n" << output;
  }
}

TEST(LogTest, UnknownLevelWarnsOnceAndKeepsTheDefault) {
  std::string output = runChild("BINDER_LOG=loud");
  EXPECT_NE(output.find("BINDER_LOG=loud is not one of"), std::string::npos) << output;
  EXPECT_NE(output.find("AServiceManager_checkService"), std::string::npos) << output;
}

}  // namespace
