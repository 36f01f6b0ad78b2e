// The binders the single-process harnesses hand around: a stub of each of the package's five
// interfaces (the harnesses' implementations), a stand-in remote of each (a local binder of
// another class with the interface's descriptor, which the library treats as remote; it answers
// the meta-transactions as a stub does and knows no method), a binder of a class the package does
// not know, and null. And the watch that tells whether any of them outlived its input.
//
// Made for one input and used from the harness thread.
#pragma once

#include <android/binder_auto_utils.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz_implementations.h"
#include "scripted_remote.h"

namespace mesk_fuzz {

class PackageBinders {
 public:
  PackageBinders();
  PackageBinders(const PackageBinders&) = delete;
  PackageBinders& operator=(const PackageBinders&) = delete;

  // Null first, then the stubs, the stand-ins and the unknown one.
  const std::vector<ndk::SpAIBinder>& all() const { return mAll; }
  const std::vector<std::shared_ptr<ndk::SharedRefBase>>& objects() const { return mObjects; }

 private:
  // Declared so that the binders go first, before the stand-ins whose binders they are.
  std::vector<std::shared_ptr<ndk::SharedRefBase>> mObjects;
  std::vector<std::unique_ptr<mesk_test::ScriptedRemote>> mRemotes;
  std::vector<ndk::SpAIBinder> mAll;
};

// The file descriptors open in this process, in ascending order.
std::vector<int> openFds();
// What became of them between two looks ("closed: 7, left open: 12"); empty when nothing did.
// One closed that was open before the input was closed by someone who did not own it.
std::string fdChanges(const std::vector<int>& before, const std::vector<int>& after);

// Notes binders and interface objects, and fails when one of them is still alive once everything
// that should have held it is gone; likewise when file descriptors were left open.
class LeakWatch {
 public:
  LeakWatch() : mFds(openFds()) {}

  void watch(const ndk::SpAIBinder& binder);
  void watch(const std::shared_ptr<ndk::SharedRefBase>& object);
  void watch(const PackageBinders& binders);
  void checkAllGone() const;

 private:
  std::vector<int> mFds;
  std::vector<ndk::ScopedAIBinder_Weak> mBinders;
  std::vector<std::weak_ptr<ndk::SharedRefBase>> mObjects;
};

// Answers the meta-transactions of the interface whose descriptor it is given as the package's
// stubs do (version 2, the package's hash), and every other code with STATUS_UNKNOWN_TRANSACTION.
binder_status_t answerLikeAnOldStub(transaction_code_t code, const AParcel* request,
                                    AParcel* reply);

}  // namespace mesk_fuzz
