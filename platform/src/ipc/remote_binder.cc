#include "ipc/remote_binder.h"

#include <android/binder_parcel_utils.h>

#include <algorithm>
#include <iterator>

#include "ipc/death_recipient.h"
#include "ipc/process.h"
#include "log.h"
#include "parcel.h"

namespace binder::internal {

RemoteBinder::RemoteBinder(const std::shared_ptr<Process>& process, uint32_t handle)
    : ProxyBinder(process, handle), mProcess(*process) {}

binder_status_t RemoteBinder::transact(transaction_code_t code, AParcel* in, AParcel* out,
                                       binder_flags_t flags) {
  if (!isAlive()) return STATUS_DEAD_OBJECT;
  if (in->registry != nullptr && in->registry != registry()) return STATUS_BAD_VALUE;
  return mProcess.transact(handle(), code, *in, out, flags);
}

binder_status_t RemoteBinder::fetchDescriptor(std::string* descriptor) {
  {
    MutexLock lock(mMutex);
    if (mDescriptorKnown) {
      *descriptor = mDescriptor;
      return STATUS_OK;
    }
  }
  AParcel request;
  AParcel reply;
  request.registry = registry();
  binder_status_t status = transact(kInterfaceTransaction, &request, &reply, 0);
  if (status != STATUS_OK) return status;
  reply.setPosition(0);
  std::string fetched;
  status = AParcel_readString(&reply, &fetched, ndk::AParcel_stdStringAllocator);
  if (status != STATUS_OK) return status;
  MutexLock lock(mMutex);
  mDescriptorKnown = true;
  mDescriptor = fetched;
  *descriptor = fetched;
  return STATUS_OK;
}

bool RemoteBinder::associateClass(const AIBinder_Class* clazz) {
  const AIBinder_Class* current = getClass();
  if (current != nullptr) return current == clazz;
  std::string descriptor;
  if (fetchDescriptor(&descriptor) != STATUS_OK) return false;
  if (descriptor != clazz->descriptor) return false;
  const AIBinder_Class* expected = nullptr;
  if (mClass.compare_exchange_strong(expected, clazz, std::memory_order_acq_rel)) return true;
  return expected == clazz;
}

binder_status_t RemoteBinder::linkToDeath(AIBinder_DeathRecipient* recipient, void* cookie) {
  bool request = false;
  {
    MutexLock lock(mMutex);
    if (!isAlive()) return STATUS_DEAD_OBJECT;
    mLinks.push_back({recipient, cookie});
    recipient->track(this);
    request = !mDeathRequested;
    mDeathRequested = true;
  }
  if (!request) return STATUS_OK;
  binder_status_t status = mProcess.requestDeathNotification(this);
  if (status == STATUS_OK) return STATUS_OK;
  // The caller learns that the link failed, so no callback may come of it.
  bool withdrawn = false;
  {
    MutexLock lock(mMutex);
    auto it = std::find_if(mLinks.rbegin(), mLinks.rend(), [&](const Link& link) {
      return link.recipient == recipient && link.cookie == cookie;
    });
    if (it != mLinks.rend()) {
      mLinks.erase(std::next(it).base());
      withdrawn = true;
    }
    if (mLinks.empty()) mDeathRequested = false;
  }
  // Gone already: a death, an unlink of the same pair or the recipient's
  // deletion took the link meanwhile and ends it (its callbacks included), so
  // it did exist, and its reference is that one's to give back.
  if (!withdrawn) return STATUS_OK;
  recipient->untrack(this);
  return status;
}

binder_status_t RemoteBinder::unlinkToDeath(AIBinder_DeathRecipient* recipient, void* cookie) {
  std::vector<Link> ended;
  bool clear = false;
  {
    MutexLock lock(mMutex);
    auto it = std::find_if(mLinks.begin(), mLinks.end(), [&](const Link& link) {
      return link.recipient == recipient && link.cookie == cookie;
    });
    if (it == mLinks.end()) return STATUS_NAME_NOT_FOUND;
    ended.push_back(*it);
    mLinks.erase(it);
    if (mLinks.empty() && mDeathRequested && isAlive()) {
      mDeathRequested = false;
      clear = true;
    }
  }
  if (clear) clearNotification();
  endLinks(ended, false);
  return STATUS_OK;
}

void RemoteBinder::forgetRecipient(AIBinder_DeathRecipient* recipient) {
  // The recipient is going away: its callbacks must not run any more, and
  // its own record of the links is being emptied by the caller, which holds
  // it while the references of these links go.
  size_t forgotten = 0;
  {
    MutexLock lock(mMutex);
    auto kept = std::remove_if(mLinks.begin(), mLinks.end(),
                               [&](const Link& link) { return link.recipient == recipient; });
    forgotten = static_cast<size_t>(mLinks.end() - kept);
    mLinks.erase(kept, mLinks.end());
  }
  for (size_t i = 0; i < forgotten; ++i) recipient->release();
}

std::vector<RemoteBinder::Link> RemoteBinder::takeLinks(bool clearIfDead, bool* clear) {
  std::vector<Link> links;
  links.swap(mLinks);
  *clear = mDeathRequested && (clearIfDead || isAlive());
  if (*clear) mDeathRequested = false;
  return links;
}

void RemoteBinder::onDeath() {
  std::vector<Link> links;
  bool clear = false;
  {
    MutexLock lock(mMutex);
    if (mDead.exchange(true, std::memory_order_acq_rel)) return;
    links = takeLinks(/*clearIfDead=*/true, &clear);
  }
  if (clear) clearNotification();
  endLinks(links, true);
}

// The driver confirms the clearing later (BR_CLEAR_DEATH_NOTIFICATION_DONE),
// or never when the connection is gone; either way the process lets go of
// the notification then.
void RemoteBinder::clearNotification() {
  if (binder_status_t status = mProcess.clearDeathNotification(this); status != STATUS_OK) {
    if (!mProcess.isShutDown()) {
      logLine(LogLevel::kWarn, "clearing the death notification of handle %u: %d", handle(),
              status);
    }
  }
}

void RemoteBinder::endLinks(const std::vector<Link>& links, bool died) {
  for (const Link& link : links) {
    // A recipient deleted meanwhile is still in memory, but calls nothing more.
    AIBinder_DeathRecipient* recipient = link.recipient;
    if (died && !recipient->isDeleted() && recipient->onDied != nullptr) {
      recipient->onDied(link.cookie);
    }
    if (!recipient->isDeleted() && recipient->onUnlinked != nullptr) {
      recipient->onUnlinked(link.cookie);
    }
    recipient->untrack(this);
  }
}

void RemoteBinder::onLastStrongRef() {
  std::vector<Link> links;
  bool clear = false;
  {
    MutexLock lock(mMutex);
    links = takeLinks(/*clearIfDead=*/false, &clear);
  }
  if (clear) clearNotification();
  endLinks(links, false);
  mProcess.onProxyGone(this);
}

}  // namespace binder::internal
