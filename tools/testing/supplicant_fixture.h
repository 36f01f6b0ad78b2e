// A test on a MemorySystem with the reference supplicant serving; the test's thread is the
// client. Helpers for what the tools' tests ask of it again and again.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "memory_system.h"

namespace mesk_tools_testing {

class SupplicantFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  // A proxy of the station service, found anew.
  std::shared_ptr<aidl::vendor::mesk::hardware::wifi::supplicant::IMeskSupplicantStaIface> sta();
  // The answer to the STATE text command.
  std::string state();

  MemorySystem system;
};

// All a descriptor gives until its writing end is closed.
std::string readAll(int fd);

}  // namespace mesk_tools_testing
