// The names of the kernel binder driver's return commands, for the messages of tests and test
// peers that read them raw.
#pragma once

#include <linux/android/binder.h>

#include <cstdint>

namespace binder_test {

// The BR_ name of `command`, or nullptr for a code the driver does not return.
inline const char* binderReturnName(uint32_t command) {
  switch (command) {
    case BR_ERROR:
      return "BR_ERROR";
    case BR_OK:
      return "BR_OK";
    case BR_TRANSACTION:
      return "BR_TRANSACTION";
    case BR_REPLY:
      return "BR_REPLY";
    case BR_DEAD_REPLY:
      return "BR_DEAD_REPLY";
    case BR_TRANSACTION_COMPLETE:
      return "BR_TRANSACTION_COMPLETE";
    case BR_INCREFS:
      return "BR_INCREFS";
    case BR_ACQUIRE:
      return "BR_ACQUIRE";
    case BR_RELEASE:
      return "BR_RELEASE";
    case BR_DECREFS:
      return "BR_DECREFS";
    case BR_NOOP:
      return "BR_NOOP";
    case BR_SPAWN_LOOPER:
      return "BR_SPAWN_LOOPER";
    case BR_DEAD_BINDER:
      return "BR_DEAD_BINDER";
    case BR_CLEAR_DEATH_NOTIFICATION_DONE:
      return "BR_CLEAR_DEATH_NOTIFICATION_DONE";
    case BR_FAILED_REPLY:
      return "BR_FAILED_REPLY";
    case BR_FROZEN_REPLY:
      return "BR_FROZEN_REPLY";
    case BR_ONEWAY_SPAM_SUSPECT:
      return "BR_ONEWAY_SPAM_SUSPECT";
    default:
      return nullptr;
  }
}

}  // namespace binder_test
