// The code and flags word of every transaction this process sends. The platform's transaction
// callback never sees the flags, so the test binary puts its own AIBinder_transact in front of
// the platform's: it notes the call and hands it on unchanged.
#pragma once

#include <android/binder_ibinder.h>

#include <vector>

namespace mesk_test {

struct SentTransaction {
  transaction_code_t code;
  binder_flags_t flags;
};

// Forgets what was sent so far.
void clearSentTransactions();
std::vector<SentTransaction> sentTransactions();

}  // namespace mesk_test
