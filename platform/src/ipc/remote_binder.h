// A binder of another process, reached through a handle of a binder process.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "binder.h"

namespace binder::internal {

class Process;

class RemoteBinder final : public ProxyBinder {
 public:
  RemoteBinder(const std::shared_ptr<Process>& process, uint32_t handle);

  binder_status_t transact(transaction_code_t code, AParcel* in, AParcel* out,
                           binder_flags_t flags) override;
  // Asks the remote for its descriptor once and keeps the class it matches.
  bool associateClass(const AIBinder_Class* clazz) override;
  bool isAlive() override { return !mDead.load(std::memory_order_acquire); }

  // The process whose handle this is; the registry the base holds keeps it.
  Process& process() const { return mProcess; }

  binder_status_t linkToDeath(AIBinder_DeathRecipient* recipient, void* cookie) override;
  binder_status_t unlinkToDeath(AIBinder_DeathRecipient* recipient, void* cookie) override;
  // Called once by the process when the driver reports the remote dead.
  void onDeath();
  // Drops every link of a recipient being deleted.
  void forgetRecipient(AIBinder_DeathRecipient* recipient);

 protected:
  void onLastStrongRef() override;

 private:
  struct Link {
    AIBinder_DeathRecipient* recipient;
    void* cookie;
  };
  binder_status_t fetchDescriptor(std::string* descriptor);
  void endLinks(std::vector<Link>* links, bool died);

  Process& mProcess;
  std::atomic<bool> mDead{false};

  std::mutex mMutex;  // guards what follows
  bool mDescriptorKnown = false;
  std::string mDescriptor;
  std::vector<Link> mLinks;
  bool mDeathRequested = false;
};

}  // namespace binder::internal
