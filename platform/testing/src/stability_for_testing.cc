// What a binder carries as its stability level on the wire.
#include "binder.h"
#include "binder_testing.h"

extern "C" int32_t AIBinder_getStabilityForTesting(const AIBinder* binder) {
  return binder != nullptr ? binder->stability() : -1;
}
