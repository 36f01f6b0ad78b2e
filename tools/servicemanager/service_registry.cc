/*
 * Implements the service registry as a binder object. A request reaches onTransact(), goes through
 * the handle in the binder's user data to Registry::transact(), and a handler there reads the
 * parcel, works on the name map under the registry's mutex and writes the reply. A remote service
 * also gets a numbered link in DeathLinks, which leads a death notice back to the name it should
 * drop. Links are made and ended without the registry's mutex, and the two mutexes are never held
 * together.
 */
#include "service_registry.h"

#include <android/binder_parcel.h>
#include <android/binder_process.h>
#include <android/binder_status.h>
#include <binder_private.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace servicemanager {
namespace {

class Registry;

// Every death link of every registry, by the cookie given to the platform.
// A notification hands back only the cookie: one that races with a
// replacement or with the registry's end finds its link gone here instead of
// following a dangling pointer. Thread-safe; lives for the OS process.
class DeathLinks {
 public:
  // Allocated and never deleted, so a death notice on a binder thread still finds it while the
  // process exits.
  static DeathLinks& instance() {
    static DeathLinks* links = new DeathLinks();
    return *links;
  }

  uintptr_t add(std::weak_ptr<Registry> registry, std::string name) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Numbers count up and are not handed out again after a link ends, so a late notice cannot hit
    // a newer link.
    uintptr_t cookie = mNext++;
    mLinks.emplace(cookie, Link{std::move(registry), std::move(name)});
    return cookie;
  }

  // Ends a link and gives what it named; false when it has ended already.
  bool take(uintptr_t cookie, std::weak_ptr<Registry>* registry, std::string* name) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mLinks.find(cookie);
    // The link may have been removed by forget() or by a failed linkToDeath(); the notice is then
    // ignored.
    if (it == mLinks.end()) return false;
    *registry = std::move(it->second.registry);
    *name = std::move(it->second.name);
    mLinks.erase(it);
    return true;
  }

  void remove(uintptr_t cookie) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLinks.erase(cookie);
  }

 private:
  struct Link {
    // Weak, so that a link does not keep its registry alive.
    std::weak_ptr<Registry> registry;
    std::string name;
  };

  std::mutex mMutex;
  uintptr_t mNext = 1;  // 0 means "not linked"
  std::unordered_map<uintptr_t, Link> mLinks;
};

void onServiceBinderDied(void* cookie);

// One recipient for every registry, never deleted, so that a registry may
// end even inside a death callback.
AIBinder_DeathRecipient* deathRecipient() {
  static AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new(onServiceBinderDied);
  return recipient;
}

void* cookieOf(uintptr_t link) { return reinterpret_cast<void*>(link); }

struct Service {
  ndk::SpAIBinder binder;
  // The uid that registered the name; while the service lives, only a caller with this uid may
  // replace it.
  uid_t uid = 0;
  bool allowIsolated = false;  // kept for the protocol; the host has no isolated processes
  int32_t dumpPriority = 0;
  uintptr_t link = 0;  // the death link's cookie; 0 for a binder of this process

  bool isLive() const { return AIBinder_isAlive(binder.get()); }
};

// A name as read from a request: null is told apart from empty.
struct ServiceName {
  std::string value;
  bool isNull = false;
};

// String allocator for AParcel_readString. A null string comes with a negative length and needs no
// buffer; returning true accepts it, so that nameProblem() can refuse it with a message. For "foo"
// the length is 4 with the terminator, and readName() cuts the value back to 3.
bool allocateName(void* data, int32_t length, char** buffer) {
  auto* name = static_cast<ServiceName*>(data);
  if (length < 0) {
    name->isNull = true;
    return true;
  }
  name->value.resize(static_cast<size_t>(length));  // the terminator included, dropped after
  *buffer = &name->value[0];
  return true;
}

binder_status_t readName(const AParcel* in, ServiceName* name) {
  binder_status_t status = AParcel_readString(in, name, allocateName);
  if (status == STATUS_OK && !name->isNull) name->value.pop_back();
  return status;
}

// Why a name is refused, or null when it is fine.
const char* nameProblem(const ServiceName& name) {
  if (name.isNull) return "service name is null";
  if (name.value.empty()) return "service name is empty";
  if (name.value.size() > kMaxServiceNameLength) return "service name is longer than 127 bytes";
  for (char c : name.value) {
    auto byte = static_cast<unsigned char>(c);
    // Space (0x20) to '~' (0x7e) pass. A tab (0x09), DEL (0x7f) and every byte of a non-ASCII
    // UTF-8 character are refused.
    if (byte < 0x20 || byte > 0x7e) return "service name has a byte that is not printable ASCII";
  }
  return nullptr;
}

ndk::ScopedAStatus exception(binder_exception_t code, const std::string& message) {
  return ndk::ScopedAStatus(AStatus_fromExceptionCodeWithMessage(code, message.c_str()));
}

binder_status_t writeStatus(AParcel* out, const ndk::ScopedAStatus& status) {
  return AParcel_writeStatusHeader(out, status.get());
}

// Element callback for AParcel_writeStringArray. The length leaves out the terminator, and the
// pointer stays valid because the vector outlives the write in handleListServices().
const char* nameAt(const void* names, size_t index, int32_t* length) {
  const std::string& name = (*static_cast<const std::vector<std::string>*>(names))[index];
  *length = static_cast<int32_t>(name.size());
  return name.c_str();
}

class Registry : public std::enable_shared_from_this<Registry> {
 public:
  explicit Registry(std::chrono::milliseconds getServiceWait) : mGetServiceWait(getServiceWait) {}

  ~Registry() {
    // Runs when the last shared owner is gone, so no lock is needed: the weak pointers in
    // DeathLinks have already expired, and a racing notice fails to lock its registry.
    for (auto& entry : mServices) forget(std::move(entry.second));
  }

  binder_status_t transact(transaction_code_t code, const AParcel* in, AParcel* out) {
    switch (code) {
      case kGetServiceTransaction:
        return handleGetService(in, out, /*wait=*/true);
      case kCheckServiceTransaction:
        return handleGetService(in, out, /*wait=*/false);
      case kAddServiceTransaction:
        return handleAddService(in, out);
      case kListServicesTransaction:
        return handleListServices(in, out);
      default:
        return STATUS_UNKNOWN_TRANSACTION;
    }
  }

  void onServiceDied(uintptr_t link, const std::string& name) { drop(name, link); }

  size_t waitingCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWaiting;
  }

 private:
  // A parcel that cannot be read fails the transaction itself, while a bad name is a normal reply
  // carrying an exception. The same split holds for adding a service.
  binder_status_t handleGetService(const AParcel* in, AParcel* out, bool wait) {
    ServiceName name;
    binder_status_t status = readName(in, &name);
    if (status != STATUS_OK) return status;
    if (const char* problem = nameProblem(name)) {
      return writeStatus(out, exception(EX_ILLEGAL_ARGUMENT, problem));
    }
    ndk::SpAIBinder binder = find(name.value, wait);
    // The status header must come before the value. A name that was not found is still an ok
    // reply, with a null binder after it.
    status = writeStatus(out, ndk::ScopedAStatus::ok());
    if (status != STATUS_OK) return status;
    return AParcel_writeStrongBinder(out, binder.get());
  }

  binder_status_t handleAddService(const AParcel* in, AParcel* out) {
    ServiceName name;
    ndk::SpAIBinder binder;
    bool allowIsolated = false;
    int32_t dumpPriority = 0;
    binder_status_t status = readName(in, &name);
    // The reads follow the order of the fields in the parcel, and the first failure skips the rest
    // and is returned.
    if (status == STATUS_OK) status = AParcel_readStrongBinder(in, binder.getR());
    if (status == STATUS_OK) status = AParcel_readBool(in, &allowIsolated);
    if (status == STATUS_OK) status = AParcel_readInt32(in, &dumpPriority);
    if (status != STATUS_OK) return status;

    if (const char* problem = nameProblem(name)) {
      return writeStatus(out, exception(EX_ILLEGAL_ARGUMENT, problem));
    }
    if (binder.get() == nullptr) {
      return writeStatus(out, exception(EX_NULL_POINTER, "service binder is null"));
    }
    // The uid belongs to the transaction being handled on this thread, so it is read here and
    // stored for later comparisons.
    Service service{std::move(binder), AIBinder_getCallingUid(), allowIsolated, dumpPriority, 0};
    return writeStatus(out, add(name.value, std::move(service)));
  }

  binder_status_t handleListServices(const AParcel* in, AParcel* out) {
    int32_t mask = 0;
    binder_status_t status = AParcel_readInt32(in, &mask);
    if (status != STATUS_OK) return status;
    std::vector<std::string> names = list(mask);
    status = writeStatus(out, ndk::ScopedAStatus::ok());
    if (status != STATUS_OK) return status;
    return AParcel_writeStringArray(out, &names, static_cast<int32_t>(names.size()), nameAt);
  }

  // Returns a null binder when the name has no live service. With `wait` the calling binder thread
  // is held for up to mGetServiceWait, so another thread has to serve the addService that ends the
  // wait.
  ndk::SpAIBinder find(const std::string& name, bool wait) {
    std::unique_lock<std::mutex> lock(mMutex);
    const Service* service = liveLocked(name);
    if (service == nullptr && wait) {
      ++mWaiting;
      // The wait releases the mutex, which lets add() in. The predicate runs with the mutex held
      // and sets `service` anew each time, so after a timeout the pointer is null, not stale.
      mAdded.wait_for(lock, mGetServiceWait,
                      [&] { return (service = liveLocked(name)) != nullptr; });
      --mWaiting;
    }
    // The strong reference is copied while the mutex is still held; after that the entry may be
    // dropped without harm to the caller.
    return service != nullptr ? service->binder : ndk::SpAIBinder();
  }

  // Links the binder to death first, then puts the entry in place under the mutex, then cleans up.
  // A name that is free, held by a dead service or held by the same uid is taken over. If uid 1000
  // holds it with a live service, uid 2000 is refused.
  ndk::ScopedAStatus add(const std::string& name, Service service) {
    if (AIBinder_isRemote(service.binder.get())) {
      ndk::ScopedAStatus linked = linkToDeath(name, &service);
      if (!linked.isOk()) return linked;
    }
    // Kept to look at after the entry is in place, when it may be replaced.
    ndk::SpAIBinder added = service.binder;
    const uintptr_t link = service.link;
    // Carries a replaced entry out of the locked block, so that its link is ended after the mutex
    // is released. It stays at link 0 when nothing was replaced, and forget() then has no link to
    // end.
    Service previous;
    bool refused = false;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      auto it = mServices.find(name);
      if (it == mServices.end()) {
        mServices.emplace(name, std::move(service));
      } else if (it->second.isLive() && it->second.uid != service.uid) {
        refused = true;
      } else {
        previous = std::move(it->second);
        it->second = std::move(service);
      }
    }
    if (refused) {
      // The new binder was linked before the conflict was seen, so its link has to be ended again.
      forget(std::move(service));
      return exception(EX_SECURITY, "permission denied: \"" + name +
                                        "\" is registered by a process of another uid");
    }
    // Waiters for different names share one condition, so all are woken and each checks its own
    // name.
    mAdded.notify_all();
    forget(std::move(previous));
    // A death reported before the entry was in place found nothing to drop.
    if (link != 0 && !AIBinder_isAlive(added.get())) drop(name, link);
    return ndk::ScopedAStatus::ok();
  }

  // The cookie is stored before the platform is told of it, because a notice may arrive at once
  // and must find its link. weak_from_this() needs the registry to be owned by a shared_ptr, which
  // newServiceRegistry() sees to.
  ndk::ScopedAStatus linkToDeath(const std::string& name, Service* service) {
    service->link = DeathLinks::instance().add(weak_from_this(), name);
    binder_status_t status =
        AIBinder_linkToDeath(service->binder.get(), deathRecipient(), cookieOf(service->link));
    if (status == STATUS_OK) return ndk::ScopedAStatus::ok();
    // Takes the stored cookie back; with link 0 nothing later tries to unlink it.
    DeathLinks::instance().remove(service->link);
    service->link = 0;
    if (status == STATUS_DEAD_OBJECT) return exception(EX_ILLEGAL_STATE, "the service is dead");
    return exception(EX_ILLEGAL_STATE, "the service cannot be watched for death (status " +
                                           std::to_string(status) + ")");
  }

  std::vector<std::string> list(int32_t mask) {
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(mMutex);
    // The map keeps its names in byte order.
    for (const auto& [name, service] : mServices) {
      // The mask is a set of bits: priority 8 matches mask 15 (8 & 15 is 8) but not mask 7. A
      // service with priority 0 matches no mask and is not listed. Dead services not yet dropped
      // are left out.
      if ((service.dumpPriority & mask) != 0 && service.isLive()) names.push_back(name);
    }
    return names;
  }

  // Drops a name if it still holds the service of that link.
  void drop(const std::string& name, uintptr_t link) {
    Service removed;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      auto it = mServices.find(name);
      // If a name was added with link 1 and then replaced with link 2, a late notice for link 1
      // finds link 2 here and leaves the new service alone.
      if (it == mServices.end() || it->second.link != link) return;
      removed = std::move(it->second);
      mServices.erase(it);
    }
    forget(std::move(removed));
  }

  // Ends a service's death link and releases it, outside the lock: both may
  // talk to the driver.
  static void forget(Service service) {
    // A binder of this process has no link to end; its reference is released when the parameter
    // goes out of scope.
    if (service.link == 0) return;
    AIBinder_unlinkToDeath(service.binder.get(), deathRecipient(), cookieOf(service.link));
    DeathLinks::instance().remove(service.link);
  }

  // The caller must hold mMutex, and the pointer is good only while it does. A dead service counts
  // as absent even while its entry is still in the map.
  const Service* liveLocked(const std::string& name) const {
    auto it = mServices.find(name);
    return it != mServices.end() && it->second.isLive() ? &it->second : nullptr;
  }

  const std::chrono::milliseconds mGetServiceWait;
  // Guards mServices and mWaiting.
  std::mutex mMutex;
  std::condition_variable mAdded;
  std::map<std::string, Service> mServices;
  // Threads now blocked in find(), counted so that a test can tell when a request is really
  // waiting.
  size_t mWaiting = 0;
};

