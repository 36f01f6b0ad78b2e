// Three binder processes on one in-memory device, kept across a fuzzer's inputs: the service
// manager, the reference supplicant publishing both services, and a client. After each input the
// harness has it let go of what the input made and checks that it came back to the steady state it
// started in.
//
// Used from one harness thread at a time; the client's calls come from threads the harness binds
// to it (client()), which end before the device is looked at (expectSteady). Torn down when
// destroyed. (Not a binder_host::MemoryEnvironment: that keeps every process it made until its
// teardown, and clients here come and go by the thousand.)
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>
#include <binder_private.h>

#include <memory>
#include <vector>

#include "reference_service.h"

namespace mesk_fuzz {

class MemoryWorld {
 public:
  // The instance the services are published under.
  static constexpr char kInstance[] = "fuzz";

  MemoryWorld();
  ~MemoryWorld();
  MemoryWorld(const MemoryWorld&) = delete;
  MemoryWorld& operator=(const MemoryWorld&) = delete;

  ABinderMemoryProcess* client() const { return mClient; }
  // The client's proxies of the two services and of the registry.
  const ndk::SpAIBinder& sta() const { return mSta; }
  const ndk::SpAIBinder& p2p() const { return mP2p; }
  const ndk::SpAIBinder& registry() const { return mManager; }

  // Once the threads that made an input's calls have ended: waits until the calls are served,
  // then makes the service drop the callbacks the client gave it. With `restart` the client starts
  // anew, which makes the registry let go of whatever it registered.
  void letGo(bool restart);
  // Fails unless the device comes back to its steady state in good time: no buffer outstanding,
  // nodes and references as many as at the start, none of `objects` alive and the same file
  // descriptors open as `fds`.
  void expectSteady(const std::vector<std::weak_ptr<ndk::SharedRefBase>>& objects,
                    const std::vector<int>& fds) const;

 private:
  void start();
  void stop();
  ABinderMemoryProcess* newProcess(pid_t pid, uid_t uid);
  void startRegistry();
  void startService();
  void startClient();
  void dropCallbacks();
  void dropClientProxies();
  void awaitNoBuffers() const;
  void awaitStable() const;

  ABinderMemoryDevice* mDevice = nullptr;
  ABinderMemoryProcess* mRegistry = nullptr;
  ABinderMemoryProcess* mService = nullptr;
  ABinderMemoryProcess* mClient = nullptr;
  // Pids tell the restarted processes from the ones before them.
  int mClientRestarts = 0;
  int mServiceRestarts = 0;
  mesk_tools::ReferenceServices mServices;
  ndk::SpAIBinder mSta;
  ndk::SpAIBinder mP2p;
  ndk::SpAIBinder mManager;
  ABinderMemoryDeviceStats mSteady{};
};

}  // namespace mesk_fuzz
