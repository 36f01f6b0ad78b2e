// AStatus: what each constructor carries and how it describes itself.
#include "status.h"

#include <android/binder_auto_utils.h>
#include <android/binder_status.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "parcel_test_util.h"

namespace {

// Checks AStatus through a table: each row of kCases pairs a callable that builds one status with
// the values its accessors must then report. The parameterized test runs once per row, builds the
// status afresh, hands it to an ndk::ScopedAStatus that deletes it, and compares the accessors and
// the description text. Plain tests cover what the rows do not: null arguments, the lifetime of
// the message text, and the names behind status and exception codes.
struct StatusCase {
  const char* name;
  // Returns a new status on each call, and the caller must delete it; a row holding a ready-made
  // pointer would tie that status to the static table.
  std::function<AStatus*()> make;
  bool ok;
  binder_exception_t exception;
  // Does not tell success by itself: the EX_SECURITY row expects STATUS_OK here and ok false.
  binder_status_t status;
  // Zero is no sign of success either: ServiceSpecificZero expects code 0 with ok false.
  int32_t serviceSpecific;
  // An empty string, not null, stands for "no message", also when null was passed as the message.
  const char* message;
  // Failures read "Status(code, name): 'detail'". The detail starts with the status name or number
  // for EX_TRANSACTION_FAILED and with the error number for EX_SERVICE_SPECIFIC, so 5 with
  // "message" gives '5: message'; other exceptions show the message alone.
  const char* description;
};

const StatusCase kCases[] = {
    {"NewOk", [] { return AStatus_newOk(); }, true, EX_NONE, STATUS_OK, 0, "", "No error"},
    {"FromStatusOk", [] { return AStatus_fromStatus(STATUS_OK); }, true, EX_NONE, STATUS_OK, 0, "",
     "No error"},
    {"FromStatusDeadObject", [] { return AStatus_fromStatus(STATUS_DEAD_OBJECT); }, false,
     EX_TRANSACTION_FAILED, STATUS_DEAD_OBJECT, 0, "",
     "Status(-129, EX_TRANSACTION_FAILED): 'STATUS_DEAD_OBJECT'"},
    {"FromStatusUnnamed", [] { return AStatus_fromStatus(-9999); }, false, EX_TRANSACTION_FAILED,
     -9999, 0, "", "Status(-129, EX_TRANSACTION_FAILED): '-9999'"},
    {"FromExceptionNone", [] { return AStatus_fromExceptionCode(EX_NONE); }, true, EX_NONE,
     STATUS_OK, 0, "", "No error"},
    {"FromExceptionTransactionFailed",
     [] { return AStatus_fromExceptionCode(EX_TRANSACTION_FAILED); }, false, EX_TRANSACTION_FAILED,
     STATUS_FAILED_TRANSACTION, 0, "",
     "Status(-129, EX_TRANSACTION_FAILED): 'STATUS_FAILED_TRANSACTION'"},
    {"FromExceptionTransactionFailedWithMessage",
     [] { return AStatus_fromExceptionCodeWithMessage(EX_TRANSACTION_FAILED, "gone"); }, false,
     EX_TRANSACTION_FAILED, STATUS_FAILED_TRANSACTION, 0, "gone",
     "Status(-129, EX_TRANSACTION_FAILED): 'STATUS_FAILED_TRANSACTION: gone'"},
    {"FromExceptionPlain", [] { return AStatus_fromExceptionCode(EX_SECURITY); }, false,
     EX_SECURITY, STATUS_OK, 0, "", "Status(-1, EX_SECURITY): ''"},
    {"FromExceptionWithMessage",
     [] { return AStatus_fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, "bad index"); }, false,
     EX_ILLEGAL_ARGUMENT, STATUS_OK, 0, "bad index",
     "Status(-3, EX_ILLEGAL_ARGUMENT): 'bad index'"},
    {"FromExceptionWithNullMessage",
     [] { return AStatus_fromExceptionCodeWithMessage(EX_ILLEGAL_STATE, nullptr); }, false,
     EX_ILLEGAL_STATE, STATUS_OK, 0, "", "Status(-5, EX_ILLEGAL_STATE): ''"},
    {"FromExceptionUnknownCode", [] { return AStatus_fromExceptionCode(-42); }, false, -42,
     STATUS_OK, 0, "", "Status(-42, UNKNOWN_EXCEPTION): ''"},
    {"ServiceSpecific", [] { return AStatus_fromServiceSpecificError(5); }, false,
     EX_SERVICE_SPECIFIC, STATUS_OK, 5, "", "Status(-8, EX_SERVICE_SPECIFIC): '5'"},
    {"ServiceSpecificWithMessage",
     [] { return AStatus_fromServiceSpecificErrorWithMessage(5, "message"); }, false,
     EX_SERVICE_SPECIFIC, STATUS_OK, 5, "message", "Status(-8, EX_SERVICE_SPECIFIC): '5: message'"},
    {"ServiceSpecificZero", [] { return AStatus_fromServiceSpecificError(0); }, false,
     EX_SERVICE_SPECIFIC, STATUS_OK, 0, "", "Status(-8, EX_SERVICE_SPECIFIC): '0'"},
    {"ServiceSpecificThroughException",
     [] { return AStatus_fromExceptionCode(EX_SERVICE_SPECIFIC); }, false, EX_SERVICE_SPECIFIC,
     STATUS_OK, 0, "", "Status(-8, EX_SERVICE_SPECIFIC): '0'"},
};

class StatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusTest, CarriesWhatItWasMadeWith) {
  const StatusCase& c = GetParam();
  ndk::ScopedAStatus status(c.make());
  // Stops on null, because the accessors accept a null status and would answer with defaults,
  // hiding the real failure behind misleading mismatches.
  ASSERT_NE(status.get(), nullptr);
  EXPECT_EQ(AStatus_isOk(status.get()), c.ok);
  EXPECT_EQ(AStatus_getExceptionCode(status.get()), c.exception);
  EXPECT_EQ(AStatus_getStatus(status.get()), c.status);
  EXPECT_EQ(AStatus_getServiceSpecificError(status.get()), c.serviceSpecific);
  EXPECT_STREQ(AStatus_getMessage(status.get()), c.message);
  // The wrapper returns a std::string, so this compares text and leaves no C string to release.
  EXPECT_EQ(status.getDescription(), c.description);
}

INSTANTIATE_TEST_SUITE_P(Constructors, StatusTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StatusCase>& info) {
                           // gtest needs these names unique within the suite and made of letters,
                           // digits and underscores, which binds the name of any new row.
                           return std::string(info.param.name);
                         });

TEST(StatusLifetime, DeleteAndDeleteDescriptionTakeNull) {
  AStatus_delete(nullptr);
  AStatus_deleteDescription(nullptr);
}

TEST(StatusLifetime, MessageIsCopied) {
  std::string message = "first";
  ndk::ScopedAStatus status(AStatus_fromExceptionCodeWithMessage(EX_SECURITY, message.c_str()));
  // Turns the caller's buffer into "Xirst" in place; a status that had kept the pointer would now
  // show that text.
  message[0] = 'X';
  EXPECT_STREQ(AStatus_getMessage(status.get()), "first");
}

TEST(StatusLifetime, NullStatusNeverReadsAsSuccess) {
  EXPECT_FALSE(AStatus_isOk(nullptr));
  EXPECT_EQ(AStatus_getExceptionCode(nullptr), EX_TRANSACTION_FAILED);
  EXPECT_EQ(AStatus_getStatus(nullptr), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AStatus_getServiceSpecificError(nullptr), 0);
  EXPECT_STREQ(AStatus_getMessage(nullptr), "");
  const char* description = AStatus_getDescription(nullptr);
  EXPECT_STREQ(description, "Status(-129, EX_TRANSACTION_FAILED): 'STATUS_UNEXPECTED_NULL'");
  // The description of a null status has to be released like any other.
  AStatus_deleteDescription(description);
}

TEST(StatusNames, EveryStatusAndExceptionOfTheHeaderHasAName) {
  for (binder_status_t status : parcel_test::kAllStatuses) {
    EXPECT_NE(binder::internal::statusName(status), nullptr) << status;
  }
  // Exception codes run downwards from EX_NONE at 0, so counting up starts at the lowest of the
  // unbroken run.
  for (binder_exception_t exception = EX_PARCELABLE; exception <= EX_NONE; ++exception) {
    EXPECT_NE(binder::internal::exceptionName(exception), nullptr) << exception;
  }
  // Lies outside the run above, so it is checked by itself; -10, just below the run, must give
  // null.
  EXPECT_STREQ(binder::internal::exceptionName(EX_HAS_REPLY_HEADER), "EX_HAS_REPLY_HEADER");
  EXPECT_EQ(binder::internal::exceptionName(-10), nullptr);
}

}  // namespace
