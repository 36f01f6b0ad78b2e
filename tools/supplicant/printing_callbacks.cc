/*
 * Forwards events from three supplicant callback interfaces to an EventSink. Each factory moves
 * its sink into a new binder object; when an event arrives, that object renders the same values
 * twice, as a text line and as a JSON object, passes both to the sink and then replies ok. The
 * objects hold no lock, so a sink that touches shared data must do its own locking.
 */
#include "printing_callbacks.h"

#include <utility>

#include "value_format.h"

namespace mesk_tools {

namespace {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

class PrintingMeskCallback : public supplicant::BnMeskSupplicantStaIfaceCallback {
 public:
  explicit PrintingMeskCallback(EventSink sink) : mSink(std::move(sink)) {}
  // The sink runs before the reply is returned, so a slow sink keeps this binder thread busy.
  ndk::ScopedAStatus onPowerValueDetected(int32_t powerValue) override {
    mSink("onPowerValueDetected(powerValue=" + std::to_string(powerValue) + ")",
          Json::object({{"event", "onPowerValueDetected"}, {"powerValue", powerValue}}));
    return ndk::ScopedAStatus::ok();
  }

 private:
  EventSink mSink;
};

class PrintingCommonCallback : public supplicant::BnCommonSupplicantStaIfaceCallback {
 public:
  explicit PrintingCommonCallback(EventSink sink) : mSink(std::move(sink)) {}
  ndk::ScopedAStatus onCommonEvents(int32_t eventId, const std::string& eventData) override {
    // Only the text form goes through quoted(); the JSON object is given eventData as received.
    mSink("onCommonEvents(eventId=" + std::to_string(eventId) + ", eventData=" + quoted(eventData) +
              ")",
          Json::object(
              {{"event", "onCommonEvents"}, {"eventId", eventId}, {"eventData", eventData}}));
    return ndk::ScopedAStatus::ok();
  }

 private:
  EventSink mSink;
};

class PrintingP2pCallback : public supplicant::BnMeskSupplicantP2pIfaceCallback {
 public:
  explicit PrintingP2pCallback(EventSink sink) : mSink(std::move(sink)) {}
  ndk::ScopedAStatus onP2pStateChanged(
      const supplicant::MeskP2pIfaceStateChangeData& data) override {
    mSink("onP2pStateChanged(data=" + format(data) + ")",
          Json::object({{"event", "onP2pStateChanged"}, {"data", toJson(data)}}));
    return ndk::ScopedAStatus::ok();
  }

 private:
  EventSink mSink;
};

}  // namespace

std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback> newPrintingMeskCallback(
    EventSink sink) {
  // NDK binder objects must come from SharedRefBase::make, not std::make_shared, because they
  // later hand out shared_ptrs to themselves from the ownership it sets up.
  return ndk::SharedRefBase::make<PrintingMeskCallback>(std::move(sink));
}

std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback> newPrintingCommonCallback(
    EventSink sink) {
  return ndk::SharedRefBase::make<PrintingCommonCallback>(std::move(sink));
}

std::shared_ptr<supplicant::IMeskSupplicantP2pIfaceCallback> newPrintingP2pCallback(
    EventSink sink) {
  return ndk::SharedRefBase::make<PrintingP2pCallback>(std::move(sink));
}

}  // namespace mesk_tools
