// Implementations of the package's five interfaces for the harnesses. Each checks that what
// reaches it is sane (strings valid UTF-8, callbacks of their own interface and answering as
// one, descriptors that can be used), keeps the wire form of every call's arguments and of the
// output it leaves, and answers with a status and an output taken from the input attached to it
// (with none attached: ok, output untouched).
//
// Thread-safe: the record of calls is locked, and an attached input is only read by the thread
// that attached it while it waits for the call.
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h>
#include <android/binder_auto_utils.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_values.h"

namespace mesk_fuzz {

// The code a dump or shell command is recorded under: no method has it.
inline constexpr transaction_code_t kDumpCall = 0;
inline constexpr transaction_code_t kShellCommandCall = 0xffffffff;

// One call that reached an implementation.
struct Served {
  transaction_code_t code = 0;
  Wire arguments;
  // What it answered: the status, and the output it left (empty for methods without one).
  ndk::ScopedAStatus status;
  Wire output;
};

void checkSane(const std::string& value);
inline void checkSane(int32_t) {}
inline void checkSane(bool) {}
inline void checkSane(const supplicant::WifiGenerationStatus&) {}
inline void checkSane(const supplicant::MeskP2pIfaceStateChangeData&) {}

// A callback is empty, or an object of its own interface that answers the meta-transactions as
// the package does.
template <typename Callback>
void checkSane(const std::shared_ptr<Callback>& callback) {
  if (callback == nullptr) return;
  const ndk::SpAIBinder binder = callback->asBinder();
  FUZZ_EXPECT(binder.get() != nullptr, "a callback arrived without a binder");
  const AIBinder_Class* clazz = AIBinder_getClass(binder.get());
  FUZZ_EXPECT(clazz != nullptr &&
                  std::strcmp(AIBinder_Class_getDescriptor(clazz), Callback::descriptor) == 0,
              "a callback arrived with a binder of another interface");
  int32_t version = 0;
  const ndk::ScopedAStatus status = callback->getInterfaceVersion(&version);
  FUZZ_EXPECT(status.isOk() && version == Callback::version,
              "a callback arrived that does not answer its version: %s, %d",
              status.getDescription().c_str(), version);
}

class Servant {
 public:
  // Answers from `in` until detached (null).
  void attach(FuzzInput* in) {
    std::lock_guard<std::mutex> lock(mMutex);
    mInput = in;
  }
  std::vector<Served> takeServed() {
    std::lock_guard<std::mutex> lock(mMutex);
    return std::move(mServed);
  }

 protected:
  template <typename Result, typename... Args>
  ndk::ScopedAStatus serve(transaction_code_t code, Result* result, const Args&... args) {
    (checkSane(args), ...);
    std::lock_guard<std::mutex> lock(mMutex);
    Served served{code, wireOf(args...), answer(), {}};
    if (mInput != nullptr && mInput->flag()) take(*mInput, result);
    served.output = wireOf(*result);
    return keep(std::move(served));
  }

  template <typename... Args>
  ndk::ScopedAStatus serveWithoutResult(transaction_code_t code, const Args&... args) {
    (checkSane(args), ...);
    std::lock_guard<std::mutex> lock(mMutex);
    return keep(Served{code, wireOf(args...), answer(), {}});
  }

  binder_status_t serveDump(transaction_code_t code, const int* fds, size_t fdCount,
                            const char** args, uint32_t count);

 private:
  ndk::ScopedAStatus answer() {
    return mInput != nullptr ? takeStatus(*mInput) : ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus keep(Served served) {
    ndk::ScopedAStatus status = copyStatus(served.status.get());
    mServed.push_back(std::move(served));
    return status;
  }

  std::mutex mMutex;
  FuzzInput* mInput = nullptr;
  std::vector<Served> mServed;
};

class FuzzStaIface : public supplicant::BnMeskSupplicantStaIface, public Servant {
 public:
  ndk::ScopedAStatus doIntCommand(const std::string& first, const std::string& second,
                                  int32_t* result) override;
  ndk::ScopedAStatus doStringCommand(const std::string& first, const std::string& second,
                                     std::string* result) override;
  ndk::ScopedAStatus getWifiGenerationStatus(supplicant::WifiGenerationStatus* result) override;
  ndk::ScopedAStatus registerMeskCallback(
      const std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback>& callback) override;
  ndk::ScopedAStatus registerCommonCallback(
      const std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback>& callback) override;
  ndk::ScopedAStatus getMeskSignalPollResults(
      const std::string& argument, std::vector<supplicant::MeskSignalPollResult>* result) override;
  ndk::ScopedAStatus setP2pAllowedWhenInfraStaDisabled(bool allowed) override;
  binder_status_t dump(int fd, const char** args, uint32_t count) override;
  binder_status_t handleShellCommand(int in, int out, int err, const char** args,
                                     uint32_t count) override;
};

class FuzzStaCallback : public supplicant::BnMeskSupplicantStaIfaceCallback, public Servant {
 public:
  ndk::ScopedAStatus onPowerValueDetected(int32_t powerValue) override;
  binder_status_t dump(int fd, const char** args, uint32_t count) override;
};

class FuzzCommonCallback : public supplicant::BnCommonSupplicantStaIfaceCallback, public Servant {
 public:
  ndk::ScopedAStatus onCommonEvents(int32_t eventId, const std::string& eventData) override;
  binder_status_t dump(int fd, const char** args, uint32_t count) override;
};

class FuzzP2pIface : public supplicant::BnMeskSupplicantP2pIface, public Servant {
 public:
  ndk::ScopedAStatus registerMeskP2pIfaceCallback(
      const std::shared_ptr<supplicant::IMeskSupplicantP2pIfaceCallback>& callback) override;
  binder_status_t dump(int fd, const char** args, uint32_t count) override;
};

class FuzzP2pCallback : public supplicant::BnMeskSupplicantP2pIfaceCallback, public Servant {
 public:
  ndk::ScopedAStatus onP2pStateChanged(
      const supplicant::MeskP2pIfaceStateChangeData& data) override;
  binder_status_t dump(int fd, const char** args, uint32_t count) override;
};

}  // namespace mesk_fuzz
