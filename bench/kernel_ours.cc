/*
 * Serves the benchmark calls through the platform's binder library. The station answers its two
 * command methods with a fixed or an echoed value and refuses the rest of its interface, while the
 * sink is a hand-defined binder class whose handler works on the parcel itself. Neither keeps
 * anything between calls, so threads of the pool share no data here.
 */
#include "kernel_ours.h"

#include <android/binder_parcel.h>

#include "kernel_wire.h"

namespace kbench {

namespace {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

class Station : public supplicant::BnMeskSupplicantStaIface {
 public:
  ndk::ScopedAStatus doIntCommand(const std::string&, const std::string&,
                                  int32_t* result) override {
    *result = kIntAnswer;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus doStringCommand(const std::string&, const std::string& second,
                                     std::string* result) override {
    *result = second;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getWifiGenerationStatus(supplicant::WifiGenerationStatus*) override {
    return unsupported();
  }
  ndk::ScopedAStatus registerMeskCallback(
      const std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback>&) override {
    return unsupported();
  }
  ndk::ScopedAStatus registerCommonCallback(
      const std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback>&) override {
    return unsupported();
  }
  ndk::ScopedAStatus getMeskSignalPollResults(
      const std::string&, std::vector<supplicant::MeskSignalPollResult>*) override {
    return unsupported();
  }
  ndk::ScopedAStatus setP2pAllowedWhenInfraStaDisabled(bool) override { return unsupported(); }

 private:
  static ndk::ScopedAStatus unsupported() {
    return ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
};

// The pointer given to AIBinder_new becomes the user data as it stands; nothing is allocated, so
// onDestroy has nothing to free.
void* onCreate(void* args) { return args; }
void onDestroy(void*) {}

binder_status_t takeBinders(AIBinder*, transaction_code_t code, const AParcel* in, AParcel* out) {
  if (code != kTakeBinders) return STATUS_UNKNOWN_TRANSACTION;
  int32_t count = 0;
  // libbinder_ndk has consumed the interface token by now, so the first word is the count;
  // answerBinderSink has to skip the token itself.
  binder_status_t status = AParcel_readInt32(in, &count);
  for (int32_t i = 0; status == STATUS_OK && i < count; ++i) {
    AIBinder* binder = nullptr;
    status = AParcel_readStrongBinder(in, &binder);
    // The read hands over a strong reference, dropped at once so that the binders of a call do not
    // pile up.
    AIBinder_decStrong(binder);
  }
  if (status != STATUS_OK) return status;
  return AParcel_writeInt32(out, count);
}

}  // namespace

std::shared_ptr<supplicant::IMeskSupplicantStaIface> makeStation() {
  return ndk::SharedRefBase::make<Station>();
}

const AIBinder_Class* binderSinkClass() {
  // Defined once, so that all callers get the same class pointer.
  static const AIBinder_Class* clazz =
      AIBinder_Class_define(kBinderSinkDescriptor, onCreate, onDestroy, takeBinders);
  return clazz;
}

}  // namespace kbench
