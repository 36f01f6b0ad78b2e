/*
 * Reaches the service manager, looks services up and lists them, turning failures into a sentence
 * for the user. reachServiceManager is the common check: it takes the context object, pings it,
 * then compares its descriptor. findService runs it when a lookup comes back empty, to tell an
 * absent service from an absent manager, and listServiceNames runs it before sending its
 * hand-built request. The device path comes from the environment, which these functions share with
 * the rest of the process.
 */
#include "service_manager_access.h"

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <binder_private.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "binder_calls.h"
#include "status_text.h"
#include "terminal_text.h"

namespace mesk_tools {

namespace {

// Method codes count up from FIRST_CALL_TRANSACTION in declaration order, so this is the fourth
// method of the interface.
constexpr transaction_code_t kListServicesCode = FIRST_CALL_TRANSACTION + 3;
constexpr int32_t kDumpPriorityAll = 0xf;

std::string onDevice() { return " on " + binderDevicePath(); }

// Why the calling thread's binder process has no context object to speak of.
std::string whyNoContextObject(binder_status_t status) {
  // This status does not say what went wrong, so the device is opened once more to obtain a reason
  // from errno.
  if (status == STATUS_NO_INIT) {
    std::string problem = deviceOpenProblem();
    if (!problem.empty()) return problem;
    return binderDevicePath() + " opens, but does not work as a binder driver";
  }
  return "the binder driver at " + binderDevicePath() + " failed: " + transportFailureText(status);
}

}  // namespace

std::string binderDevicePath() {
  const char* path = std::getenv("BINDER_DEVICE");
  // An empty variable counts as unset.
  return path != nullptr && path[0] != '\0' ? path : "/dev/binder";
}

// Overwrites an inherited value, whereas quietPlatformDiagnostics keeps one the user has set.
// Changing the environment while other threads read it is a data race, so call both before
// starting threads.
void useBinderDevice(const std::string& path) { setenv("BINDER_DEVICE", path.c_str(), 1); }

void quietPlatformDiagnostics() { setenv("BINDER_LOG", "off", 0); }

std::string deviceOpenProblem() {
  const std::string path = binderDevicePath();
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return "";
  }
  return "cannot open the binder driver at " + path + ": " + std::strerror(errno);
}

Reach reachServiceManager(ndk::SpAIBinder* manager, std::string* problem) {
  AIBinder* object = nullptr;
  binder_status_t status = ABinderProcess_getContextObject(&object);
  // Takes over the reference at once, so the early returns below release it.
  ndk::SpAIBinder context(object);
  // A null object with an ok status is reported like STATUS_NO_INIT, which leads to the device
  // check.
  if (status != STATUS_OK || context.get() == nullptr) {
    *problem = whyNoContextObject(status != STATUS_OK ? status : STATUS_NO_INIT);
    return Reach::kUnreachable;
  }
  // Pinging first singles out a dead object, which means that nobody serves as context manager,
  // from other transport failures.
  status = AIBinder_ping(context.get());
  if (status == STATUS_DEAD_OBJECT) {
    *problem = "no service manager is running" + onDevice();
    return Reach::kUnreachable;
  }
  std::string descriptor;
  if (status == STATUS_OK) status = fetchDescriptor(context.get(), &descriptor);
  if (status != STATUS_OK) {
    *problem =
        "the service manager" + onDevice() + " does not answer: " + transportFailureText(status);
    return Reach::kUnreachable;
  }
  // Another kind of process can hold the context manager role, and the codes sent later would mean
  // something else to it.
  if (descriptor != kServiceManagerDescriptor) {
    *problem = "the context manager" + onDevice() + " is not a service manager (it serves " +
               quoted(descriptor) + ")";
    return Reach::kUnreachable;
  }
  *manager = std::move(context);
  return Reach::kOk;
}

Reach findService(const std::string& name, ndk::SpAIBinder* service, std::string* problem) {
  ndk::SpAIBinder found(AServiceManager_checkService(name.c_str()));
  if (found.get() != nullptr) {
    *service = std::move(found);
    return Reach::kOk;
  }
  // Null for either reason: ask the manager itself whether it is there.
  ndk::SpAIBinder manager;
  // On failure *problem already holds the reason, so it is not overwritten with the less accurate
  // "not registered".
  if (reachServiceManager(&manager, problem) != Reach::kOk) return Reach::kUnreachable;
  *problem = "service " + quoted(name) + " is not registered";
  return Reach::kNotFound;
}

Reach listServiceNames(std::vector<std::string>* names, std::string* problem) {
  ndk::SpAIBinder manager;
  if (reachServiceManager(&manager, problem) != Reach::kOk) return Reach::kUnreachable;
  AParcel* request = nullptr;
  binder_status_t status = prepareRequest(manager.get(), kServiceManagerDescriptor, &request);
  if (status == STATUS_OK) status = AParcel_writeInt32(request, kDumpPriorityAll);
  ndk::ScopedAParcel reply;
  if (status == STATUS_OK) {
    // The transaction takes ownership of the request whether or not it succeeds; in the other
    // branch it was not sent and is still ours to delete.
    status = AIBinder_transact(manager.get(), kListServicesCode, &request, reply.getR(), 0);
  } else {
    AParcel_delete(request);
  }
  if (status != STATUS_OK) {
    *problem = "the service manager's list failed: " + transportFailureText(status);
    return Reach::kUnreachable;
  }
  ndk::ScopedAStatus header;
  // The reply begins with a status header, which has to be consumed before the names. Failing to
  // read it is a transport problem; reading one that is not ok means the manager itself refused.
  status = AParcel_readStatusHeader(reply.get(), header.getR());
  if (status == STATUS_OK && !header.isOk()) {
    *problem = "the service manager refused the list: " + statusText(header.get());
    return Reach::kUnreachable;
  }
  if (status == STATUS_OK) status = ndk::AParcel_readData(reply.get(), names);
  if (status != STATUS_OK) {
    *problem = "the service manager's list cannot be read: " + transportFailureText(status);
    return Reach::kUnreachable;
  }
  return Reach::kOk;
}

}  // namespace mesk_tools