void onServiceBinderDied(void* cookie) {
  auto link = reinterpret_cast<uintptr_t>(cookie);
  std::weak_ptr<Registry> registry;
  std::string name;
  if (!DeathLinks::instance().take(link, &registry, &name)) return;
  // The shared pointer keeps the registry alive during the drop; if its other owners let go
  // meanwhile, it ends here.
  if (std::shared_ptr<Registry> live = registry.lock()) live->onServiceDied(link, name);
}

// The binder's user data: the registry, shared with its death links.
using RegistryHandle = std::shared_ptr<Registry>;

// The argument given to AIBinder_new becomes the user data as it is: a heap-allocated
// RegistryHandle, which onDestroy() deletes.
void* onCreate(void* args) { return args; }

void onDestroy(void* userData) { delete static_cast<RegistryHandle*>(userData); }

binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  auto* registry = static_cast<RegistryHandle*>(AIBinder_getUserData(binder));
  return (*registry)->transact(code, in, out);
}

const AIBinder_Class* registryClass() {
  static std::mutex mutex;
  static const AIBinder_Class* clazz = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  // The class is defined once and then shared by every registry. A failed definition leaves null
  // behind and is tried again at the next call.
  if (clazz == nullptr) {
    clazz = AIBinder_Class_define(kServiceManagerDescriptor, onCreate, onDestroy, onTransact);
  }
  return clazz;
}

}  // namespace

// Returns a null binder when the class or the binder cannot be made.
ndk::SpAIBinder newServiceRegistry(std::chrono::milliseconds getServiceWait) {
  const AIBinder_Class* clazz = registryClass();
  if (clazz == nullptr) return ndk::SpAIBinder();
  auto* registry = new RegistryHandle(std::make_shared<Registry>(getServiceWait));
  AIBinder* binder = AIBinder_new(clazz, registry);
  // Without a binder nothing else owns the handle; otherwise onDestroy() deletes it with the
  // binder.
  if (binder == nullptr) delete registry;
  return ndk::SpAIBinder(binder);
}

// The registry takes the context manager's place before the pool starts, so a refused claim
// returns its status with no thread started.
binder_status_t hostServiceRegistry(const ndk::SpAIBinder& registry, uint32_t maxThreads) {
  if (registry.get() == nullptr) return STATUS_UNEXPECTED_NULL;
  binder_status_t status = ABinderProcess_becomeContextManager(registry.get());
  if (status != STATUS_OK) return status;
  // False only once the pool runs, when its size is already settled.
  ABinderProcess_setThreadPoolMaxThreadCount(maxThreads);
  ABinderProcess_startThreadPool();
  return STATUS_OK;
}

size_t waitingGetServiceCountForTesting(AIBinder* registry) {
  // The user data is a RegistryHandle only for binders of this class, so the class is compared
  // before the cast; null or another class gives 0.
  if (registry == nullptr || AIBinder_getClass(registry) != registryClass()) return 0;
  return (*static_cast<RegistryHandle*>(AIBinder_getUserData(registry)))->waitingCount();
}

}  // namespace servicemanager
