/*
 * Keeps the table of named services and the callbacks watching each name, both under mMutex. add()
 * checks a request, links to the binder's death, checks again, stores the entry and notifies the
 * watchers; watch() stores a callback and reports a service already there. Death notices come in
 * through onLinkDied and drop the entry that holds the given link. An entry can outlast its
 * process for a moment, so lookups also test whether the binder is alive. Notifications are sent
 * after the lock is released, on strong references copied under it.
 */
#include "servicemanager/registry.h"

#include <android/binder_parcel.h>
#include <service_manager_protocol.h>

#include <cstring>
#include <utility>

#include "binder.h"
#include "log.h"
#include "servicemanager/classes.h"
#include "servicemanager/death_links.h"

namespace binder::internal {

namespace {

namespace protocol = binder::service_manager;

ndk::ScopedAStatus exception(binder_exception_t code, const std::string& message) {
  return ndk::ScopedAStatus(AStatus_fromExceptionCodeWithMessage(code, message.c_str()));
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Ends a death link made by a registry and forgets it, outside the lock: the
// platform may talk to the driver.
void unlink(AIBinder* binder, uintptr_t link) {
  // Link 0 means no link was made, as for a binder in the registry's own process.
  if (link == 0) return;
  AIBinder_unlinkToDeath(binder, RegistryDeathLinks::instance().recipient(), cookieOf(link));
  RegistryDeathLinks::instance().remove(link);
}

// onRegistration(name, service), one-way: the registry never waits on a
// callback's process.
void sendRegistration(AIBinder* callback, const std::string& name, AIBinder* service) {
  AParcel* request = nullptr;
  binder_status_t status = AIBinder_prepareTransaction(callback, &request);
  // Owns the parcel so that a failed write frees it. It is released just before the send because
  // AIBinder_transact takes ownership of the parcel it is given.
  ndk::ScopedAParcel owned(request);
  if (status == STATUS_OK) {
    status = AParcel_writeString(request, name.c_str(), static_cast<int32_t>(name.size()));
  }
  if (status == STATUS_OK) status = AParcel_writeStrongBinder(request, service);
  if (status == STATUS_OK) {
    ndk::ScopedAParcel reply;
    request = owned.release();
    status =
        AIBinder_transact(callback, protocol::kOnRegistration, &request, reply.getR(), FLAG_ONEWAY);
  }
  if (status != STATUS_OK && status != STATUS_DEAD_OBJECT) {
    logLine(LogLevel::kInfo, "servicemanager: onRegistration(%s) not sent: status %d",
            quoted(name).c_str(), status);
  }
}

}  // namespace

// A limit of 0 selects the default. It is read from mOptions because `options` has been moved from
// by then.
ServiceRegistry::ServiceRegistry(RegistryOptions options)
    : mOptions(std::move(options)),
      mMaxNamesPerUid(mOptions.maxNamesPerUid != 0 ? mOptions.maxNamesPerUid
                                                   : protocol::kDefaultMaxNamesPerUid) {}

// Takes no lock: with the last shared_ptr gone, a death notice can no longer lock its weak_ptr to
// this registry. Without the unlinking, the entries would stay in RegistryDeathLinks, which
// outlives the registry.
ServiceRegistry::~ServiceRegistry() {
  for (auto& [name, service] : mServices) unlink(service.binder.get(), service.link);
  for (auto& [name, watchers] : mWatchers) {
    for (Watcher& watcher : watchers) unlink(watcher.callback.get(), watcher.link);
  }
  AIBinder_Weak_delete(mSelf);
}

void ServiceRegistry::setSelf(AIBinder* binder) {
  MutexLock lock(mMutex);
  AIBinder_Weak_delete(mSelf);
  mSelf = AIBinder_Weak_new(binder);
}

// Null before setSelf() or once the binder's last strong reference is gone, as mSelf is weak and
// keeps nothing alive.
ndk::SpAIBinder ServiceRegistry::self() const {
  MutexLock lock(mMutex);
  return ndk::SpAIBinder(mSelf != nullptr ? AIBinder_Weak_promote(mSelf) : nullptr);
}

ndk::SpAIBinder ServiceRegistry::find(const std::string& name) {
  // Comes before the lock, since self() takes mMutex too.
  if (name == protocol::kRegistryName) return self();
  MutexLock lock(mMutex);
  const Service* service = liveLocked(name);
  return service != nullptr ? service->binder : ndk::SpAIBinder();
}

// The request is checked twice because linkToDeath runs without the lock: meanwhile another thread
// may have taken the name or the uid's last free place. mServices changes only after the second
// check, under the same lock.
ndk::ScopedAStatus ServiceRegistry::add(const std::string& name, ndk::SpAIBinder binder,
                                        const RegistryCaller& caller, bool allowIsolated,
                                        int32_t dumpPriority) {
  if (binder.get() == nullptr) return exception(EX_NULL_POINTER, "the service binder is null");
  Service service{std::move(binder), caller.uid, caller.pid, allowIsolated, dumpPriority, 0};
  {
    // Refusals that need no death link come first, so they change nothing.
    MutexLock lock(mMutex);
    const Service* replaced = nullptr;
    ndk::ScopedAStatus refused = checkAddLocked(name, service, &replaced);
    if (!refused.isOk()) return refused;
  }
  ndk::ScopedAStatus linked =
      linkToDeath(name, service.binder.get(), /*isWatcher=*/false, &service.link);
  if (!linked.isOk()) return linked;
  // Kept to look at after the entry is in place, when it may be replaced.
  ndk::SpAIBinder added = service.binder;
  const uintptr_t link = service.link;
  Service previous;
  std::vector<ndk::SpAIBinder> watchers;
  {
    MutexLock lock(mMutex);
    const Service* replaced = nullptr;
    ndk::ScopedAStatus refused = checkAddLocked(name, service, &replaced);
    if (!refused.isOk()) {
      unlink(service.binder.get(), service.link);
      return refused;
    }
    if (replaced != nullptr && replaced->binder.get() != service.binder.get()) {
      logLine(LogLevel::kWarn,
              "servicemanager: %s of uid %u: pid %d replaces the live service of pid %d",
              quoted(name).c_str(), static_cast<unsigned>(caller.uid), static_cast<int>(caller.pid),
              static_cast<int>(replaced->pid));
    }
    Service& slot = mServices[name];
    previous = std::move(slot);
    slot = std::move(service);
    // Copied under the lock that placed the entry: a callback stored earlier is notified from
    // here, a later one by watch(), so neither misses the service.
    watchers = watchersOfLocked(name);
  }
  // Each link has its own cookie, so ending the old one leaves the new one intact even when the
  // same binder is added again.
  unlink(previous.binder.get(), previous.link);
  for (const ndk::SpAIBinder& watcher : watchers)
    sendRegistration(watcher.get(), name, added.get());
  // A death reported before the entry was in place found nothing to drop.
  if (link != 0 && !AIBinder_isAlive(added.get())) dropService(name, link);
  return ndk::ScopedAStatus::ok();
}

// Whether `service` may take `name` now; *replaced is the live service it
// would replace.
ndk::ScopedAStatus ServiceRegistry::checkAddLocked(const std::string& name, const Service& service,
                                                   const Service** replaced) {
  if (name == protocol::kRegistryName) {
    return exception(EX_SECURITY, "\"manager\" is the service manager's own name");
  }
  if (mOptions.manifest && service.binder.get()->stability() == kStabilityVintf &&
      !mOptions.manifest->declares(name)) {
    return exception(EX_ILLEGAL_ARGUMENT,
                     "a vendor-interface stable binder needs a declaration: " + quoted(name) +
                         " is not declared in " + mOptions.manifest->origin());
  }
  *replaced = liveLocked(name);
  // Only a live service of another uid blocks the name; a dead entry still in the table does not.
  if (*replaced != nullptr && (*replaced)->uid != service.uid) {
    return exception(EX_SECURITY, "permission denied: " + quoted(name) +
                                      " is registered by a process of uid " +
                                      std::to_string((*replaced)->uid));
  }
  // Taking over an entry of the same uid, even a dead one, adds no name. With a limit of 2 and "a"
  // and "b" held, adding "a" again passes, while "c" finds 2 >= 2 and is refused.
  auto held = mServices.find(name);
  bool alreadyCounted = held != mServices.end() && held->second.uid == service.uid;
  if (!alreadyCounted && namesOfLocked(service.uid) >= mMaxNamesPerUid) {
    return exception(EX_ILLEGAL_STATE, "uid " + std::to_string(service.uid) + " holds " +
                                           std::to_string(mMaxNamesPerUid) +
                                           " names already, the most one uid may hold");
  }
  return ndk::ScopedAStatus::ok();
}

// Counts dead entries too, until they are dropped or replaced.
size_t ServiceRegistry::namesOfLocked(uid_t uid) const {
  size_t count = 0;
  for (const auto& [name, service] : mServices) count += service.uid == uid;
  return count;
}

// The pointer leads into mServices, so it is good only while mMutex stays held and the entry is
// neither replaced nor erased.
const ServiceRegistry::Service* ServiceRegistry::liveLocked(const std::string& name) const {
  auto it = mServices.find(name);
  return it != mServices.end() && AIBinder_isAlive(it->second.binder.get()) ? &it->second : nullptr;
}

std::vector<std::string> ServiceRegistry::list(int32_t mask) {
  std::vector<std::string> names;
  bool listSelf = (mask & protocol::kDumpPriorityDefault) != 0;
  MutexLock lock(mMutex);
  // The map keeps its names in byte order; the registry's own name joins them there.
  for (const auto& [name, service] : mServices) {
    // If "audio" and "zen" both match a mask that includes the default priority, the result is
    // "audio", "manager", "zen". Clearing the flag puts the name in once; if no stored name sorts
    // after it, it is added after the loop.
    if (listSelf && name > protocol::kRegistryName) {
      names.push_back(protocol::kRegistryName);
      listSelf = false;
    }
    if ((service.dumpPriority & mask) != 0 && AIBinder_isAlive(service.binder.get())) {
      names.push_back(name);
    }
  }
  if (listSelf) names.push_back(protocol::kRegistryName);
  return names;
}

ndk::ScopedAStatus ServiceRegistry::watch(const std::string& name, ndk::SpAIBinder callback) {
  if (callback.get() == nullptr) return exception(EX_NULL_POINTER, "the callback is null");
  // The callback's process is not asked what it is: one that never answered
  // would hold a registry thread (and, for a one-way request, every one-way
  // request behind it). A binder of another interface refuses the one-way
  // onRegistration calls by their interface token, which harms nobody.
  if (!callback.get()->adoptClassUnasked(serviceCallbackClass())) {
    return exception(EX_ILLEGAL_ARGUMENT,
                     std::string("the callback is not an ") + protocol::kCallbackDescriptor);
  }
  Watcher watcher{std::move(callback), 0};
  ndk::ScopedAStatus linked =
      linkToDeath(name, watcher.callback.get(), /*isWatcher=*/true, &watcher.link);
  if (!linked.isOk()) return linked;
  ndk::SpAIBinder notify = watcher.callback;
  const uintptr_t link = watcher.link;
  ndk::SpAIBinder registered;
  {
    MutexLock lock(mMutex);
    // Storing the callback and looking up the service under one lock leaves no gap in which an
    // add() could go unreported.
    mWatchers[name].push_back(std::move(watcher));
    if (const Service* service = liveLocked(name)) registered = service->binder;
  }
  if (name == protocol::kRegistryName) registered = self();
  if (registered.get() != nullptr) sendRegistration(notify.get(), name, registered.get());
  if (link != 0 && !AIBinder_isAlive(notify.get())) dropWatcher(name, link);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ServiceRegistry::unwatch(const std::string& name,
                                            const ndk::SpAIBinder& callback) {
  Watcher removed;
  {
    MutexLock lock(mMutex);
    auto it = mWatchers.find(name);
    bool found = false;
    if (it != mWatchers.end() && callback.get() != nullptr) {
      std::vector<Watcher>& watchers = it->second;
      // Matches by binder identity and removes one entry, so a callback registered twice for a
      // name has to be unregistered twice. A null callback skips the search and is refused as not
      // registered.
      for (auto w = watchers.begin(); w != watchers.end(); ++w) {
        if (w->callback.get() != callback.get()) continue;
        removed = std::move(*w);
        watchers.erase(w);
        found = true;
        break;
      }
      // An empty list is erased so that names nobody watches do not pile up.
      if (watchers.empty()) mWatchers.erase(it);
    }
    if (!found) {
      return exception(EX_ILLEGAL_STATE,
                       "this callback is not registered for notifications of " + quoted(name));
    }
  }
  unlink(removed.callback.get(), removed.link);
  return ndk::ScopedAStatus::ok();
}

bool ServiceRegistry::isDeclared(const std::string& name) const {
  return mOptions.manifest && mOptions.manifest->declares(name);
}

std::vector<std::string> ServiceRegistry::declaredInstances(const std::string& interface) const {
  return mOptions.manifest ? mOptions.manifest->instancesOf(interface) : std::vector<std::string>();
}

void ServiceRegistry::onLinkDied(uintptr_t link, const std::string& name, bool isWatcher) {
  if (isWatcher) {
    dropWatcher(name, link);
  } else {
    dropService(name, link);
  }
}

ndk::ScopedAStatus ServiceRegistry::linkToDeath(const std::string& name, AIBinder* binder,
                                                bool isWatcher, uintptr_t* link) {
  *link = 0;
  if (!AIBinder_isRemote(binder)) return ndk::ScopedAStatus::ok();  // dies with the registry
  // The link enters the table before the platform gets its cookie, since a death can be reported
  // before AIBinder_linkToDeath returns. weak_from_this() needs a registry owned by a shared_ptr;
  // otherwise the notice would find no registry to call.
  RegistryDeathLinks& links = RegistryDeathLinks::instance();
  *link = links.add(weak_from_this(), name, isWatcher);
  binder_status_t status = AIBinder_linkToDeath(binder, links.recipient(), cookieOf(*link));
  if (status == STATUS_OK) return ndk::ScopedAStatus::ok();
  links.remove(*link);
  *link = 0;
  const char* what = isWatcher ? "callback" : "service";
  if (status == STATUS_DEAD_OBJECT) {
    return exception(EX_ILLEGAL_STATE, std::string("the ") + what + " is dead");
  }
  return exception(EX_ILLEGAL_STATE, std::string("the ") + what +
                                         " cannot be watched for death (status " +
                                         std::to_string(status) + ")");
}

// Drops a name if it still holds the service of that link.
void ServiceRegistry::dropService(const std::string& name, uintptr_t link) {
  // Declared outside the block so that the link is ended and the binder reference released after
  // the lock.
  Service removed;
  {
    MutexLock lock(mMutex);
    auto it = mServices.find(name);
    // If the service with link 5 was replaced by one with link 6, a late notice for 5 leaves the
    // new entry alone.
    if (it == mServices.end() || it->second.link != link) return;
    removed = std::move(it->second);
    mServices.erase(it);
  }
  // After a death notice the link is already out of RegistryDeathLinks and removing it again does
  // nothing; when add() itself finds the binder dead, it may still be there.
  unlink(removed.binder.get(), removed.link);
}

void ServiceRegistry::dropWatcher(const std::string& name, uintptr_t link) {
  Watcher removed;
  {
    MutexLock lock(mMutex);
    auto it = mWatchers.find(name);
    if (it == mWatchers.end()) return;
    std::vector<Watcher>& watchers = it->second;
    for (auto w = watchers.begin(); w != watchers.end(); ++w) {
      if (w->link != link) continue;
      removed = std::move(*w);
      watchers.erase(w);
      break;
    }
    if (watchers.empty()) mWatchers.erase(it);
  }
  unlink(removed.callback.get(), removed.link);
}

// Hands out strong references, so the caller can send without the lock; a callback removed in
// between may still get that notification.
std::vector<ndk::SpAIBinder> ServiceRegistry::watchersOfLocked(const std::string& name) const {
  std::vector<ndk::SpAIBinder> callbacks;
  auto it = mWatchers.find(name);
  if (it == mWatchers.end()) return callbacks;
  for (const Watcher& watcher : it->second) callbacks.push_back(watcher.callback);
  return callbacks;
}

}  // namespace binder::internal
