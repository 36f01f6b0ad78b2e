/*
 * Puts two binder interfaces over one shared ReferenceSupplicant. Each interface method first
 * counts itself there, then either answers through the functions of reference_answers.h or stores
 * what it was given in the shared state. Dump and shell commands go to the same state from either
 * service and are not counted here. makeReferenceServices builds the state and then both services
 * on it; publishReferenceServices afterwards registers the pair by name, so a caller runs the two
 * in that order.
 */
#include "reference_service.h"

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "reference_answers.h"
#include "reference_commands.h"

namespace mesk_tools {

namespace {

using supplicant::ICommonSupplicantStaIfaceCallback;
using supplicant::IMeskSupplicantP2pIface;
using supplicant::IMeskSupplicantP2pIfaceCallback;
using supplicant::IMeskSupplicantStaIface;
using supplicant::IMeskSupplicantStaIfaceCallback;

// Loops because write may take just part of the text: done moves on by what was accepted. An
// interrupted call is tried again from the same offset, and a result of 0 counts as failure, since
// otherwise the loop could spin without progress.
binder_status_t writeDump(const ReferenceSupplicant& supplicant, int fd) {
  const std::string text = supplicant.dumpText();
  size_t done = 0;
  while (done < text.size()) {
    ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return STATUS_FAILED_TRANSACTION;
    done += static_cast<size_t>(written);
  }
  return STATUS_OK;
}

// Carries the answer's code and text to the client as a service-specific error, which keeps a
// requested failure apart from a transport error.
ndk::ScopedAStatus failRequested(const TextAnswer& answer) {
  return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(answer.code, answer.text.c_str());
}

}  // namespace

std::string staServiceName(const std::string& instance) {
  return std::string(IMeskSupplicantStaIface::descriptor) + "/" + instance;
}

std::string p2pServiceName(const std::string& instance) {
  return std::string(IMeskSupplicantP2pIface::descriptor) + "/" + instance;
}

ReferenceStaIface::ReferenceStaIface(std::shared_ptr<ReferenceSupplicant> supplicant)
    : mSupplicant(std::move(supplicant)) {}

// The fail command takes the text path, as only a TextAnswer carries an error code and message. In
// that case result is left unwritten.
ndk::ScopedAStatus ReferenceStaIface::doIntCommand(const std::string& command,
                                                   const std::string& argument, int32_t* result) {
  mSupplicant->countCall("doIntCommand");
  if (command == kFailCommand) {
    return failRequested(answerTextCommand(*mSupplicant, command, argument));
  }
  *result = intCommandAnswer(command);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ReferenceStaIface::doStringCommand(const std::string& command,
                                                      const std::string& argument,
                                                      std::string* result) {
  mSupplicant->countCall("doStringCommand");
  TextAnswer answer = answerTextCommand(*mSupplicant, command, argument);
  // Checked before the text is moved out: for a failure the text is the error message, not a
  // result.
  if (answer.kind == TextAnswer::Kind::kFail) return failRequested(answer);
  *result = std::move(answer.text);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ReferenceStaIface::getWifiGenerationStatus(
    supplicant::WifiGenerationStatus* result) {
  mSupplicant->countCall("getWifiGenerationStatus");
  *result = generationStatus();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ReferenceStaIface::registerMeskCallback(
    const std::shared_ptr<IMeskSupplicantStaIfaceCallback>& callback) {
  mSupplicant->countCall("registerMeskCallback");
  // The calling pid belongs to the transaction this thread is serving, so it is read here and
  // handed on rather than looked up later.
  mSupplicant->setMeskCallback(callback, AIBinder_getCallingPid());
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ReferenceStaIface::registerCommonCallback(
    const std::shared_ptr<ICommonSupplicantStaIfaceCallback>& callback) {
  mSupplicant->countCall("registerCommonCallback");
  mSupplicant->setCommonCallback(callback, AIBinder_getCallingPid());
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ReferenceStaIface::getMeskSignalPollResults(
    const std::string& argument, std::vector<supplicant::MeskSignalPollResult>* result) {
  mSupplicant->countCall("getMeskSignalPollResults");
  *result = signalPollResultsFor(argument);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ReferenceStaIface::setP2pAllowedWhenInfraStaDisabled(bool allowed) {
  mSupplicant->countCall("setP2pAllowedWhenInfraStaDisabled");
  mSupplicant->setP2pAllowed(allowed);
  return ndk::ScopedAStatus::ok();
}

binder_status_t ReferenceStaIface::dump(int fd, const char** /*args*/, uint32_t /*count*/) {
  return writeDump(*mSupplicant, fd);
}

binder_status_t ReferenceStaIface::handleShellCommand(int /*in*/, int out, int err,
                                                      const char** args, uint32_t count) {
  return runShellCommand(*mSupplicant, out, err, args, count);
}

ReferenceP2pIface::ReferenceP2pIface(std::shared_ptr<ReferenceSupplicant> supplicant)
    : mSupplicant(std::move(supplicant)) {}

ndk::ScopedAStatus ReferenceP2pIface::registerMeskP2pIfaceCallback(
    const std::shared_ptr<IMeskSupplicantP2pIfaceCallback>& callback) {
  mSupplicant->countCall("registerMeskP2pIfaceCallback");
  mSupplicant->setP2pCallback(callback, AIBinder_getCallingPid());
  return ndk::ScopedAStatus::ok();
}

binder_status_t ReferenceP2pIface::dump(int fd, const char** /*args*/, uint32_t /*count*/) {
  return writeDump(*mSupplicant, fd);
}

binder_status_t ReferenceP2pIface::handleShellCommand(int /*in*/, int out, int err,
                                                      const char** args, uint32_t count) {
  return runShellCommand(*mSupplicant, out, err, args, count);
}

ReferenceServices makeReferenceServices(ReferenceSupplicant::LogSink log) {
  ReferenceServices services;
  services.supplicant = std::make_shared<ReferenceSupplicant>(std::move(log));
  // Objects derived from SharedRefBase have to come from its own make; std::make_shared will not
  // do for them. Both services get the same supplicant, so a callback registered on one shows in
  // the dump of the other.
  services.sta = ndk::SharedRefBase::make<ReferenceStaIface>(services.supplicant);
  services.p2p = ndk::SharedRefBase::make<ReferenceP2pIface>(services.supplicant);
  return services;
}

binder_exception_t publishReferenceServices(const ReferenceServices& services,
                                            const std::string& instance, std::string* failedName) {
  // Holds strong references, so the raw pointers passed to the service manager stay valid through
  // the loop. The station service goes first: if the peer-to-peer name is refused, the station
  // name has already been added.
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
