// The supplicant's peer-to-peer service: a client registers its peer-to-peer callback with it.
//
// A proxy may be shared between threads. An implementation, derived from
// BnMeskSupplicantP2pIface, is called on the platform's binder threads, several at once.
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

#include "aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h"
#include "aidl/vendor/mesk/hardware/wifi/supplicant/export.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

class BnMeskSupplicantP2pIface;

class MESK_SUPPLICANT_EXPORT IMeskSupplicantP2pIface : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static const std::string hash;
  static constexpr int32_t version = 2;
  // The fallback of every proxy of this interface for a code its remote does not know. Set it
  // before the proxies are in use and do not replace it while calls through them may run.
  static std::shared_ptr<IMeskSupplicantP2pIface> default_impl;

  IMeskSupplicantP2pIface();
  virtual ~IMeskSupplicantP2pIface();

  // The implementation itself for a binder made by this process's stub, a new proxy for any
  // other binder of this interface, and an empty pointer for anything else.
  static std::shared_ptr<IMeskSupplicantP2pIface> fromBinder(const ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IMeskSupplicantP2pIface>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IMeskSupplicantP2pIface>* instance);
  // False, and nothing changes, for an empty pointer.
  static bool setDefaultImpl(const std::shared_ptr<IMeskSupplicantP2pIface>& impl);
  static const std::shared_ptr<IMeskSupplicantP2pIface>& getDefaultImpl();

  // One-way: the status says only whether the platform took the call.
  virtual ndk::ScopedAStatus registerMeskP2pIfaceCallback(
      const std::shared_ptr<IMeskSupplicantP2pIfaceCallback>& callback) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;

 private:
  friend class BnMeskSupplicantP2pIface;
  friend class internal::LoadOrder;
  MESK_SUPPLICANT_HIDDEN static void registerClass();
  MESK_SUPPLICANT_HIDDEN static AIBinder_Class* binder_class;
  MESK_SUPPLICANT_HIDDEN static const char* const transaction_names[1];
};

// Declines the method with STATUS_UNKNOWN_TRANSACTION.
class MESK_SUPPLICANT_EXPORT IMeskSupplicantP2pIfaceDefault : public IMeskSupplicantP2pIface {
 public:
  ndk::ScopedAStatus registerMeskP2pIfaceCallback(
      const std::shared_ptr<IMeskSupplicantP2pIfaceCallback>& callback) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;
  ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

// The sending side over a binder of the service: one one-way transaction per call.
class MESK_SUPPLICANT_EXPORT BpMeskSupplicantP2pIface
    : public ndk::BpCInterface<IMeskSupplicantP2pIface> {
 public:
  explicit BpMeskSupplicantP2pIface(const ndk::SpAIBinder& binder);
  virtual ~BpMeskSupplicantP2pIface();

  ndk::ScopedAStatus registerMeskP2pIfaceCallback(
      const std::shared_ptr<IMeskSupplicantP2pIfaceCallback>& callback) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

  // The remote's answers to the meta-transactions, kept after the first success: -1 and "-1"
  // while unknown.
  std::atomic<int32_t> cached_version{-1};
  std::string cached_hash{"-1"};
  std::mutex cached_hash_mutex;
};

// The receiving side: derive the service implementation from it. Its binder is made on first
// asBinder and kept only weakly; a live binder keeps the implementation alive.
class MESK_SUPPLICANT_EXPORT BnMeskSupplicantP2pIface
    : public ndk::BnCInterface<IMeskSupplicantP2pIface> {
 public:
  BnMeskSupplicantP2pIface();
  virtual ~BnMeskSupplicantP2pIface();

  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant
