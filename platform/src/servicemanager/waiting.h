// Waiting for a service, done in the client so that no registry thread is
// held: a look-up, then the registry's notification of the name (or, from a
// registry that does not know notifications, or in a process without a
// thread pool to receive them, look-ups spaced out up to 250 ms).
// Blocks only the calling thread.
#pragma once

#include <android/binder_ibinder.h>

#include <chrono>
#include <optional>

namespace binder::internal {

// The service (a new strong reference), or null once `patience` has passed
// (none: no limit), the registry or this process died, or the look-up failed.
AIBinder* awaitService(const char* function, const char* instance,
                       std::optional<std::chrono::milliseconds> patience);

}  // namespace binder::internal
