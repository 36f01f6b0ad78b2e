// Received buffers go back to the driver in time on both sides: many times the 1 MiB receive
// space of each process passes through it, in requests the service gives back with its replies
// and in answers the client holds until its next call (small ones) or gives back at once (large
// ones). A buffer kept past its turn fills the space and fails the calls after it.
#include <gtest/gtest.h>

#include <string>

#include "e2e_fixture.h"

namespace mesk_e2e {
namespace {

using BuffersTest = EndToEndTest;

TEST_F(BuffersTest, EchoesBeyondTheReceiveSpaceKeepFlowing) {
  const struct {
    size_t length;  // characters, two bytes each on the wire
    int calls;
  } cases[] = {{7000, 150}, {100000, 12}};
  for (const auto& c : cases) {
    const std::string text(c.length, 'b');
    for (int i = 0; i < c.calls; ++i) {
      std::string answer;
      ndk::ScopedAStatus status = sta->doStringCommand("echo", text, &answer);
      ASSERT_TRUE(status.isOk()) << c.length << " characters, call " << i << ": "
                                 << status.getDescription();
      ASSERT_EQ(answer.size(), c.length);
    }
  }
  if (auto stats = env->deviceStats()) {
    EXPECT_LE(stats->outstandingBuffers, 1u) << "only this thread's last answer may be held";
  }
}

}  // namespace
}  // namespace mesk_e2e
