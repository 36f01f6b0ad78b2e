// A stand-in for a remote object of one of the package's interfaces: a local binder of a class
// defined here with the interface's descriptor. fromBinder turns it into a proxy, as it would a
// binder from another process, and every transaction reaches the script the test gives it.
//
// Not thread-safe; outlive every proxy made over its binder.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>

#include <functional>
#include <vector>

namespace mesk_test {

using Script =
    std::function<binder_status_t(transaction_code_t code, const AParcel* request, AParcel* reply)>;

class ScriptedRemote {
 public:
  explicit ScriptedRemote(const char* descriptor, Script script = nullptr);
  ~ScriptedRemote();
  ScriptedRemote(const ScriptedRemote&) = delete;
  ScriptedRemote& operator=(const ScriptedRemote&) = delete;

  void setScript(Script script) { script_ = std::move(script); }
  const ndk::SpAIBinder& binder() const { return binder_; }
  // The codes of the transactions that reached the script, in order.
  const std::vector<transaction_code_t>& codes() const { return codes_; }

 private:
  static binder_status_t onTransact(AIBinder* binder, transaction_code_t code,
                                    const AParcel* request, AParcel* reply);

  Script script_;
  std::vector<transaction_code_t> codes_;
  ndk::SpAIBinder binder_;
};

// Scripts and pieces of them.
// Answers with the transport status alone, writing nothing.
Script answerTransport(binder_status_t status);
// An ok status header, then whatever `result` writes (nothing when empty).
Script answerOk(std::function<void(AParcel* reply)> result = nullptr);
// A status header carrying `exception` (and, for EX_SERVICE_SPECIFIC, `serviceError`).
Script answerException(binder_exception_t exception, int32_t serviceError = 0);

}  // namespace mesk_test
