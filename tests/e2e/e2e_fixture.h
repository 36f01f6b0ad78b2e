// The fixture of every end-to-end test: a started environment of the selected driver, proxies of
// the two services looked up by name, and the client's three callback objects.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client_callbacks.h"
#include "environment.h"

namespace mesk_e2e {

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh environment and fresh client objects, as for a new test.
  void restart();

  // A new strong reference to the binder published under `name`, or null.
  ndk::SpAIBinder lookUp(const std::string& name);

  // The station service's answer to doIntCommand(command, argument); a failed call fails the
  // test and gives INT32_MIN.
  int32_t intCommand(const std::string& command, const std::string& argument = "");
  std::string stringCommand(const std::string& command, const std::string& argument = "");

  // Registers the three callback objects below and waits until the service holds all three
  // (the peer-to-peer registration is one-way).
  void registerAllCallbacks();

  std::unique_ptr<Environment> env;
  std::shared_ptr<supplicant::IMeskSupplicantStaIface> sta;
  std::shared_ptr<supplicant::IMeskSupplicantP2pIface> p2p;
  std::shared_ptr<PowerCallback> power;
  std::shared_ptr<CommonCallback> common;
  std::shared_ptr<P2pCallback> p2pCallback;
};

}  // namespace mesk_e2e
