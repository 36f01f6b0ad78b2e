// The station service's common event callback: an event number with a text, from the supplicant
// to its client.
//
// A client implements it by deriving from BnCommonSupplicantStaIfaceCallback and registers it
// with IMeskSupplicantStaIface::registerCommonCallback; its events arrive on the platform's binder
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

class BnCommonSupplicantStaIfaceCallback;

class MESK_SUPPLICANT_EXPORT ICommonSupplicantStaIfaceCallback : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static const std::string hash;
  static constexpr int32_t version = 2;
  // The fallback of every proxy of this interface for a code its remote does not know. Set it
  // before the proxies are in use and do not replace it while calls through them may run.
  static std::shared_ptr<ICommonSupplicantStaIfaceCallback> default_impl;

  ICommonSupplicantStaIfaceCallback();
  virtual ~ICommonSupplicantStaIfaceCallback();

  // The implementation itself for a binder made by this process's stub, a new proxy for any
  // other binder of this interface, and an empty pointer for anything else.
  static std::shared_ptr<ICommonSupplicantStaIfaceCallback> fromBinder(
      const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(
      AParcel* parcel, const std::shared_ptr<ICommonSupplicantStaIfaceCallback>& instance);
  static binder_status_t readFromParcel(
      const AParcel* parcel, std::shared_ptr<ICommonSupplicantStaIfaceCallback>* instance);
  // False, and nothing changes, for an empty pointer.
  static bool setDefaultImpl(const std::shared_ptr<ICommonSupplicantStaIfaceCallback>& impl);
  static const std::shared_ptr<ICommonSupplicantStaIfaceCallback>& getDefaultImpl();

  // One-way: the status says only whether the platform took the call.
  virtual ndk::ScopedAStatus onCommonEvents(int32_t eventId, const std::string& eventData) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;

 private:
  friend class BnCommonSupplicantStaIfaceCallback;
  friend class internal::LoadOrder;
  MESK_SUPPLICANT_HIDDEN static void registerClass();
  MESK_SUPPLICANT_HIDDEN static AIBinder_Class* binder_class;
  MESK_SUPPLICANT_HIDDEN static const char* const transaction_names[1];
};

// Declines the method with STATUS_UNKNOWN_TRANSACTION.
class MESK_SUPPLICANT_EXPORT ICommonSupplicantStaIfaceCallbackDefault
    : public ICommonSupplicantStaIfaceCallback {
 public:
  ndk::ScopedAStatus onCommonEvents(int32_t eventId, const std::string& eventData) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

// The sending side over a binder of the callback: one one-way transaction per call.
class MESK_SUPPLICANT_EXPORT BpCommonSupplicantStaIfaceCallback
    : public ndk::BpCInterface<ICommonSupplicantStaIfaceCallback> {
 public:
  explicit BpCommonSupplicantStaIfaceCallback(const ndk::SpAIBinder& binder);
  virtual ~BpCommonSupplicantStaIfaceCallback();

  ndk::ScopedAStatus onCommonEvents(int32_t eventId, const std::string& eventData) override;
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
class MESK_SUPPLICANT_EXPORT BnCommonSupplicantStaIfaceCallback
    : public ndk::BnCInterface<ICommonSupplicantStaIfaceCallback> {
 public:
  BnCommonSupplicantStaIfaceCallback();
  virtual ~BnCommonSupplicantStaIfaceCallback();

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant
