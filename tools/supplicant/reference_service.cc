#include "reference_service.h"

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>

#include <utility>

#include "reference_answers.h"

namespace mesk_tools {

namespace {

using supplicant::ICommonSupplicantStaIfaceCallback;
using supplicant::IMeskSupplicantP2pIface;
using supplicant::IMeskSupplicantP2pIfaceCallback;
using supplicant::IMeskSupplicantStaIface;
using supplicant::IMeskSupplicantStaIfaceCallback;

const char* yesNo(bool value) { return value ? "yes" : "no"; }

std::string failed(const ndk::ScopedAStatus& status) {
  return "failed(" + status.getDescription() + ")";
}

// A status that says the callback's process is gone, so that holding it is pointless.
bool isDead(const ndk::ScopedAStatus& status) {
  return status.getExceptionCode() == EX_TRANSACTION_FAILED &&
         status.getStatus() == STATUS_DEAD_OBJECT;
}

template <typename Callback>
std::string versionAndHash(const std::shared_ptr<Callback>& callback) {
  if (callback == nullptr) return "none";
  int32_t version = 0;
  ndk::ScopedAStatus status = callback->getInterfaceVersion(&version);
  if (!status.isOk()) return failed(status);
  std::string hash;
  status = callback->getInterfaceHash(&hash);
  if (!status.isOk()) return failed(status);
  return std::to_string(version) + "/" + hash;
}

}  // namespace

std::string staServiceName(const std::string& instance) {
  return std::string(IMeskSupplicantStaIface::descriptor) + "/" + instance;
}

std::string p2pServiceName(const std::string& instance) {
  return std::string(IMeskSupplicantP2pIface::descriptor) + "/" + instance;
}

void ReferenceSupplicant::setP2pAllowed(bool allowed) {
  std::lock_guard<std::mutex> lock(mMutex);
  mP2pAllowed = allowed;
}

void ReferenceSupplicant::setMeskCallback(
    std::shared_ptr<IMeskSupplicantStaIfaceCallback> callback) {
  std::lock_guard<std::mutex> lock(mMutex);
  mCallbacks.mesk = std::move(callback);
}

void ReferenceSupplicant::setCommonCallback(
    std::shared_ptr<ICommonSupplicantStaIfaceCallback> callback) {
  std::lock_guard<std::mutex> lock(mMutex);
  mCallbacks.common = std::move(callback);
}

void ReferenceSupplicant::setP2pCallback(
    std::shared_ptr<IMeskSupplicantP2pIfaceCallback> callback) {
  std::lock_guard<std::mutex> lock(mMutex);
  mCallbacks.p2p = std::move(callback);
}

std::string ReferenceSupplicant::state() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return std::string("p2pAllowed=") + (mP2pAllowed ? "true" : "false") +
         " meskCallback=" + yesNo(mCallbacks.mesk != nullptr) +
         " commonCallback=" + yesNo(mCallbacks.common != nullptr) +
         " p2pCallback=" + yesNo(mCallbacks.p2p != nullptr);
}

ReferenceSupplicant::Callbacks ReferenceSupplicant::callbacks() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mCallbacks;
}

template <typename Callback>
void ReferenceSupplicant::dropIfStill(std::shared_ptr<Callback>* slot,
                                      const std::shared_ptr<Callback>& dead) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (*slot == dead) slot->reset();
}

std::string ReferenceSupplicant::sendEvents(const std::string& argument) {
  // The calls go out without the lock: a callback may be slow, or call back into us.
  Callbacks targets = callbacks();
  auto outcome = [&](auto* slot, const auto& callback, const ndk::ScopedAStatus& status) {
    if (status.isOk()) return std::string("sent");
    if (isDead(status)) dropIfStill(slot, callback);
    return failed(status);
  };
  std::string mesk = "none";
  if (targets.mesk != nullptr) {
    mesk = outcome(&mCallbacks.mesk, targets.mesk,
                   targets.mesk->onPowerValueDetected(powerValueFor(argument)));
  }
  std::string common = "none";
  if (targets.common != nullptr) {
    common = outcome(
        &mCallbacks.common, targets.common,
        targets.common->onCommonEvents(commonEventIdFor(argument), commonEventDataFor(argument)));
  }
  std::string p2p = "none";
  if (targets.p2p != nullptr) {
    p2p = outcome(&mCallbacks.p2p, targets.p2p,
                  targets.p2p->onP2pStateChanged(p2pStateFor(argument)));
  }
  return "onPowerValueDetected=" + mesk + " onCommonEvents=" + common + " onP2pStateChanged=" + p2p;
}

