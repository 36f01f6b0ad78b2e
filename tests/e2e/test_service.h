// The service side of the suite: the station and peer-to-peer services (stubs deriving from the
// Bn classes) and two binders of the same descriptors that answer every transaction with
// STATUS_UNKNOWN_TRANSACTION. One TestService lives in each service process.
//
// The station service's two text commands are its control surface, so that a client in another
// OS process can make the service call back, report what reached it, or block:
//
//   doIntCommand(command, argument) -> int32
//     "sum" "1 -2 40"       the sum of the numbers
//     "fail" "N"            fails with service-specific error N, message "asked to fail"
//     "generation" "i"      getWifiGenerationStatus answers generationStatuses()[i] from now on
//     "power" "N"           onPowerValueDetected(N) on the station callback; 1
//     "power-burst" "N"     onPowerValueDetected(0 .. N-1), one-way, in order; N
//     "common" "ID TEXT"    onCommonEvents(ID, TEXT) on the common callback; 1
//     "common-burst" "N"    onCommonEvents(i, "event i") for i in 0 .. N-1; N
//     "p2p-state" "i"       onP2pStateChanged(p2pStates()[i]) on the peer-to-peer callback; 1
//     "callback-version" "mesk|common|p2p"
//                           getInterfaceVersion through a fresh proxy of that callback, while
//                           the client's call waits (a nested two-way call)
//     "callbacks-held" ""   how many callbacks the service holds (0 to 3)
//     "calling-uid" "", "calling-pid" ""  the caller's identity as the service sees it
//     "block" ""            does not answer until the service process dies
//     "publish" "NAME"      publishes one more binder, knowing no transaction, under NAME from
//                           the service's process; the exception code of addService
//     "blocked" ""          how many calls "block" holds now
//   doStringCommand(command, argument) -> string
//     "echo" TEXT           TEXT
//     "callback-hash" "mesk|common|p2p"   getInterfaceHash, as for "callback-version"
//     "p2p-history" ""      '1' and '0' for each setP2pAllowedWhenInfraStaDisabled, in arrival
//                           order
//   Anything else fails with EX_ILLEGAL_ARGUMENT, message "unknown command: COMMAND". A callback
//   that is not registered fails a command with EX_ILLEGAL_STATE.
//
// The service keeps the last callback registered of each kind (an empty one drops it) and drops
// a callback whose process dies. Its proxies of the callback interfaces fall back to
// kCallbackDefaultVersion / kCallbackDefaultHash when the callback's binder knows no
// transaction. Thread-safe: calls arrive on any binder thread.
#pragma once

#include <android/binder_auto_utils.h>

#include <memory>

#include "service_names.h"

namespace mesk_e2e {

inline constexpr int32_t kCallbackDefaultVersion = 7;
inline constexpr char kCallbackDefaultHash[] = "callback-default";

class ServiceState;

class TestService {
 public:
  TestService();
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  // Starts the calling thread's binder process's thread pool and publishes the four binders;
  // the first failing publication's status.
  binder_status_t publish(const ServiceNames& names);

  // Lets go of the registered callbacks (and their death links), as a service shutting down in
  // good order does. Call it from a thread acting for the service's binder process.
  void dropCallbacks();

  // Lets calls held by "block" return. A killed OS process needs none of this; a killed
  // in-memory process still has the threads that ran them.
  void releaseBlockedCalls();

 private:
  std::shared_ptr<ServiceState> mState;
  ndk::SpAIBinder mSta;
  ndk::SpAIBinder mP2p;
  ndk::SpAIBinder mStaUnknown;
  ndk::SpAIBinder mP2pUnknown;
};

}  // namespace mesk_e2e
