// Implementations of the package's interfaces for the tests: each notes what reached it and
// answers as the test arranged. A service-specific error code other than 0 makes every method
// fail with it.
//
// Used from one thread at a time; transactions to local binders run on the caller's thread.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace mesk_test {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

// What every test implementation shares: the answer's status and a record of the calls.
struct Recorder {
  int32_t serviceError = 0;
  // Names in order of arrival; nothing here clears them, so a count covers the object's whole
  // life.
  std::vector<std::string> calls;

  ndk::ScopedAStatus answer(const char* method) {
    // Noted before the error is decided, so failing calls are counted too.
    calls.push_back(method);
    if (serviceError != 0) return ndk::ScopedAStatus::fromServiceSpecificError(serviceError);
    return ndk::ScopedAStatus::ok();
  }
};

// Each override stores its arguments, fills its output if it has one and `setOutputs` allows it,
// and ends with answer(). The status is thus settled last: a call that fails has still changed the
// fields and written its result.
class StaIface : public supplicant::BnMeskSupplicantStaIface, public Recorder {
 public:
  // `first` and `second` serve both text commands, so a test has to check them before the next
  // such call. `argument` belongs to the signal poll.
  std::string first, second, argument;
  bool allowed = false;
  // Strong references, held until the next registration replaces them; null when the client passed
  // none or a binder of another interface.
  std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback> meskCallback;
  std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback> commonCallback;
  // The answers; an answer left unset leaves the output as the dispatcher made it.
  bool setOutputs = true;
  int32_t intAnswer = 0;
  std::string stringAnswer;
  supplicant::WifiGenerationStatus statusAnswer;
  std::vector<supplicant::MeskSignalPollResult> pollAnswer;

  ndk::ScopedAStatus doIntCommand(const std::string& a, const std::string& b,
                                  int32_t* result) override {
    first = a, second = b;
    // In a call through the stub, `result` points at the dispatcher's variable, not the caller's.
    // Skipping the write therefore sends that variable's initial value, 0.
    if (setOutputs) *result = intAnswer;
    return answer("doIntCommand");
  }
  ndk::ScopedAStatus doStringCommand(const std::string& a, const std::string& b,
                                     std::string* result) override {
    first = a, second = b;
    if (setOutputs) *result = stringAnswer;
    return answer("doStringCommand");
  }
  ndk::ScopedAStatus getWifiGenerationStatus(supplicant::WifiGenerationStatus* result) override {
    if (setOutputs) *result = statusAnswer;
    return answer("getWifiGenerationStatus");
  }
  ndk::ScopedAStatus registerMeskCallback(
      const std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback>& callback) override {
    // Replaced even when the call then fails or brings null: a null registration with serviceError
    // 12 still drops the earlier callback.
    meskCallback = callback;
    return answer("registerMeskCallback");
  }
  ndk::ScopedAStatus registerCommonCallback(
      const std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback>& callback) override {
    commonCallback = callback;
    return answer("registerCommonCallback");
  }
  ndk::ScopedAStatus getMeskSignalPollResults(
      const std::string& a, std::vector<supplicant::MeskSignalPollResult>* result) override {
    argument = a;
    if (setOutputs) *result = pollAnswer;
    return answer("getMeskSignalPollResults");
  }
  ndk::ScopedAStatus setP2pAllowedWhenInfraStaDisabled(bool value) override {
    // The method is one-way, so an error from answer() does not reach a client behind a proxy;
    // this field shows a test what arrived.
    allowed = value;
    return answer("setP2pAllowedWhenInfraStaDisabled");
  }
};

class StaCallback : public supplicant::BnMeskSupplicantStaIfaceCallback, public Recorder {
 public:
  // Keeps each value received, whereas CommonCallback keeps the last event alone.
  std::vector<int32_t> powerValues;
  ndk::ScopedAStatus onPowerValueDetected(int32_t powerValue) override {
    powerValues.push_back(powerValue);
    return answer("onPowerValueDetected");
  }
};

class CommonCallback : public supplicant::BnCommonSupplicantStaIfaceCallback, public Recorder {
 public:
  int32_t eventId = 0;
  std::string eventData;
  ndk::ScopedAStatus onCommonEvents(int32_t id, const std::string& data) override {
    eventId = id, eventData = data;
    return answer("onCommonEvents");
  }
};

class P2pIface : public supplicant::BnMeskSupplicantP2pIface, public Recorder {
 public:
  std::shared_ptr<supplicant::IMeskSupplicantP2pIfaceCallback> callback;
  ndk::ScopedAStatus registerMeskP2pIfaceCallback(
      const std::shared_ptr<supplicant::IMeskSupplicantP2pIfaceCallback>& value) override {
    callback = value;
    return answer("registerMeskP2pIfaceCallback");
  }
};

class P2pCallback : public supplicant::BnMeskSupplicantP2pIfaceCallback, public Recorder {
 public:
  // Holds copies, since the record passed in is a reference that need not outlive the call.
  std::vector<supplicant::MeskP2pIfaceStateChangeData> changes;
  ndk::ScopedAStatus onP2pStateChanged(
      const supplicant::MeskP2pIfaceStateChangeData& data) override {
    changes.push_back(data);
    return answer("onP2pStateChanged");
  }
};

// The fields of a record, to compare records and print them when they differ.
inline auto fieldsOf(const supplicant::WifiGenerationStatus& r) {
  return std::make_tuple(r.value, r.flag1, r.flag2);
}
inline auto fieldsOf(const supplicant::MeskSignalPollResult& r) {
  return std::make_tuple(r.value1, r.value2, r.value3, r.value4, r.value5, r.value6, r.value7,
                         r.value8, r.value9, r.value10, r.value11, r.value12, r.value13, r.value14);
}
inline auto fieldsOf(const supplicant::MeskP2pIfaceStateChangeData& r) {
  return std::make_tuple(r.value1, r.value2, r.bytes, r.fixedBytes, r.value3, r.value4);
}
// Overloads for single records have to stand above this template. The records live in another
// namespace, so the call inside finds functions declared here before it, and one added below would
// be missed.
template <typename Record>
auto fieldsOf(const std::vector<Record>& records) {
  // decltype does not evaluate its operand, so front() is not called and an empty vector is fine.
  std::vector<decltype(fieldsOf(records.front()))> fields;
  for (const Record& r : records) fields.push_back(fieldsOf(r));
  return fields;
}

// A signal-poll record whose fields are base, base + 1, ..., base + 13.
inline supplicant::MeskSignalPollResult pollResult(int32_t base) {
  supplicant::MeskSignalPollResult r;
  int32_t* fields[] = {&r.value1,  &r.value2,  &r.value3,  &r.value4, &r.value5,
                       &r.value6,  &r.value7,  &r.value8,  &r.value9, &r.value10,
                       &r.value11, &r.value12, &r.value13, &r.value14};
  // `base` must not exceed INT32_MAX - 13, or the addition overflows; pollResult(40) fills 40 to
  // 53.
  for (int32_t i = 0; i < 14; ++i) *fields[i] = base + i;
  return r;
}

}  // namespace mesk_test
