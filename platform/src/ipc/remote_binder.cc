#include "ipc/remote_binder.h"

#include <android/binder_parcel_utils.h>

#include <algorithm>

#include "ipc/death_recipient.h"
#include "ipc/process.h"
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
    std::lock_guard<std::mutex> lock(mMutex);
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
  std::lock_guard<std::mutex> lock(mMutex);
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
    std::lock_guard<std::mutex> lock(mMutex);
    if (!isAlive()) return STATUS_DEAD_OBJECT;
    mLinks.push_back({recipient, cookie});
    recipient->track(this);
    if (!mDeathRequested) {
      mDeathRequested = true;
      incWeak();  // until the driver confirms the notification is cleared
      request = true;
    }
  }
  if (request) return mProcess.requestDeathNotification(handle(), this);
  return STATUS_OK;
}

binder_status_t RemoteBinder::unlinkToDeath(AIBinder_DeathRecipient* recipient, void* cookie) {
  std::vector<Link> ended;
  bool clear = false;
  {
    std::lock_guard<std::mutex> lock(mMutex);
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
  if (clear) mProcess.clearDeathNotification(handle(), this);
  endLinks(&ended, false);
  return STATUS_OK;
}

void RemoteBinder::forgetRecipient(AIBinder_DeathRecipient* recipient) {
  std::vector<Link> ended;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = std::stable_partition(mLinks.begin(), mLinks.end(),
                                    [&](const Link& link) { return link.recipient != recipient; });
    ended.assign(it, mLinks.end());
    mLinks.erase(it, mLinks.end());
  }
  // The recipient is going away: its callbacks must not run any more, and
  // its own list is being emptied by the caller.
  for (size_t i = 0; i < ended.size(); ++i) decWeak();
}

void RemoteBinder::onDeath() {
  std::vector<Link> links;
  bool clear = false;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mDead.exchange(true, std::memory_order_acq_rel)) return;
    links.swap(mLinks);
    if (mDeathRequested) {
      mDeathRequested = false;
      clear = true;
    }
  }
  if (clear) mProcess.clearDeathNotification(handle(), this);
  endLinks(&links, true);
}

void RemoteBinder::endLinks(std::vector<Link>* links, bool died) {
  for (const Link& link : *links) {
    if (died && link.recipient->onDied != nullptr) link.recipient->onDied(link.cookie);
    if (link.recipient->onUnlinked != nullptr) link.recipient->onUnlinked(link.cookie);
    link.recipient->untrack(this);
  }
}

void RemoteBinder::onLastStrongRef() {
  std::vector<Link> links;
  bool clear = false;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    links.swap(mLinks);
    if (mDeathRequested && isAlive()) {
      mDeathRequested = false;
      clear = true;
    }
  }
  if (clear) mProcess.clearDeathNotification(handle(), this);
  endLinks(&links, false);
  mProcess.onProxyGone(this);
}

}  // namespace binder::internal
