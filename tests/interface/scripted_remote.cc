/*
 * Lets a script play the remote side of an interface through a binder created in this process. The
 * constructor makes the binder with the ScriptedRemote itself as user data; each transaction is
 * led back to that object, its code is recorded and the script decides the reply. The answer
 * functions build such scripts.
 */
#include "scripted_remote.h"

#include <map>
#include <mutex>
#include <string>

namespace mesk_test {

namespace {

// Handing the creation argument back unchanged makes the ScriptedRemote the binder's user data.
void* keepArgs(void* args) { return args; }
void forgetUserData(void* /*userData*/) {}

// One class per descriptor for the whole process, as the platform keeps classes forever.
const AIBinder_Class* scriptedClassFor(const char* descriptor,
                                       AIBinder_Class_onTransact onTransact) {
  static std::mutex mutex;
  static std::map<std::string, AIBinder_Class*> classes;
  std::lock_guard<std::mutex> lock(mutex);
  // A later request for a known descriptor gets the stored class, whatever onTransact it passes.
  auto [entry, added] = classes.try_emplace(descriptor, nullptr);
  if (added) {
    entry->second =
        AIBinder_Class_define(entry->first.c_str(), keepArgs, forgetUserData, onTransact);
  }
  return entry->second;
}

}  // namespace

ScriptedRemote::ScriptedRemote(const char* descriptor, Script script)
    : script_(std::move(script)),
      binder_(AIBinder_new(scriptedClassFor(descriptor, onTransact), this)) {}

ScriptedRemote::~ScriptedRemote() = default;

binder_status_t ScriptedRemote::onTransact(AIBinder* binder, transaction_code_t code,
                                           const AParcel* request, AParcel* reply) {
  auto* self = static_cast<ScriptedRemote*>(AIBinder_getUserData(binder));
  // Noted before the script check, so codes refused for want of a script are listed too.
  self->codes_.push_back(code);
  if (!self->script_) return STATUS_UNKNOWN_TRANSACTION;
  return self->script_(code, request, reply);
}

Script answerTransport(binder_status_t status) {
  return [status](transaction_code_t, const AParcel*, AParcel*) { return status; };
}

Script answerOk(std::function<void(AParcel* reply)> result) {
  return [result](transaction_code_t, const AParcel*, AParcel* reply) {
    ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
    binder_status_t status = AParcel_writeStatusHeader(reply, ok.get());
    if (status == STATUS_OK && result) result(reply);
    return status;
  };
}

Script answerException(binder_exception_t exception, int32_t serviceError) {
  return [exception, serviceError](transaction_code_t, const AParcel*, AParcel* reply) {
    // The error travels in the reply; the returned status tells just whether the header was
    // written.
    ndk::ScopedAStatus error(exception == EX_SERVICE_SPECIFIC
                                 ? AStatus_fromServiceSpecificError(serviceError)
                                 : AStatus_fromExceptionCode(exception));
    return AParcel_writeStatusHeader(reply, error.get());
  };
}

}  // namespace mesk_test
