// The station service's event callback: the supplicant reports each detected power value to
// its client through it.
//
// A client implements it by deriving from BnMeskSupplicantStaIfaceCallback and registers it with
// IMeskSupplicantStaIface::registerMeskCallback; its events arrive on the platform's binder
// threads.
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

#include "aidl/vendor/mesk/hardware/wifi/supplicant/export.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

class BnMeskSupplicantStaIfaceCallback;

class MESK_SUPPLICANT_EXPORT IMeskSupplicantStaIfaceCallback : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static const std::string hash;
  static constexpr int32_t version = 2;
  // The fallback of every proxy of this interface for a code its remote does not know. Set it
  // before the proxies are in use and do not replace it while calls through them may run.
  static std::shared_ptr<IMeskSupplicantStaIfaceCallback> default_impl;

  IMeskSupplicantStaIfaceCallback();
  virtual ~IMeskSupplicantStaIfaceCallback();

  // The implementation itself for a binder made by this process's stub, a new proxy for any
  // other binder of this interface, and an empty pointer for anything else.
  static std::shared_ptr<IMeskSupplicantStaIfaceCallback> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(
      AParcel* parcel, const std::shared_ptr<IMeskSupplicantStaIfaceCallback>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IMeskSupplicantStaIfaceCallback>* instance);
  // False, and nothing changes, for an empty pointer.
  static bool setDefaultImpl(const std::shared_ptr<IMeskSupplicantStaIfaceCallback>& impl);
  static const std::shared_ptr<IMeskSupplicantStaIfaceCallback>& getDefaultImpl();

  // One-way: the status says only whether the platform took the call.
  virtual ndk::ScopedAStatus onPowerValueDetected(int32_t powerValue) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;

 private:
  friend class BnMeskSupplicantStaIfaceCallback;
  friend class internal::LoadOrder;
  MESK_SUPPLICANT_HIDDEN static void registerClass();
  MESK_SUPPLICANT_HIDDEN static AIBinder_Class* binder_class;
  MESK_SUPPLICANT_HIDDEN static const char* const transaction_names[1];
};

// Declines the method with STATUS_UNKNOWN_TRANSACTION.
class MESK_SUPPLICANT_EXPORT IMeskSupplicantStaIfaceCallbackDefault
    : public IMeskSupplicantStaIfaceCallback {
 public:
  ndk::ScopedAStatus onPowerValueDetected(int32_t powerValue) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

// The sending side over a binder of the callback: one one-way transaction per call.
class MESK_SUPPLICANT_EXPORT BpMeskSupplicantStaIfaceCallback
    : public ndk::BpCInterface<IMeskSupplicantStaIfaceCallback> {
 public:
  explicit BpMeskSupplicantStaIfaceCallback(const ndk::SpAIBinder& binder);
  virtual ~BpMeskSupplicantStaIfaceCallback();

  ndk::ScopedAStatus onPowerValueDetected(int32_t powerValue) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

  // The remote's answers to the meta-transactions, kept after the first success: -1 and "-1"
  // while unknown.
  std::atomic<int32_t> cached_version{-1};
  std::string cached_hash{"-1"};
  std::mutex cached_hash_mutex;
};

// The receiving side: derive the callback implementation from it. Its binder is made on first
// asBinder and kept only weakly; a live binder keeps the implementation alive.
class MESK_SUPPLICANT_EXPORT BnMeskSupplicantStaIfaceCallback
    : public ndk::BnCInterface<IMeskSupplicantStaIfaceCallback> {
 public:
  BnMeskSupplicantStaIfaceCallback();
  virtual ~BnMeskSupplicantStaIfaceCallback();

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant
