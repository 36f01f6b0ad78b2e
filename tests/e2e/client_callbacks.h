// The client's callback objects: stubs of the three callback interfaces that log what reaches
// them, so that a test can wait for events sent one-way from the service process.
//
// Thread-safe: events arrive on the client's binder threads while the test thread waits.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "patience.h"

namespace mesk_e2e {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

template <typename Event>
class EventLog {
 public:
  void add(Event event) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back(std::move(event));
    mChanged.notify_all();
  }

  // The events once at least `count` have arrived; false if they never do.
  bool waitFor(size_t count, std::vector<Event>* events = nullptr) {
    std::unique_lock<std::mutex> lock(mMutex);
    bool arrived = mChanged.wait_for(lock, kEventPatience, [&] { return mEvents.size() >= count; });
    if (events != nullptr) *events = mEvents;
    return arrived;
  }

  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Event> mEvents;
};

class PowerCallback : public supplicant::BnMeskSupplicantStaIfaceCallback {
 public:
  ndk::ScopedAStatus onPowerValueDetected(int32_t powerValue) override {
    log.add(powerValue);
    return ndk::ScopedAStatus::ok();
  }
  EventLog<int32_t> log;
};

class CommonCallback : public supplicant::BnCommonSupplicantStaIfaceCallback {
 public:
  ndk::ScopedAStatus onCommonEvents(int32_t eventId, const std::string& eventData) override {
    log.add({eventId, eventData});
    return ndk::ScopedAStatus::ok();
  }
  EventLog<std::pair<int32_t, std::string>> log;
};

class P2pCallback : public supplicant::BnMeskSupplicantP2pIfaceCallback {
 public:
  ndk::ScopedAStatus onP2pStateChanged(
      const supplicant::MeskP2pIfaceStateChangeData& data) override {
    log.add(data);
    return ndk::ScopedAStatus::ok();
  }
  EventLog<supplicant::MeskP2pIfaceStateChangeData> log;
};

}  // namespace mesk_e2e
