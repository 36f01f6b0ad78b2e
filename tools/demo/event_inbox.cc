/*
 * Hands events from binder callbacks to one waiting thread. Each callback method forwards its
 * argument to the shared inbox and answers ok, the post methods append it under the mutex and
 * signal, and takeAfter() sleeps until enough have come, then empties the inbox.
 */
#include "event_inbox.h"

namespace mesk_demo {

void EventInbox::postPowerValue(int32_t powerValue) {
  std::lock_guard<std::mutex> lock(mMutex);
  mEvents.powerValues.push_back(powerValue);
  mArrived.notify_all();
}

void EventInbox::postCommonEvent(int32_t eventId, const std::string& eventData) {
  std::lock_guard<std::mutex> lock(mMutex);
  mEvents.commonEvents.emplace_back(eventId, eventData);
  mArrived.notify_all();
}

void EventInbox::postP2pState(const supplicant::MeskP2pIfaceStateChangeData& data) {
  std::lock_guard<std::mutex> lock(mMutex);
  mEvents.p2pStates.push_back(data);
  mArrived.notify_all();
}

// Reads all three lists, so the caller must hold mMutex, as the wait in takeAfter() does.
bool EventInbox::hasEach(size_t count) const {
  return mEvents.powerValues.size() >= count && mEvents.commonEvents.size() >= count &&
         mEvents.p2pStates.size() >= count;
}

EventInbox::Events EventInbox::takeAfter(size_t count, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mMutex);
  // With count 2, lists of 3, 2 and 1 events keep waiting for the third kind. The result is
  // ignored, since after a timeout whatever came is taken too.
  mArrived.wait_for(lock, wait, [&] { return hasEach(count); });
  Events taken = std::move(mEvents);
  // Leaves the inbox empty, so the next wait counts from zero.
  mEvents = Events();
  return taken;
}

// Counts only what has not been taken yet.
size_t EventInbox::total() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mEvents.powerValues.size() + mEvents.commonEvents.size() + mEvents.p2pStates.size();
}

ndk::ScopedAStatus InboxMeskCallback::onPowerValueDetected(int32_t powerValue) {
  mInbox->postPowerValue(powerValue);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus InboxCommonCallback::onCommonEvents(int32_t eventId,
                                                       const std::string& eventData) {
  mInbox->postCommonEvent(eventId, eventData);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus InboxP2pCallback::onP2pStateChanged(
    const supplicant::MeskP2pIfaceStateChangeData& data) {
  mInbox->postP2pState(data);
  return ndk::ScopedAStatus::ok();
}

}  // namespace mesk_demo
