// The registry's binder: reads each request, asks the registry and writes the
// reply. A request that cannot be read is answered with the read's status and
// changes nothing; every refusal is also logged, naming the caller.
#include <android/binder_parcel.h>
#include <service_manager_protocol.h>

#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/process.h"
#include "log.h"
#include "servicemanager/classes.h"
#include "servicemanager/registry.h"
#include "servicemanager/service_name.h"

namespace binder::internal {

namespace {

namespace protocol = binder::service_manager;

// A string as read from a request: null is told apart from empty.
struct RequestString {
  std::string value;
  bool isNull = false;
};

bool allocateString(void* data, int32_t length, char** buffer) {
  auto* string = static_cast<RequestString*>(data);
  if (length < 0) {
    string->isNull = true;
    return true;
  }
  string->value.resize(static_cast<size_t>(length));  // the terminator included, dropped after
  *buffer = &string->value[0];
  return true;
}

const char* nameAt(const void* names, size_t index, int32_t* length) {
  const std::string& name = (*static_cast<const std::vector<std::string>*>(names))[index];
  *length = static_cast<int32_t>(name.size());
  return name.c_str();
}

// One request being answered: where it came from, what it carries, and the
// reply.
class Request {
 public:
  Request(const char* method, const AParcel* in, AParcel* out)
      : mMethod(method),
        mIn(in),
        mOut(out),
        mCaller{AIBinder_getCallingUid(), AIBinder_getCallingPid()} {}

  const RegistryCaller& caller() const { return mCaller; }

  // Reads the name every request starts with; false after a failed read,
  // whose status is then the answer.
  bool readName() {
    mStatus = AParcel_readString(mIn, &mName, allocateString);
    if (mStatus != STATUS_OK) return unreadable("the name");
    if (!mName.isNull) mName.value.pop_back();
    mNameRead = true;
    return true;
  }
  const std::string& name() const { return mName.value; }

  bool readBinder(ndk::SpAIBinder* binder, const char* what) {
    mStatus = AParcel_readStrongBinder(mIn, binder->getR());
    return mStatus == STATUS_OK || unreadable(what);
  }
  bool readBool(bool* value, const char* what) {
    mStatus = AParcel_readBool(mIn, value);
    return mStatus == STATUS_OK || unreadable(what);
  }
  bool readInt32(int32_t* value, const char* what) {
    mStatus = AParcel_readInt32(mIn, value);
    return mStatus == STATUS_OK || unreadable(what);
  }

  // Why the name is refused, or null when it is fine.
  const char* nameProblem() const {
    return mName.isNull ? "the name is null" : serviceNameProblem(mName.value);
  }

  // The answer to a request that could not be read.
  binder_status_t status() const { return mStatus; }

  // Writes the status header, logging a refusal.
  binder_status_t answer(const ndk::ScopedAStatus& status) {
    if (!status.isOk()) {
      logLine(LogLevel::kWarn, "servicemanager: %s from pid %d uid %u: %s", call().c_str(),
              static_cast<int>(mCaller.pid), static_cast<unsigned>(mCaller.uid),
              status.getDescription().c_str());
    }
    return AParcel_writeStatusHeader(mOut, status.get());
  }
  binder_status_t refuse(binder_exception_t code, const std::string& message) {
    return answer(ndk::ScopedAStatus(AStatus_fromExceptionCodeWithMessage(code, message.c_str())));
  }
  binder_status_t answerBinder(AIBinder* binder) {
    binder_status_t status = answer(ndk::ScopedAStatus::ok());
    return status != STATUS_OK ? status : AParcel_writeStrongBinder(mOut, binder);
  }
  binder_status_t answerBool(bool value) {
    binder_status_t status = answer(ndk::ScopedAStatus::ok());
    return status != STATUS_OK ? status : AParcel_writeBool(mOut, value);
  }
  binder_status_t answerStrings(const std::vector<std::string>& strings) {
    binder_status_t status = answer(ndk::ScopedAStatus::ok());
    if (status != STATUS_OK) return status;
    return AParcel_writeStringArray(mOut, &strings, static_cast<int32_t>(strings.size()), nameAt);
  }

 private:
  std::string call() const {
    std::string argument = !mNameRead ? "" : mName.isNull ? "null" : "\"" + mName.value + "\"";
    return std::string(mMethod) + "(" + argument + ")";
  }

  bool unreadable(const char* what) {
    logLine(LogLevel::kWarn, "servicemanager: %s from pid %d uid %u: %s could not be read (%d)",
            call().c_str(), static_cast<int>(mCaller.pid), static_cast<unsigned>(mCaller.uid), what,
            mStatus);
    return false;
  }

