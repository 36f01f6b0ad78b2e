// The three callback interfaces: registered by the client, called one-way from the service
// process, received by the client's stubs; the records they carry; one-way order in both
// directions; calls nested inside a call that is still waiting for its reply.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_fixture.h"
#include "patience.h"
#include "wire_values.h"

namespace mesk_e2e {
namespace {

using CallbacksTest = EndToEndTest;

// The values take in both ends of the int32_t range, zero and a negative. Each goes out as decimal
// text in a command and comes back as a binary int32_t.
TEST_F(CallbacksTest, StationCallbackReceivesPowerValues) {
  registerAllCallbacks();
  const int32_t values[] = {-1, 0, 2147483647, -2147483648, 17};
  for (int32_t value : values) ASSERT_EQ(intCommand("power", std::to_string(value)), 1);
  std::vector<int32_t> received;
  // The callback is one-way and is logged on a binder thread, so it may still be on its way when
  // the command has returned; hence the wait.
  ASSERT_TRUE(power->log.waitFor(std::size(values), &received));
  EXPECT_EQ(received, std::vector<int32_t>(std::begin(values), std::end(values)));
}

TEST_F(CallbacksTest, CommonCallbackReceivesEventsWithTheirText) {
  registerAllCallbacks();
  // The empty text makes the command "0 " with nothing after the space, and the double space in
  // the last text must survive the splitting of id from text. The third text holds a three-byte
  // and a four-byte UTF-8 sequence; the latter becomes a surrogate pair in UTF-16.
  const std::pair<int32_t, std::string> events[] = {
      {0, ""}, {-5, "disconnected"}, {9, "roam \xe2\x86\x92 \xf0\x9f\x93\xb6"}, {1, "a b  c"}};
  for (const auto& [id, text] : events) {
    ASSERT_EQ(intCommand("common", std::to_string(id) + " " + text), 1);
  }
  std::vector<std::pair<int32_t, std::string>> received;
  ASSERT_TRUE(common->log.waitFor(std::size(events), &received));
  EXPECT_EQ(received,
            (std::vector<std::pair<int32_t, std::string>>(std::begin(events), std::end(events))));
}

TEST_F(CallbacksTest, P2pCallbackReceivesEveryKindOfStateRecord) {
  registerAllCallbacks();
  const auto& states = p2pStates();
  for (size_t i = 0; i < states.size(); ++i) {
    // Only the index goes to the service, so the records match only if the service takes them from
    // an equal table in the same order.
    ASSERT_EQ(intCommand("p2p-state", std::to_string(i)), 1);
  }
  std::vector<supplicant::MeskP2pIfaceStateChangeData> received;
  ASSERT_TRUE(p2pCallback->log.waitFor(states.size(), &received));
  // The wait is satisfied by at least this many events, so a duplicate shows up here; the check
  // also keeps the indexing below in range.
  ASSERT_EQ(received.size(), states.size());
  for (size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(received[i], states[i])
        << "state " << i << " (" << states[i].bytes.size() << " bytes)";
  }
}

TEST_F(CallbacksTest, OneWayCallsFromTheServiceArriveInOrder) {
  registerAllCallbacks();
  constexpr int32_t kCalls = 1000;
  // The command answers with the number of calls asked for. The two bursts go to separate logs, so
  // order is checked within each callback and not between them.
  ASSERT_EQ(intCommand("power-burst", std::to_string(kCalls)), kCalls);
  ASSERT_EQ(intCommand("common-burst", std::to_string(kCalls)), kCalls);
  std::vector<int32_t> powers;
  std::vector<std::pair<int32_t, std::string>> events;
  ASSERT_TRUE(power->log.waitFor(kCalls, &powers));
  ASSERT_TRUE(common->log.waitFor(kCalls, &events));
  ASSERT_EQ(powers.size(), static_cast<size_t>(kCalls));
  ASSERT_EQ(events.size(), static_cast<size_t>(kCalls));
  for (int32_t i = 0; i < kCalls; ++i) {
    // An assertion stops at the first event out of place instead of reporting up to a thousand
    // that follow from it.
    ASSERT_EQ(powers[i], i) << "power call " << i;
    ASSERT_EQ(events[i].first, i) << "common call " << i;
    ASSERT_EQ(events[i].second, "event " + std::to_string(i));
  }
}

TEST_F(CallbacksTest, OneWayCallsToTheServiceArriveInOrder) {
  constexpr int kCalls = 1000;
  std::string sent;
  for (int i = 0; i < kCalls; ++i) {
    // True for each third call, which gives 100100 and so on. A lost call shortens the string, and
    // a 1 that changes places with a 0 alters it.
    bool allowed = (i * 7) % 3 == 0;
    ASSERT_TRUE(sta->setP2pAllowedWhenInfraStaDisabled(allowed).isOk());
    sent.push_back(allowed ? '1' : '0');
  }
  std::string history;
  // The calls return before the service has run them, and the two-way query may overtake those
  // still queued, so the history is fetched again until it is long enough. Surplus calls also end
  // the wait and then fail the comparison.
  ASSERT_TRUE(eventually([&] {
    history = stringCommand("p2p-history");
    return history.size() >= sent.size();
  }));
  EXPECT_EQ(history, sent);
}

// The service asks the client's callback for its version and hash while the client's own call
// still waits for its reply: the nested two-way call must reach the client and come back.
TEST_F(CallbacksTest, NestedTwoWayCallsReachTheWaitingClient) {
  registerAllCallbacks();
  for (const char* which : {"mesk", "common", "p2p"}) {
    EXPECT_EQ(intCommand("callback-version", which), 2) << which;
    // The callbacks are expected to report the same hash as the station interface.
    EXPECT_EQ(stringCommand("callback-hash", which), supplicant::IMeskSupplicantStaIface::hash)
        << which;
  }
}

TEST_F(CallbacksTest, NestedCallsFromManyClientThreadsAtOnce) {
  registerAllCallbacks();
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 50;
  std::vector<std::thread> threads;
  // One slot per thread, so the counts need no lock; they are read after the joins. Failures are
  // counted rather than asserted, because a fatal assertion in the lambda would return early and
  // skip leaveClient.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      env->enterClient();
      for (int i = 0; i < kCallsEach; ++i) {
        // Starts at a value other than the expected 2, so a result that was never filled in counts
        // as a failure.
        int32_t version = 0;
        if (!sta->doIntCommand("callback-version", "mesk", &version).isOk() || version != 2) {
          ++failures[t];
        }
      }
      env->leaveClient();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

TEST_F(CallbacksTest, OneWayCallbackSentDuringATwoWayCallArrives) {
  registerAllCallbacks();
  // The service sends the callback before it replies; the client is still inside its call.
  ASSERT_EQ(intCommand("power", "-3"), 1);
  std::vector<int32_t> received;
  ASSERT_TRUE(power->log.waitFor(1, &received));
  EXPECT_EQ(received, std::vector<int32_t>{-3});
}

TEST_F(CallbacksTest, ReplacedCallbackNoLongerReceives) {
  registerAllCallbacks();
  auto second = ndk::SharedRefBase::make<PowerCallback>();
  // Registration is two-way, so it has been answered before the next command makes the service
  // send an event.
  ASSERT_TRUE(sta->registerMeskCallback(second).isOk());
  ASSERT_EQ(intCommand("power", "8"), 1);
  std::vector<int32_t> received;
  ASSERT_TRUE(second->log.waitFor(1, &received));
  EXPECT_EQ(received, std::vector<int32_t>{8});
  // Looked at only once the event has reached the new callback, since an empty log before that
  // would prove nothing.
  EXPECT_TRUE(power->log.events().empty());
}

}  // namespace
}  // namespace mesk_e2e