std::string ReferenceSupplicant::callbackInfo() {
  Callbacks targets = callbacks();
  return std::string(IMeskSupplicantStaIfaceCallback::descriptor) + "=" +
         versionAndHash(targets.mesk) + " " + ICommonSupplicantStaIfaceCallback::descriptor + "=" +
         versionAndHash(targets.common) + " " + IMeskSupplicantP2pIfaceCallback::descriptor + "=" +
         versionAndHash(targets.p2p);
}

ReferenceStaIface::ReferenceStaIface(std::shared_ptr<ReferenceSupplicant> supplicant)
    : mSupplicant(std::move(supplicant)) {}

ndk::ScopedAStatus ReferenceStaIface::doIntCommand(const std::string& command,
                                                   const std::string& argument, int32_t* result) {
  if (command == kFailCommand) {
    return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(failureCode(argument),
                                                                   "FAIL requested");
  }
  *result = intCommandAnswer(command);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ReferenceStaIface::doStringCommand(const std::string& command,
                                                      const std::string& argument,
                                                      std::string* result) {
  if (command == kFailCommand) {
    return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(failureCode(argument),
                                                                   "FAIL requested");
  }
  if (command == kEventCommand) {
    *result = mSupplicant->sendEvents(argument);
  } else if (command == kStateCommand) {
    *result = mSupplicant->state();
  } else if (command == kCallerCommand) {
    *result = "uid=" + std::to_string(AIBinder_getCallingUid()) +
              " pid=" + std::to_string(AIBinder_getCallingPid());
  } else if (command == kCallbackInfoCommand) {
    *result = mSupplicant->callbackInfo();
  } else {
    *result = stringCommandEcho(command, argument);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ReferenceStaIface::getWifiGenerationStatus(
    supplicant::WifiGenerationStatus* result) {
  *result = generationStatus();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ReferenceStaIface::registerMeskCallback(
    const std::shared_ptr<IMeskSupplicantStaIfaceCallback>& callback) {
  mSupplicant->setMeskCallback(callback);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ReferenceStaIface::registerCommonCallback(
    const std::shared_ptr<ICommonSupplicantStaIfaceCallback>& callback) {
  mSupplicant->setCommonCallback(callback);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ReferenceStaIface::getMeskSignalPollResults(
    const std::string& argument, std::vector<supplicant::MeskSignalPollResult>* result) {
  *result = signalPollResultsFor(argument);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ReferenceStaIface::setP2pAllowedWhenInfraStaDisabled(bool allowed) {
  mSupplicant->setP2pAllowed(allowed);
  return ndk::ScopedAStatus::ok();
}

ReferenceP2pIface::ReferenceP2pIface(std::shared_ptr<ReferenceSupplicant> supplicant)
    : mSupplicant(std::move(supplicant)) {}

ndk::ScopedAStatus ReferenceP2pIface::registerMeskP2pIfaceCallback(
    const std::shared_ptr<IMeskSupplicantP2pIfaceCallback>& callback) {
  mSupplicant->setP2pCallback(callback);
  return ndk::ScopedAStatus::ok();
}

ReferenceServices makeReferenceServices() {
  ReferenceServices services;
  services.supplicant = std::make_shared<ReferenceSupplicant>();
  services.sta = ndk::SharedRefBase::make<ReferenceStaIface>(services.supplicant);
  services.p2p = ndk::SharedRefBase::make<ReferenceP2pIface>(services.supplicant);
  return services;
}

binder_exception_t publishReferenceServices(const ReferenceServices& services,
                                            const std::string& instance, std::string* failedName) {
  const std::pair<std::string, ndk::SpAIBinder> published[] = {
      {staServiceName(instance), services.sta->asBinder()},
      {p2pServiceName(instance), services.p2p->asBinder()},
  };
  for (const auto& [name, binder] : published) {
    binder_exception_t result = AServiceManager_addService(binder.get(), name.c_str());
    if (result != EX_NONE) {
      if (failedName != nullptr) *failedName = name;
      return result;
    }
  }
  return EX_NONE;
}

}  // namespace mesk_tools