  const char* mMethod;
  const AParcel* mIn;
  AParcel* mOut;
  RegistryCaller mCaller;
  RequestString mName;
  bool mNameRead = false;
  binder_status_t mStatus = STATUS_OK;
};

// Requests that take a name and refuse a bad one first.
bool readValidName(Request& request, binder_status_t* answer) {
  if (!request.readName()) {
    *answer = request.status();
    return false;
  }
  if (const char* problem = request.nameProblem()) {
    *answer = request.refuse(EX_ILLEGAL_ARGUMENT, problem);
    return false;
  }
  return true;
}

binder_status_t getService(ServiceRegistry& registry, Request& request) {
  binder_status_t answer = STATUS_OK;
  if (!readValidName(request, &answer)) return answer;
  return request.answerBinder(registry.find(request.name()).get());
}

binder_status_t addService(ServiceRegistry& registry, Request& request) {
  ndk::SpAIBinder binder;
  bool allowIsolated = false;
  int32_t dumpPriority = 0;
  if (!request.readName() || !request.readBinder(&binder, "the binder") ||
      !request.readBool(&allowIsolated, "allowIsolated") ||
      !request.readInt32(&dumpPriority, "the dump priority")) {
    return request.status();
  }
  if (const char* problem = request.nameProblem()) {
    return request.refuse(EX_ILLEGAL_ARGUMENT, problem);
  }
  return request.answer(registry.add(request.name(), std::move(binder), request.caller(),
                                     allowIsolated, dumpPriority));
}

binder_status_t listServices(ServiceRegistry& registry, Request& request) {
  int32_t mask = 0;
  if (!request.readInt32(&mask, "the dump priority")) return request.status();
  return request.answerStrings(registry.list(mask));
}

// Reads a name and a callback for registerForNotifications and unregisterForNotifications;
// false when the request is answered already.
bool readWatch(Request& request, ndk::SpAIBinder* callback, binder_status_t* answer) {
  if (!request.readName() || !request.readBinder(callback, "the callback")) {
    *answer = request.status();
    return false;
  }
  if (const char* problem = request.nameProblem()) {
    *answer = request.refuse(EX_ILLEGAL_ARGUMENT, problem);
    return false;
  }
  if (callback->get() == nullptr) {
    *answer = request.refuse(EX_NULL_POINTER, "the callback is null");
    return false;
  }
  return true;
}

binder_status_t registerForNotifications(ServiceRegistry& registry, Request& request) {
  ndk::SpAIBinder callback;
  binder_status_t answer = STATUS_OK;
  if (!readWatch(request, &callback, &answer)) return answer;
  return request.answer(registry.watch(request.name(), std::move(callback)));
}

binder_status_t unregisterForNotifications(ServiceRegistry& registry, Request& request) {
  ndk::SpAIBinder callback;
  binder_status_t answer = STATUS_OK;
  if (!readWatch(request, &callback, &answer)) return answer;
  return request.answer(registry.unwatch(request.name(), callback));
}

binder_status_t isDeclared(ServiceRegistry& registry, Request& request) {
  binder_status_t answer = STATUS_OK;
  if (!readValidName(request, &answer)) return answer;
  return request.answerBool(registry.isDeclared(request.name()));
}

binder_status_t getDeclaredInstances(ServiceRegistry& registry, Request& request) {
  binder_status_t answer = STATUS_OK;
  if (!readValidName(request, &answer)) return answer;
  return request.answerStrings(registry.declaredInstances(request.name()));
}

struct Method {
  const char* name;
  binder_status_t (*answer)(ServiceRegistry& registry, Request& request);
};

// By code, from FIRST_CALL_TRANSACTION; getService waits no more than checkService.
constexpr Method kMethods[] = {
    {"getService", getService},
    {"checkService", getService},
    {"addService", addService},
    {"listServices", listServices},
    {"registerForNotifications", registerForNotifications},
    {"unregisterForNotifications", unregisterForNotifications},
    {"isDeclared", isDeclared},
    {"getDeclaredInstances", getDeclaredInstances},
};
static_assert(std::size(kMethods) == protocol::kGetDeclaredInstances);

binder_status_t dispatch(ServiceRegistry& registry, transaction_code_t code, const AParcel* in,
                         AParcel* out) {
  if (code < FIRST_CALL_TRANSACTION || code - FIRST_CALL_TRANSACTION >= std::size(kMethods)) {
    return STATUS_UNKNOWN_TRANSACTION;
  }
  const Method& method = kMethods[code - FIRST_CALL_TRANSACTION];
  Request request(method.name, in, out);
  return method.answer(registry, request);
}

// The binder's user data: the registry, shared with its death links.
using RegistryData = SharedUserData<ServiceRegistry>;

binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  ServiceRegistry* registry = RegistryData::of(binder);
  // A proxy given this class never serves; only the registry's own binder does.
  if (registry == nullptr) return STATUS_UNKNOWN_TRANSACTION;
  return dispatch(*registry, code, in, out);
}

}  // namespace

const AIBinder_Class* serviceManagerClass() {
  static LazyClass clazz(protocol::kDescriptor, RegistryData::onCreate, RegistryData::onDestroy,
                         onTransact);
  return clazz.get();
}

ndk::SpAIBinder newServiceRegistryBinder(RegistryOptions options) {
  const AIBinder_Class* clazz = serviceManagerClass();
  if (clazz == nullptr) return ndk::SpAIBinder();
  auto* registry =
      new std::shared_ptr<ServiceRegistry>(std::make_shared<ServiceRegistry>(std::move(options)));
  ndk::SpAIBinder binder(AIBinder_new(clazz, registry));
  if (binder.get() == nullptr) {
    delete registry;
    return binder;
  }
  (*registry)->setSelf(binder.get());
  return binder;
}

binder_status_t serveServiceRegistry(Process& process, AIBinder* registry) {
  constexpr uint32_t kMaxThreads = 15;
  binder_status_t status = process.becomeContextManager(registry);
  if (status != STATUS_OK) return status;
  // False only once the pool runs, when its size is already settled.
  process.setMaxThreads(kMaxThreads);
  process.startThreadPool();
  return STATUS_OK;
}

}  // namespace binder::internal
