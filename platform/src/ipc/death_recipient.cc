// Death recipients and the C API of death notification.
#include "ipc/death_recipient.h"

#include <new>
#include <utility>

#include "ipc/remote_binder.h"

using binder::internal::MutexLock;
using binder::internal::RemoteBinder;
using binder::internal::Weak;

void AIBinder_DeathRecipient::track(RemoteBinder* binder) {
  refs.fetch_add(1, std::memory_order_relaxed);
  MutexLock lock(mutex);
  Linked& entry = linked[binder];
  if (entry.links++ == 0) entry.binder = Weak<RemoteBinder>(binder);
}

void AIBinder_DeathRecipient::untrack(RemoteBinder* binder) {
  {
    Weak<RemoteBinder> released;  // after the lock: it may free the binder
    MutexLock lock(mutex);
    auto it = linked.find(binder);
    // Not found once a delete took the record: the link's reference still goes.
    if (it != linked.end() && --it->second.links == 0) {
      released = std::move(it->second.binder);
      linked.erase(it);
    }
  }
  release();
}

void AIBinder_DeathRecipient::release() {
  if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

extern "C" {

AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(
    AIBinder_DeathRecipient_onBinderDied onBinderDied) {
  if (onBinderDied == nullptr) return nullptr;
  auto* recipient = new (std::nothrow) AIBinder_DeathRecipient();
  if (recipient != nullptr) recipient->onDied = onBinderDied;
  return recipient;
}

void AIBinder_DeathRecipient_setOnUnlinked(AIBinder_DeathRecipient* recipient,
                                           AIBinder_DeathRecipient_onBinderUnlinked onUnlinked) {
  if (recipient != nullptr) recipient->onUnlinked = onUnlinked;
}

void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient) {
  if (recipient == nullptr) return;
  recipient->deleted.store(true, std::memory_order_release);
  std::unordered_map<RemoteBinder*, AIBinder_DeathRecipient::Linked> linked;
  {
    MutexLock lock(recipient->mutex);
    linked.swap(recipient->linked);
  }
  // Each binder forgets the recipient's links while this keeps it in memory.
  for (auto& [binder, entry] : linked) binder->forgetRecipient(recipient);
  linked.clear();
  // Links a death or an unlink has taken already still hold it until they end.
  recipient->release();
}

binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                     void* cookie) {
  if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
  return binder->linkToDeath(recipient, cookie);
}

binder_status_t AIBinder_unlinkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                       void* cookie) {
  if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
  return binder->unlinkToDeath(recipient, cookie);
}

}  // extern "C"
