// BINDER_TRACE=1: one line per transaction on standard error.
#include <android/binder_ibinder.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Checks the trace output by running this same test binary again as a child and capturing its
// standard error through a pipe. The parent test starts the child twice, with tracing on and then
// off, and searches the text it gets back. The child sends two transactions to a local binder
// whose handler answers code 1 with an int32 and refuses the rest.
binder_status_t answer(AIBinder*, transaction_code_t code, const AParcel*, AParcel* out) {
  return code == 1 ? AParcel_writeInt32(out, 1) : STATUS_UNKNOWN_TRANSACTION;
}

// Runs in a child started with BINDER_TRACE=1 (the switch is read at load).
TEST(TraceChild, Transact) {
  if (std::getenv("BINDER_TRACE") == nullptr) GTEST_SKIP() << "run by TraceTest";
  static const char* names[] = {"hello"};
  AIBinder_Class* clazz = AIBinder_Class_define(
      "test.ITrace", [](void*) -> void* { return nullptr; }, [](void*) {}, answer);
  // The map is indexed from the first call code, 1, so code 1 is traced as "hello" while code 7
  // has no entry and shows as 0x7.
  AIBinder_Class_setTransactionCodeToFunctionNameMap(clazz, names, 1);
  AIBinder* binder = AIBinder_new(clazz, nullptr);
  for (transaction_code_t code : {1u, 7u}) {
    AParcel* in = nullptr;
    ASSERT_EQ(AIBinder_prepareTransaction(binder, &in), STATUS_OK);
    AParcel* out = nullptr;
    // The result is not asserted since code 7 is meant to fail; the parent reads both outcomes
    // from the trace.
    AIBinder_transact(binder, code, &in, &out, code == 7 ? FLAG_ONEWAY : 0);
    AParcel_delete(out);
  }
  AIBinder_decStrong(binder);
}

std::string runChild(const char* environment) {
  char self[4096] = {};
  // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
  if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) return "";
  // The order of the redirections matters: standard error joins the pipe first, then standard
  // output alone is discarded. Swapped, both would be lost.
  std::string command =
      std::string(environment) + " " + self + " --gtest_filter=TraceChild.Transact 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  pclose(pipe);
  return output;
}

TEST(TraceTest, OneLinePerTransactionOnlyWhenAskedFor) {
  std::string traced = runChild("BINDER_TRACE=1");
  EXPECT_NE(traced.find("binder: local test.ITrace.hello flags=0x0 request="), std::string::npos)
      << traced;
  // The reply holds one int32, hence 4 bytes.
  EXPECT_NE(traced.find("reply=4 status=0"), std::string::npos) << traced;
  EXPECT_NE(traced.find("test.ITrace.0x7 flags=0x1"), std::string::npos) << traced;
  EXPECT_NE(traced.find("status=-74"), std::string::npos) << traced;

  // The variable is still set, so the child does not skip: the transactions run and only the trace
  // lines must be absent.
  std::string quiet = runChild("BINDER_TRACE=0");
  EXPECT_EQ(quiet.find("binder:"), std::string::npos) << quiet;
}

}  // namespace
