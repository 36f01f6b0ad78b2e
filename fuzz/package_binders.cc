/*
 * Builds the pool of binders that one input may pass around, and tells whether any of it survives
 * that input. PackageBinders gathers null, the stubs and the scripted remotes in one list to pick
 * from by index, while two further lists own the objects behind them. LeakWatch notes the open
 * descriptors when it is constructed, so it has to exist before the input opens anything. It holds
 * weak references only, and checkAllGone gives a true answer only after the pool and its other
 * holders have been destroyed.
 */
#include "package_binders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "fuzz_check.h"
#include "interface_table.h"

namespace mesk_fuzz {

namespace {

constexpr char kUnknownDescriptor[] = "mesk.fuzz.IUnknownToThePackage";

// Both lists take a strong reference: one keeps the interface object alive, the other its binder.
// The binder is fetched before the stub is moved from.
template <typename Stub>
void addStub(std::vector<std::shared_ptr<ndk::SharedRefBase>>* objects,
             std::vector<ndk::SpAIBinder>* binders) {
  std::shared_ptr<Stub> stub = ndk::SharedRefBase::make<Stub>();
  binders->push_back(stub->asBinder());
  objects->push_back(std::move(stub));
}

}  // namespace

binder_status_t answerLikeAnOldStub(transaction_code_t code, const AParcel* /*request*/,
                                    AParcel* reply) {
  // Other codes return before anything is written, so the reply stays empty.
  if (code != kGetInterfaceVersion && code != kGetInterfaceHash) {
    return STATUS_UNKNOWN_TRANSACTION;
  }
  // A caller reads the status header first and the value after it, so the header has to be written
  // first here too.
  const ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  binder_status_t status = AParcel_writeStatusHeader(reply, ok.get());
  if (status != STATUS_OK) return status;
  if (code == kGetInterfaceVersion)
    return writeWire(reply, supplicant::IMeskSupplicantStaIface::version);
  return writeWire(reply, supplicant::IMeskSupplicantStaIface::hash);
}

PackageBinders::PackageBinders() {
  mAll.emplace_back();
  addStub<FuzzStaIface>(&mObjects, &mAll);
  addStub<FuzzStaCallback>(&mObjects, &mAll);
  addStub<FuzzCommonCallback>(&mObjects, &mAll);
  addStub<FuzzP2pIface>(&mObjects, &mAll);
  addStub<FuzzP2pCallback>(&mObjects, &mAll);
  for (const char* descriptor :
       {supplicant::IMeskSupplicantStaIface::descriptor,
        supplicant::IMeskSupplicantStaIfaceCallback::descriptor,
        supplicant::ICommonSupplicantStaIfaceCallback::descriptor,
        supplicant::IMeskSupplicantP2pIface::descriptor,
        supplicant::IMeskSupplicantP2pIfaceCallback::descriptor, kUnknownDescriptor}) {
    // The vector may reallocate while it grows; the unique_ptr keeps each remote at its address.
    mRemotes.push_back(
        std::make_unique<mesk_test::ScriptedRemote>(descriptor, answerLikeAnOldStub));
    mAll.push_back(mRemotes.back()->binder());
  }
}

// Read with getdents64 into a buffer on the stack: opendir's heap buffer, under ASan, cost a
// quarter of every input's time.
std::vector<int> openFds() {
  std::vector<int> fds;
  const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fds;
  alignas(8) char buffer[4096];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, dir, buffer, sizeof(buffer));
    // Zero is the end of the directory and a negative value an error; either ends the scan with
    // what was found so far.
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      // Records vary in length, so d_reclen gives the step to the next one. The buffer's alignment
      // is what lets its bytes be read as dirent64.
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      // Drops "." and "..", which hold no number, and the descriptor of this very scan, which is
      // closed before the list is returned.
      if (end != entry->d_name && *end == '\0' && fd != dir) fds.push_back(static_cast<int>(fd));
    }
  }
  ::close(dir);
  // fdChanges relies on ascending order, as std::set_difference requires it.
  std::sort(fds.begin(), fds.end());
  return fds;
}

std::string fdChanges(const std::vector<int>& before, const std::vector<int>& after) {
  std::vector<int> closed;
  std::vector<int> opened;
  // With {0, 1, 2, 7} before and {0, 1, 2, 12} after, closed is {7} and opened is {12}. Only
  // numbers are compared: a descriptor closed and replaced by another under the same number does
  // not show.
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(closed));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(opened));
  std::string text;
  auto list = [&](const char* what, const std::vector<int>& fds) {
    if (fds.empty()) return;
    text += text.empty() ? what : std::string(", ") + what;
    for (int fd : fds) text += " " + std::to_string(fd);
  };
  list("closed:", closed);
  list("left open:", opened);
  return text;
}

void LeakWatch::watch(const ndk::SpAIBinder& binder) {
  if (binder.get() != nullptr) mBinders.emplace_back(AIBinder_Weak_new(binder.get()));
}

void LeakWatch::watch(const std::shared_ptr<ndk::SharedRefBase>& object) {
  mObjects.push_back(object);
}

void LeakWatch::watch(const PackageBinders& binders) {
  for (const ndk::SpAIBinder& binder : binders.all()) watch(binder);
  for (const auto& object : binders.objects()) watch(object);
}

void LeakWatch::checkAllGone() const {
  for (const ndk::ScopedAIBinder_Weak& weak : mBinders) {
    // Promotion gives a strong reference only while the binder lives, so null means it is gone.
    ndk::SpAIBinder alive(AIBinder_Weak_promote(weak.get()));
    FUZZ_EXPECT(alive.get() == nullptr, "a binder outlived the input that made it");
  }
  for (const auto& object : mObjects) {
    FUZZ_EXPECT(object.expired(), "an interface object outlived the input that made it");
  }
  const std::string changes = fdChanges(mFds, openFds());
  FUZZ_EXPECT(changes.empty(), "file descriptors changed over the input: %s", changes.c_str());
}

}  // namespace mesk_fuzz
