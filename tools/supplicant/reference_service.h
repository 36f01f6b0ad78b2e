// The reference supplicant: both services of the package (station and peer-to-peer) with the
// deterministic answers of reference_answers.h, standing in for a real supplicant so that the
// library can be exercised end to end. Both answer the dump transaction with the shared state
// and the shell-command transaction with the text commands of reference_commands.h.
//
// Thread-safe: calls arrive on any binder thread, several at once.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <android/binder_status.h>

#include <memory>
#include <string>
#include <vector>

#include "reference_state.h"

namespace mesk_tools {

inline constexpr char kDefaultInstance[] = "default";

// The names the services are published under: "<descriptor>/<instance>".
std::string staServiceName(const std::string& instance);
std::string p2pServiceName(const std::string& instance);

class ReferenceStaIface : public supplicant::BnMeskSupplicantStaIface {
 public:
  explicit ReferenceStaIface(std::shared_ptr<ReferenceSupplicant> supplicant);

  ndk::ScopedAStatus doIntCommand(const std::string& command, const std::string& argument,
                                  int32_t* result) override;
  ndk::ScopedAStatus doStringCommand(const std::string& command, const std::string& argument,
                                     std::string* result) override;
  ndk::ScopedAStatus getWifiGenerationStatus(supplicant::WifiGenerationStatus* result) override;
  ndk::ScopedAStatus registerMeskCallback(
      const std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback>& callback) override;
  ndk::ScopedAStatus registerCommonCallback(
      const std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback>& callback) override;
  ndk::ScopedAStatus getMeskSignalPollResults(
      const std::string& argument, std::vector<supplicant::MeskSignalPollResult>* result) override;
  ndk::ScopedAStatus setP2pAllowedWhenInfraStaDisabled(bool allowed) override;

  binder_status_t dump(int fd, const char** args, uint32_t count) override;
  binder_status_t handleShellCommand(int in, int out, int err, const char** args,
                                     uint32_t count) override;

 private:
  std::shared_ptr<ReferenceSupplicant> mSupplicant;
};

class ReferenceP2pIface : public supplicant::BnMeskSupplicantP2pIface {
 public:
  explicit ReferenceP2pIface(std::shared_ptr<ReferenceSupplicant> supplicant);

  ndk::ScopedAStatus registerMeskP2pIfaceCallback(
      const std::shared_ptr<supplicant::IMeskSupplicantP2pIfaceCallback>& callback) override;

  binder_status_t dump(int fd, const char** args, uint32_t count) override;
  binder_status_t handleShellCommand(int in, int out, int err, const char** args,
                                     uint32_t count) override;

 private:
  std::shared_ptr<ReferenceSupplicant> mSupplicant;
};

struct ReferenceServices {
  std::shared_ptr<ReferenceSupplicant> supplicant;
  std::shared_ptr<ReferenceStaIface> sta;
  std::shared_ptr<ReferenceP2pIface> p2p;
};

// Both services over one shared state; `log` as ReferenceSupplicant takes it.
ReferenceServices makeReferenceServices(ReferenceSupplicant::LogSink log = nullptr);

// Publishes both services under `instance` with the service manager of the calling thread's
// binder process. EX_NONE, or the first refusal (a transport status when no service manager
// runs); `failedName` then names the service that was refused.
binder_exception_t publishReferenceServices(const ReferenceServices& services,
                                            const std::string& instance, std::string* failedName);

}  // namespace mesk_tools
