// The supplicant's station service: two text commands, the Wi-Fi generation status, the
// signal-poll results, registration of the two station callbacks and the peer-to-peer policy.
//
// A proxy may be shared between threads. An implementation, derived from
// BnMeskSupplicantStaIface, is called on the platform's binder threads, several at once.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h"
#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h"
#include "aidl/vendor/mesk/hardware/wifi/supplicant/MeskSignalPollResult.h"
#include "aidl/vendor/mesk/hardware/wifi/supplicant/WifiGenerationStatus.h"
#include "aidl/vendor/mesk/hardware/wifi/supplicant/export.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

class BnMeskSupplicantStaIface;

class MESK_SUPPLICANT_EXPORT IMeskSupplicantStaIface : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static const std::string hash;
  static constexpr int32_t version = 2;
  // The fallback of every proxy of this interface for a code its remote does not know. Set it
  // before the proxies are in use and do not replace it while calls through them may run.
  static std::shared_ptr<IMeskSupplicantStaIface> default_impl;

  IMeskSupplicantStaIface();
  virtual ~IMeskSupplicantStaIface();

  // The implementation itself for a binder made by this process's stub, a new proxy for any
  // other binder of this interface, and an empty pointer for anything else.
  static std::shared_ptr<IMeskSupplicantStaIface> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IMeskSupplicantStaIface>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IMeskSupplicantStaIface>* instance);
  // False, and nothing changes, for an empty pointer.
  static bool setDefaultImpl(const std::shared_ptr<IMeskSupplicantStaIface>& impl);
  static const std::shared_ptr<IMeskSupplicantStaIface>& getDefaultImpl();

  virtual ndk::ScopedAStatus doIntCommand(const std::string& first, const std::string& second,
                                          int32_t* result) = 0;
  virtual ndk::ScopedAStatus doStringCommand(const std::string& first, const std::string& second,
                                             std::string* result) = 0;
  virtual ndk::ScopedAStatus getWifiGenerationStatus(WifiGenerationStatus* result) = 0;
  virtual ndk::ScopedAStatus registerMeskCallback(
      const std::shared_ptr<IMeskSupplicantStaIfaceCallback>& callback) = 0;
  virtual ndk::ScopedAStatus registerCommonCallback(
      const std::shared_ptr<ICommonSupplicantStaIfaceCallback>& callback) = 0;
  virtual ndk::ScopedAStatus getMeskSignalPollResults(
      const std::string& argument, std::vector<MeskSignalPollResult>* result) = 0;
  // One-way: the status says only whether the platform took the call.
  virtual ndk::ScopedAStatus setP2pAllowedWhenInfraStaDisabled(bool allowed) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;

 private:
  friend class BnMeskSupplicantStaIface;
  friend class internal::LoadOrder;
  MESK_SUPPLICANT_HIDDEN static void registerClass();
  MESK_SUPPLICANT_HIDDEN static AIBinder_Class* binder_class;
  MESK_SUPPLICANT_HIDDEN static const char* const transaction_names[7];
};

// Declines every method with STATUS_UNKNOWN_TRANSACTION and leaves the outputs alone.
class MESK_SUPPLICANT_EXPORT IMeskSupplicantStaIfaceDefault : public IMeskSupplicantStaIface {
 public:
  ndk::ScopedAStatus doIntCommand(const std::string& first, const std::string& second,
                                  int32_t* result) override;
  ndk::ScopedAStatus doStringCommand(const std::string& first, const std::string& second,
                                     std::string* result) override;
  ndk::ScopedAStatus getWifiGenerationStatus(WifiGenerationStatus* result) override;
  ndk::ScopedAStatus registerMeskCallback(
      const std::shared_ptr<IMeskSupplicantStaIfaceCallback>& callback) override;
  ndk::ScopedAStatus registerCommonCallback(
      const std::shared_ptr<ICommonSupplicantStaIfaceCallback>& callback) override;
  ndk::ScopedAStatus getMeskSignalPollResults(const std::string& argument,
                                              std::vector<MeskSignalPollResult>* result) override;
  ndk::ScopedAStatus setP2pAllowedWhenInfraStaDisabled(bool allowed) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

// The client side over a binder of the service: one transaction per call.
class MESK_SUPPLICANT_EXPORT BpMeskSupplicantStaIface
    : public ndk::BpCInterface<IMeskSupplicantStaIface> {
 public:
  explicit BpMeskSupplicantStaIface(const ndk::SpAIBinder& binder);
  virtual ~BpMeskSupplicantStaIface();

  ndk::ScopedAStatus doIntCommand(const std::string& first, const std::string& second,
                                  int32_t* result) override;
  ndk::ScopedAStatus doStringCommand(const std::string& first, const std::string& second,
                                     std::string* result) override;
  ndk::ScopedAStatus getWifiGenerationStatus(WifiGenerationStatus* result) override;
  ndk::ScopedAStatus registerMeskCallback(
      const std::shared_ptr<IMeskSupplicantStaIfaceCallback>& callback) override;
  ndk::ScopedAStatus registerCommonCallback(
      const std::shared_ptr<ICommonSupplicantStaIfaceCallback>& callback) override;
  ndk::ScopedAStatus getMeskSignalPollResults(const std::string& argument,
                                              std::vector<MeskSignalPollResult>* result) override;
  ndk::ScopedAStatus setP2pAllowedWhenInfraStaDisabled(bool allowed) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

  // The remote's answers to the meta-transactions, kept after the first success: -1 and "-1"
  // while unknown.
  std::atomic<int32_t> cached_version{-1};
  std::string cached_hash{"-1"};
  std::mutex cached_hash_mutex;
};

// The server side: derive the service implementation from it. Its binder is made on first
// asBinder and kept only weakly; a live binder keeps the implementation alive.
class MESK_SUPPLICANT_EXPORT BnMeskSupplicantStaIface
    : public ndk::BnCInterface<IMeskSupplicantStaIface> {
 public:
  BnMeskSupplicantStaIface();
  virtual ~BnMeskSupplicantStaIface();

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant
