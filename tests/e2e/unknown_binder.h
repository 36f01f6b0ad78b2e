// A binder that knows none of an interface's transactions: the remote that makes a proxy fall
// back to its interface's default implementation.
#pragma once

#include <android/binder_auto_utils.h>

namespace mesk_e2e {

// A new local binder of a raw class with the given descriptor (the interface token matches, so
// every request reaches its handler) whose handler answers STATUS_UNKNOWN_TRANSACTION to every
// code, the meta-transactions included. The descriptor must outlive the process.
ndk::SpAIBinder newUnknownTransactionBinder(const char* descriptor);

}  // namespace mesk_e2e
