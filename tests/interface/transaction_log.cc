/*
 * Appends the code and flags of each call to its own AIBinder_transact to a list guarded by one
 * mutex, then calls the platform's function, found by dlsym. Tests clear the list, make calls and
 * read a copy.
 */
#include "transaction_log.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace mesk_test {

namespace {

using TransactFunction = binder_status_t (*)(AIBinder*, transaction_code_t, AParcel**, AParcel**,
                                             binder_flags_t);

std::mutex gMutex;
std::vector<SentTransaction> gSent;

TransactFunction platformTransact() {
  // RTLD_NEXT looks past this binary's own definition; finding that one would recurse without end.
  static const TransactFunction next =
      reinterpret_cast<TransactFunction>(dlsym(RTLD_NEXT, "AIBinder_transact"));
  if (next == nullptr) {
    std::fprintf(stderr, "the platform's AIBinder_transact is not reachable\n");
    std::abort();
  }
  return next;
}

}  // namespace

void clearSentTransactions() {
  std::lock_guard<std::mutex> lock(gMutex);
  gSent.clear();
}

std::vector<SentTransaction> sentTransactions() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gSent;
}

}  // namespace mesk_test

extern "C" binder_status_t AIBinder_transact(AIBinder* binder, transaction_code_t code,
                                             AParcel** in, AParcel** out, binder_flags_t flags) {
  {
    // Released before forwarding: a local transaction runs on this thread and may send another,
    // which would deadlock on the mutex.
    std::lock_guard<std::mutex> lock(mesk_test::gMutex);
    mesk_test::gSent.push_back({code, flags});
  }
  return mesk_test::platformTransact()(binder, code, in, out, flags);
}
