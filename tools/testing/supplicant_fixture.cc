/*
 * Starts the supplicant before each test and reaches it through a new service lookup per request,
 * so no proxy is carried over from an earlier supplicant.
 */
#include "supplicant_fixture.h"

#include <android/binder_manager.h>
#include <unistd.h>

#include <cerrno>

#include "reference_service.h"

namespace mesk_tools_testing {

using aidl::vendor::mesk::hardware::wifi::supplicant::IMeskSupplicantStaIface;

void SupplicantFixture::SetUp() {
  // A failed ASSERT here makes the test framework skip the test's body.
  ASSERT_TRUE(system.error().empty()) << system.error();
  ASSERT_TRUE(system.startSupplicant()) << system.error();
}

std::shared_ptr<IMeskSupplicantStaIface> SupplicantFixture::sta() {
  std::string name = mesk_tools::staServiceName(mesk_tools::kDefaultInstance);
  return IMeskSupplicantStaIface::fromBinder(
      ndk::SpAIBinder(AServiceManager_checkService(name.c_str())));
}

std::string SupplicantFixture::state() {
  std::string answer;
  std::shared_ptr<IMeskSupplicantStaIface> station = sta();
  // The null test comes first, so a missing service is a recorded failure and not a crash; the
  // answer is then empty.
  EXPECT_TRUE(station != nullptr && station->doStringCommand("STATE", "", &answer).isOk());
  return answer;
}

std::string readAll(int fd) {
  std::string text;
  char buffer[512];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) != 0) {
    // An interrupted read is tried again; another error ends the loop with the text read so far.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

}  // namespace mesk_tools_testing
