// A station callback that keeps the last power value it was told of. It runs
// on one of the client's binder threads: the client's thread pool must be
// started before the service can call it.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/BnMeskSupplicantStaIfaceCallback.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace example {

class PowerListener
    : public aidl::vendor::mesk::hardware::wifi::supplicant::BnMeskSupplicantStaIfaceCallback {
 public:
  ndk::ScopedAStatus onPowerValueDetected(int32_t value) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mValue = value;
    mThread = std::this_thread::get_id();
    mHeard = true;
    mArrived.notify_all();
    return ndk::ScopedAStatus::ok();
  }

  // The value and the thread it arrived on; false when none came within ten seconds.
  bool await(int32_t* value, std::thread::id* thread = nullptr) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mArrived.wait_for(lock, std::chrono::seconds(10), [&] { return mHeard; })) {
      return false;
    }
    *value = mValue;
    if (thread != nullptr) *thread = mThread;
    return true;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mArrived;
  bool mHeard = false;
  int32_t mValue = 0;
  std::thread::id mThread;
};

}  // namespace example
