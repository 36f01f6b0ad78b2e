// A binder of another process, reached through a handle of a binder process:
// its calls, its class (checked against the remote's descriptor) and the
// death recipients linked to it.
//
// Thread-safe. The proxy keeps its process alive (the registry its base
// holds); the process's handle table holds it weakly.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "binder.h"
#include "mutex.h"
#include "thread_annotations.h"

namespace binder::internal {

class Process;

class RemoteBinder final : public ProxyBinder {
 public:
  RemoteBinder(const std::shared_ptr<Process>& process, uint32_t handle);

  [[nodiscard]] binder_status_t transact(transaction_code_t code, AParcel* in, AParcel* out,
                                         binder_flags_t flags) override;
  // Asks the remote for its descriptor once and keeps the class it matches.
  bool associateClass(const AIBinder_Class* clazz) override BINDER_EXCLUDES(mMutex);
  bool isAlive() override { return !mDead.load(std::memory_order_acquire); }

  // The process whose handle this is; the registry the base holds keeps it.
  Process& process() const { return mProcess; }

  [[nodiscard]] binder_status_t linkToDeath(AIBinder_DeathRecipient* recipient,
                                            void* cookie) override BINDER_EXCLUDES(mMutex);
  [[nodiscard]] binder_status_t unlinkToDeath(AIBinder_DeathRecipient* recipient,
                                              void* cookie) override BINDER_EXCLUDES(mMutex);
  // Called by the process when the driver reports the remote dead; the
  // recipients run once.
  void onDeath() BINDER_EXCLUDES(mMutex);
  // Drops every link of a recipient being deleted.
  void forgetRecipient(AIBinder_DeathRecipient* recipient) BINDER_EXCLUDES(mMutex);

 protected:
  void onLastStrongRef() override BINDER_EXCLUDES(mMutex);

 private:
  struct Link {
    AIBinder_DeathRecipient* recipient;
    void* cookie;
  };
  [[nodiscard]] binder_status_t fetchDescriptor(std::string* descriptor) BINDER_EXCLUDES(mMutex);
  // Takes every link and, when the driver was asked for a notification,
  // says whether to ask it to clear it (`clearIfDead`: even after a death).
  std::vector<Link> takeLinks(bool clearIfDead, bool* clear) BINDER_REQUIRES(mMutex);
  void clearNotification();
  void endLinks(const std::vector<Link>& links, bool died);

  Process& mProcess;
  std::atomic<bool> mDead{false};

  Mutex mMutex;
  bool mDescriptorKnown BINDER_GUARDED_BY(mMutex) = false;
  std::string mDescriptor BINDER_GUARDED_BY(mMutex);
  std::vector<Link> mLinks BINDER_GUARDED_BY(mMutex);
  bool mDeathRequested BINDER_GUARDED_BY(mMutex) = false;
};

}  // namespace binder::internal
