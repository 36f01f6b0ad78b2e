// Statuses as the tools report them: one line naming the cause, and the JSON fields.
#include "status_text.h"

#include <android/binder_auto_utils.h>
#include <gtest/gtest.h>

namespace mesk_tools {
namespace {

struct StatusCase {
  const char* name;
  // Makes the status when the test runs, not when the cases are listed. A lambda without captures
  // converts to this function pointer, and whoever calls it owns the AStatus.
  AStatus* (*make)();
  const char* text;
  const char* json;
};

class StatusTextTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTextTest, NamesTheCause) {
  // Takes ownership, so the status is deleted at the end of the test.
  ndk::ScopedAStatus status(GetParam().make());
  EXPECT_EQ(statusText(status.get()), GetParam().text);
  EXPECT_EQ(statusJson(status.get()).dump(), GetParam().json);
}

// The JSON keeps both numbers of a failed transaction where the text shows one: Dead has -129 as
// its exception and -32 as its errorCode, but only -32 in the text. In Exception, errorCode is 0
// because -3 is already the exception itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusTextTest,
    ::testing::Values(
        StatusCase{"Ok", [] { return AStatus_newOk(); }, "ok",
                   R"({"exception":0,"errorCode":0,"message":""})"},
        StatusCase{"UnknownMethod", [] { return AStatus_fromStatus(STATUS_UNKNOWN_TRANSACTION); },
                   "the service does not know this method (-74, UNKNOWN_TRANSACTION)",
                   R"({"exception":-129,"errorCode":-74,"message":""})"},
        StatusCase{"Dead", [] { return AStatus_fromStatus(STATUS_DEAD_OBJECT); },
                   "the service is dead (-32, DEAD_OBJECT)",
                   R"({"exception":-129,"errorCode":-32,"message":""})"},
        StatusCase{"UnnamedStatus", [] { return AStatus_fromStatus(-1234); },
                   "the transaction failed with status -1234",
                   R"({"exception":-129,"errorCode":-1234,"message":""})"},
        StatusCase{"ServiceSpecific",
                   [] { return AStatus_fromServiceSpecificErrorWithMessage(5, "FAIL requested"); },
                   "service-specific error 5: FAIL requested",
                   R"({"exception":-8,"errorCode":5,"message":"FAIL requested"})"},
        StatusCase{"Exception",
                   [] { return AStatus_fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, "bad"); },
                   "exception EX_ILLEGAL_ARGUMENT (-3): bad",
                   R"({"exception":-3,"errorCode":0,"message":"bad"})"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

}  // namespace
}  // namespace mesk_tools
