#include "printing_callbacks.h"

#include <cstdio>
#include <mutex>

#include "value_format.h"

namespace mesk_tools {

namespace {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

class PrintingMeskCallback : public supplicant::BnMeskSupplicantStaIfaceCallback {
 public:
  ndk::ScopedAStatus onPowerValueDetected(int32_t powerValue) override {
    printLine("onPowerValueDetected(" + std::to_string(powerValue) + ")");
    return ndk::ScopedAStatus::ok();
  }
};

class PrintingCommonCallback : public supplicant::BnCommonSupplicantStaIfaceCallback {
 public:
  ndk::ScopedAStatus onCommonEvents(int32_t eventId, const std::string& eventData) override {
    printLine("onCommonEvents(" + std::to_string(eventId) + ", " + quoted(eventData) + ")");
    return ndk::ScopedAStatus::ok();
  }
};

class PrintingP2pCallback : public supplicant::BnMeskSupplicantP2pIfaceCallback {
 public:
  ndk::ScopedAStatus onP2pStateChanged(
      const supplicant::MeskP2pIfaceStateChangeData& data) override {
    printLine("onP2pStateChanged(" + format(data) + ")");
    return ndk::ScopedAStatus::ok();
  }
};

}  // namespace

void printLine(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback> newPrintingMeskCallback() {
  return ndk::SharedRefBase::make<PrintingMeskCallback>();
}

std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback> newPrintingCommonCallback() {
  return ndk::SharedRefBase::make<PrintingCommonCallback>();
}

std::shared_ptr<supplicant::IMeskSupplicantP2pIfaceCallback> newPrintingP2pCallback() {
  return ndk::SharedRefBase::make<PrintingP2pCallback>();
}

}  // namespace mesk_tools
