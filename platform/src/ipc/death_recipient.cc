// Death recipients and the C API of death notification.
#include "ipc/death_recipient.h"

#include <algorithm>

#include "ipc/remote_binder.h"

using binder::internal::RemoteBinder;

void AIBinder_DeathRecipient::track(RemoteBinder* binder) {
  binder->incWeak();
  std::lock_guard<std::mutex> lock(mutex);
  linked.push_back(binder);
}

void AIBinder_DeathRecipient::untrack(RemoteBinder* binder) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = std::find(linked.begin(), linked.end(), binder);
    if (it == linked.end()) return;
    linked.erase(it);
  }
  binder->decWeak();
}

extern "C" {

AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(
    AIBinder_DeathRecipient_onBinderDied onBinderDied) {
  if (onBinderDied == nullptr) return nullptr;
  auto* recipient = new AIBinder_DeathRecipient();
  recipient->onDied = onBinderDied;
  return recipient;
}

void AIBinder_DeathRecipient_setOnUnlinked(AIBinder_DeathRecipient* recipient,
                                           AIBinder_DeathRecipient_onBinderUnlinked onUnlinked) {
  if (recipient != nullptr) recipient->onUnlinked = onUnlinked;
}

void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient) {
  if (recipient == nullptr) return;
  std::vector<RemoteBinder*> linked;
  {
    std::lock_guard<std::mutex> lock(recipient->mutex);
    linked.swap(recipient->linked);
  }
  // forgetRecipient drops the binder's links; the weak references this
  // recipient held (one per link) go with them.
  std::sort(linked.begin(), linked.end());
  linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
  for (RemoteBinder* binder : linked) binder->forgetRecipient(recipient);
  delete recipient;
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
