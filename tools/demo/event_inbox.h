// The demo client's three callback objects and the inbox they deliver to: events arrive on the
// client's binder threads and are taken by the demo's own thread, which waits for them.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mesk_demo {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

// Thread-safe.
class EventInbox {
 public:
  struct Events {
    std::vector<int32_t> powerValues;
    std::vector<std::pair<int32_t, std::string>> commonEvents;
    std::vector<supplicant::MeskP2pIfaceStateChangeData> p2pStates;
  };

  void postPowerValue(int32_t powerValue);
  void postCommonEvent(int32_t eventId, const std::string& eventData);
  void postP2pState(const supplicant::MeskP2pIfaceStateChangeData& data);

  // Waits until at least `count` events of each kind have arrived, or until `wait` has passed
  // (a guard against a lost event, not a speed limit). Then takes everything that arrived.
  Events takeAfter(size_t count, std::chrono::milliseconds wait);
  size_t total() const;

 private:
  bool hasEach(size_t count) const;

  mutable std::mutex mMutex;
  std::condition_variable mArrived;
  Events mEvents;
};

class InboxMeskCallback : public supplicant::BnMeskSupplicantStaIfaceCallback {
 public:
  explicit InboxMeskCallback(std::shared_ptr<EventInbox> inbox) : mInbox(std::move(inbox)) {}
  ndk::ScopedAStatus onPowerValueDetected(int32_t powerValue) override;

 private:
  std::shared_ptr<EventInbox> mInbox;
};

class InboxCommonCallback : public supplicant::BnCommonSupplicantStaIfaceCallback {
 public:
  explicit InboxCommonCallback(std::shared_ptr<EventInbox> inbox) : mInbox(std::move(inbox)) {}
  ndk::ScopedAStatus onCommonEvents(int32_t eventId, const std::string& eventData) override;

 private:
  std::shared_ptr<EventInbox> mInbox;
};

class InboxP2pCallback : public supplicant::BnMeskSupplicantP2pIfaceCallback {
 public:
  explicit InboxP2pCallback(std::shared_ptr<EventInbox> inbox) : mInbox(std::move(inbox)) {}
  ndk::ScopedAStatus onP2pStateChanged(
      const supplicant::MeskP2pIfaceStateChangeData& data) override;

 private:
  std::shared_ptr<EventInbox> mInbox;
};

}  // namespace mesk_demo
