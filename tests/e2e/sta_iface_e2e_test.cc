// Every method of the station service from a proxy in the client process to the stub in the
// service process and back, with real values.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "patience.h"
#include "wire_values.h"

namespace mesk_e2e {
namespace {

using StaIfaceTest = EndToEndTest;

// The command selects the handler and the argument is its input, so a string lost or swapped on
// the way changes the answer. An empty argument parses to no numbers and sums to 0, and the two
// limits show that no bit of a 32-bit result is lost in the reply.
TEST_F(StaIfaceTest, IntCommandCarriesBothStringsAndTheAnswer) {
  const struct {
    const char* argument;
    int32_t sum;
  } cases[] = {
      {"", 0},
      {"42", 42},
      {"40 2", 42},
      {"-7 3", -4},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"1 2 3 4 5 6 7 8 9 10", 55},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intCommand("sum", c.argument), c.sum) << c.argument;
  }
}

// Binder strings travel as UTF-16, so each text is converted twice in each direction. The
// four-byte character has to come back from its surrogate pair as the same four bytes.
TEST_F(StaIfaceTest, StringCommandEchoesTextExactly) {
  const std::string texts[] = {
      "",
      "SIGNAL_POLL",
      "h\xc3\xa9llo w\xc3\xb6rld \xe2\x9c\x93",  // two- and three-byte UTF-8
      "antenna \xf0\x9f\x93\xb6 bars",           // a surrogate pair in UTF-16
      std::string(1, 'x'),
      std::string(4097, 'q'),
      "tab\tnew\nline",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(stringCommand("echo", text), text);
  }
}

TEST_F(StaIfaceTest, ServiceErrorsTravelWithCodeAndMessageAndLeaveOutputsAlone) {
  // Preset so that a reply which wrote the output despite the error would show. The other outputs
  // below are preset for the same reason.
  int32_t number = 1234;
  ndk::ScopedAStatus status = sta->doIntCommand("fail", "-9", &number);
  EXPECT_EQ(status.getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(status.getServiceSpecificError(), -9);
  EXPECT_STREQ(status.getMessage(), "asked to fail");
  EXPECT_EQ(number, 1234);

  std::string text = "untouched";
  status = sta->doStringCommand("no-such-command", "x", &text);
  EXPECT_EQ(status.getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_STREQ(status.getMessage(), "unknown command: no-such-command");
  EXPECT_EQ(text, "untouched");

  // Starts with two entries, because an empty vector could not show whether the failed call had
  // cleared it.
  std::vector<supplicant::MeskSignalPollResult> results = signalPollResults(2);
  status = sta->getMeskSignalPollResults("not a count", &results);
  EXPECT_EQ(status.getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(results, signalPollResults(2));
}

TEST_F(StaIfaceTest, GenerationStatusArrivesFieldForField) {
  for (size_t i = 0; i < generationStatuses().size(); ++i) {
    // The index stays selected in the service until the next "generation" command, so this call
    // has to come before the get that reads it.
    ASSERT_EQ(intCommand("generation", std::to_string(i)), static_cast<int32_t>(i));
    // A field the reply failed to fill would keep its 99 or true, which the comparison can then
    // catch.
    supplicant::WifiGenerationStatus status{99, true, true};
    ASSERT_TRUE(sta->getWifiGenerationStatus(&status).isOk());
    EXPECT_EQ(status, generationStatuses()[i]) << "status " << i;
  }
}

TEST_F(StaIfaceTest, SignalPollResultsOfAnyLengthArriveInOrder) {
  for (int32_t count : {0, 1, 2, 3, 64}) {
    std::vector<supplicant::MeskSignalPollResult> results;
    ASSERT_TRUE(sta->getMeskSignalPollResults(std::to_string(count), &results).isOk());
    EXPECT_EQ(results, signalPollResults(count)) << count << " results";
  }
}

// Starting from five marked entries, the counts make the vector empty, shorter and longer. With 7,
// the first five must lose their 77 as well as two new ones being added.
TEST_F(StaIfaceTest, SignalPollResultsReplaceWhatTheCallerHeld) {
  for (int32_t count : {0, 2, 7}) {
    std::vector<supplicant::MeskSignalPollResult> results(5);
    for (auto& result : results) result.value4 = 77;
    ASSERT_TRUE(sta->getMeskSignalPollResults(std::to_string(count), &results).isOk());
    EXPECT_EQ(results, signalPollResults(count)) << count << " results into 5";
  }
}

TEST_F(StaIfaceTest, CallbacksRegisterAndEmptyOnesUnregister) {
  // The steps count on empty slots at the start. The two kinds have separate slots, so clearing
  // the station callback takes the count from 2 to 1 and leaves the common one held.
  EXPECT_EQ(intCommand("callbacks-held"), 0);
  ASSERT_TRUE(sta->registerMeskCallback(power).isOk());
  EXPECT_EQ(intCommand("callbacks-held"), 1);
  ASSERT_TRUE(sta->registerCommonCallback(common).isOk());
  EXPECT_EQ(intCommand("callbacks-held"), 2);
  ASSERT_TRUE(sta->registerMeskCallback(nullptr).isOk());
  EXPECT_EQ(intCommand("callbacks-held"), 1);
  ASSERT_TRUE(sta->registerCommonCallback(nullptr).isOk());
  EXPECT_EQ(intCommand("callbacks-held"), 0);
  int32_t untouched = 5;
  // The argument "1" is valid, so the error can only come from the emptied station slot.
  EXPECT_EQ(sta->doIntCommand("power", "1", &untouched).getExceptionCode(), EX_ILLEGAL_STATE);
}

TEST_F(StaIfaceTest, P2pPolicyArrivesOneWay) {
  const bool values[] = {true, false, false, true, true};
  std::string expected;
  for (bool allowed : values) {
    ASSERT_TRUE(sta->setP2pAllowedWhenInfraStaDisabled(allowed).isOk());
    expected.push_back(allowed ? '1' : '0');
  }
  // One-way calls are not ordered with two-way ones: ask until all have arrived.
  std::string history;
  EXPECT_TRUE(eventually([&] {
    history = stringCommand("p2p-history");
    // Waiting for at least the expected length also ends the wait if too many values arrive, and
    // the comparison below then reports them. The five calls should leave "10011".
    return history.size() >= expected.size();
  }));
  EXPECT_EQ(history, expected);
}

TEST_F(StaIfaceTest, ServiceSeesTheClientsIdentity) {
  // The service reads both identities on the thread that is handling the call, where the driver
  // has recorded the sender.
  EXPECT_EQ(intCommand("calling-uid"), static_cast<int32_t>(env->clientUid()));
  EXPECT_EQ(intCommand("calling-pid"), static_cast<int32_t>(env->clientPid()));
}

}  // namespace
}  // namespace mesk_e2e
