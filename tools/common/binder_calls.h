// Transactions to any binder, by descriptor and code, for the tools that call what they did not
// compile against. Thread-safe.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>

#include <chrono>
#include <string>
#include <vector>

namespace mesk_tools {

// The codes of the transactions every binder answers, and of the two meta-methods.
inline constexpr transaction_code_t kPingCode = 0x5f504e47;          // '_PNG'
inline constexpr transaction_code_t kInterfaceCode = 0x5f4e5446;     // '_NTF'
inline constexpr transaction_code_t kDumpCode = 0x5f444d50;          // '_DMP'
inline constexpr transaction_code_t kShellCommandCode = 0x5f434d44;  // '_CMD'
inline constexpr transaction_code_t kGetInterfaceVersionCode = 0x00ffffff;
inline constexpr transaction_code_t kGetInterfaceHashCode = 0x00fffffe;

// The descriptor `binder` answers the interface transaction with.
binder_status_t fetchDescriptor(AIBinder* binder, std::string* descriptor);

// The same, giving up after `patience`: STATUS_TIMED_OUT for a binder that does not answer (its
// transaction is left to finish on a thread of its own).
binder_status_t fetchDescriptorWithin(const ndk::SpAIBinder& binder,
                                      std::chrono::milliseconds patience, std::string* descriptor);

// The descriptors of several binders, asked at once, each within `patience` (null binders:
// STATUS_UNEXPECTED_NULL).
struct DescriptorAnswer {
  binder_status_t status = STATUS_OK;
  std::string descriptor;
};
std::vector<DescriptorAnswer> fetchDescriptorsWithin(const std::vector<ndk::SpAIBinder>& binders,
                                                     std::chrono::milliseconds patience);

// A request to `binder` that starts with the interface token of `descriptor`. The binder is
// used through a class of that descriptor from now on (its own, if it already has one);
// STATUS_BAD_TYPE when it already has a class of another descriptor, or answers with another.
binder_status_t prepareRequest(AIBinder* binder, const std::string& descriptor, AParcel** request);

}  // namespace mesk_tools
