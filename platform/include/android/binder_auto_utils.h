// Owning handles for the platform's C objects.
//
// A handle is not thread-safe: share the object, not the handle.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ndk {

namespace internal {
// Ends the process through abort, so callers need no path for going on afterwards.
[[noreturn]] inline void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}
}  // namespace internal

// One strong reference to a binder.
class SpAIBinder {
 public:
  SpAIBinder() = default;
  // Not explicit, so a plain nullptr converts to an empty handle, while a raw pointer must be
  // wrapped by name because that adopts a reference.
  SpAIBinder(std::nullptr_t) {}
  // Adopts a reference the caller already owns.
  explicit SpAIBinder(AIBinder* binder) : mBinder(binder) {}
  // The copy takes a reference of its own, so that each handle drops exactly one. An empty source
  // works because incStrong takes null.
  SpAIBinder(const SpAIBinder& other) : mBinder(other.mBinder) { AIBinder_incStrong(mBinder); }
  // The count stays the same: release() empties the source, whose destructor then has nothing to
  // drop.
  SpAIBinder(SpAIBinder&& other) noexcept : mBinder(other.release()) {}
  ~SpAIBinder() { set(nullptr); }

  SpAIBinder& operator=(const SpAIBinder& other) {
    if (this != &other) {
      // set() adopts a reference, so one has to be taken for it first. If both handles hold the
      // same binder and its count is 2, the count goes to 3 here and back to 2 when set() drops
      // the old reference.
      AIBinder_incStrong(other.mBinder);
      set(other.mBinder);
    }
    return *this;
  }
  SpAIBinder& operator=(SpAIBinder&& other) noexcept {
    if (this != &other) set(other.release());
    return *this;
  }

  AIBinder* get() const { return mBinder; }
  // Replaces the held reference by `binder` (already owned by the caller).
  void set(AIBinder* binder) {
    // The volatile reads make the compiler load the member again after decStrong instead of
    // reusing the first value, which would let it drop the comparison below. The member keeps the
    // old pointer until the last line, so a difference means that someone else wrote to it.
    AIBinder* old = *const_cast<AIBinder* volatile*>(&mBinder);
    if (old != nullptr) AIBinder_decStrong(old);
    // Releasing the old reference may run arbitrary code; a handle changed
    // meanwhile is shared between threads without a lock.
    if (old != *const_cast<AIBinder* volatile*>(&mBinder)) internal::fatal("Race detected.");
    mBinder = binder;
  }
  // Passes the reference to the caller without touching the count; the caller must now drop it or
  // give it to another owner.
  AIBinder* release() {
    AIBinder* binder = mBinder;
    mBinder = nullptr;
    return binder;
  }
  // For C calls that fill an AIBinder** with an owned reference.
  AIBinder** getR() { return &mBinder; }

  bool operator==(const SpAIBinder& rhs) const { return mBinder == rhs.mBinder; }
  bool operator!=(const SpAIBinder& rhs) const { return mBinder != rhs.mBinder; }
  // Leaves the ordering to the platform, so handles can serve as keys of ordered containers.
  bool operator<(const SpAIBinder& rhs) const { return AIBinder_lt(mBinder, rhs.mBinder); }
  explicit operator bool() const { return mBinder != nullptr; }

 private:
  AIBinder* mBinder = nullptr;
};

namespace impl {

// Owns one T*, released with Destroy; T is a platform object type.
template <typename T, void (*Destroy)(T*), T* kDefault = nullptr>
class ScopedAResource {
 public:
  explicit ScopedAResource(T* t = kDefault) : mT(t) {}
  ~ScopedAResource() { set(kDefault); }
  // There is no count to raise here as there is for a binder, so two copies would both call
  // Destroy on the same object.
  ScopedAResource(const ScopedAResource&) = delete;
  ScopedAResource& operator=(const ScopedAResource&) = delete;
  ScopedAResource(ScopedAResource&& other) noexcept : mT(other.release()) {}
  ScopedAResource& operator=(ScopedAResource&& other) noexcept {
    if (this != &other) set(other.release());
    return *this;
  }

  T* get() const { return mT; }
  // Writing through this pointer bypasses set(): an object already held would not be destroyed, so
  // the handle should be empty before a call fills it.
  T** getR() { return &mT; }
  void set(T* t) {
    // Without this test, setting the pointer already held would destroy the object and leave the
    // handle pointing at it.
    if (t == mT) return;
    T* old = mT;
    // The new pointer is stored before Destroy runs, so code reached from Destroy finds the handle
    // already changed.
    mT = t;
    if (old != kDefault) Destroy(old);
  }
  // Leaves the handle at kDefault, so its destructor destroys nothing and the caller owns the
  // object.
  T* release() {
    T* t = mT;
    mT = kDefault;
    return t;
  }
  explicit operator bool() const { return mT != kDefault; }

 private:
  T* mT;
};

}  // namespace impl

// AIBinder_transact takes a request by AParcel** and leaves it null, so a handle passed with
// getR() ends up empty and does not delete the parcel a second time.
class ScopedAParcel : public impl::ScopedAResource<AParcel, AParcel_delete> {
 public:
  explicit ScopedAParcel(AParcel* a = nullptr) : ScopedAResource(a) {}
  ScopedAParcel(ScopedAParcel&&) = default;
  ScopedAParcel& operator=(ScopedAParcel&&) = default;
};

class ScopedAStatus : public impl::ScopedAResource<AStatus, AStatus_delete> {
 public:
  explicit ScopedAStatus(AStatus* a = nullptr) : ScopedAResource(a) {}
  ScopedAStatus(ScopedAStatus&&) = default;
  ScopedAStatus& operator=(ScopedAStatus&&) = default;

  // An empty handle is not an ok status: only one made ok is.
  bool isOk() const { return get() != nullptr && AStatus_isOk(get()); }
  // On an empty handle this getter and the next three answer EX_NONE, 0, STATUS_OK and "", just as
  // if nothing had failed, while isOk() is false. Decide success by isOk().
  binder_exception_t getExceptionCode() const {
    return get() ? AStatus_getExceptionCode(get()) : EX_NONE;
  }
  int32_t getServiceSpecificError() const {
    return get() ? AStatus_getServiceSpecificError(get()) : 0;
  }
  binder_status_t getStatus() const { return get() ? AStatus_getStatus(get()) : STATUS_OK; }
  const char* getMessage() const { return get() ? AStatus_getMessage(get()) : ""; }
  std::string getDescription() const {
    if (get() == nullptr) return "No error";
    const char* description = AStatus_getDescription(get());
    // The text is copied first because the platform's string has to be given back through
    // AStatus_deleteDescription.
    std::string result(description);
    AStatus_deleteDescription(description);
    return result;
  }

  // Each factory wraps a newly made AStatus, which the returned handle owns and deletes.
  static ScopedAStatus ok() { return ScopedAStatus(AStatus_newOk()); }
  static ScopedAStatus fromExceptionCode(binder_exception_t exception) {
    return ScopedAStatus(AStatus_fromExceptionCode(exception));
  }
  static ScopedAStatus fromExceptionCodeWithMessage(binder_exception_t exception,
                                                    const char* message) {
    return ScopedAStatus(AStatus_fromExceptionCodeWithMessage(exception, message));
  }
  static ScopedAStatus fromServiceSpecificError(int32_t serviceSpecific) {
    return ScopedAStatus(AStatus_fromServiceSpecificError(serviceSpecific));
  }
  static ScopedAStatus fromServiceSpecificErrorWithMessage(int32_t serviceSpecific,
                                                           const char* message) {
    return ScopedAStatus(AStatus_fromServiceSpecificErrorWithMessage(serviceSpecific, message));
  }
  static ScopedAStatus fromStatus(binder_status_t status) {
    return ScopedAStatus(AStatus_fromStatus(status));
  }
};

class ScopedAIBinder_Weak : public impl::ScopedAResource<AIBinder_Weak, AIBinder_Weak_delete> {
 public:
  explicit ScopedAIBinder_Weak(AIBinder_Weak* a = nullptr) : ScopedAResource(a) {}
  ScopedAIBinder_Weak(ScopedAIBinder_Weak&&) = default;
  ScopedAIBinder_Weak& operator=(ScopedAIBinder_Weak&&) = default;
  // A strong reference, empty once the binder is gone.
  SpAIBinder promote() const { return SpAIBinder(AIBinder_Weak_promote(get())); }
};

// Owns the recipient alone. The cookie passed to AIBinder_linkToDeath is a separate pointer that
// this handle never sees or frees.
class ScopedAIBinder_DeathRecipient
    : public impl::ScopedAResource<AIBinder_DeathRecipient, AIBinder_DeathRecipient_delete> {
 public:
  explicit ScopedAIBinder_DeathRecipient(AIBinder_DeathRecipient* a = nullptr)
      : ScopedAResource(a) {}
  ScopedAIBinder_DeathRecipient(ScopedAIBinder_DeathRecipient&&) = default;
  ScopedAIBinder_DeathRecipient& operator=(ScopedAIBinder_DeathRecipient&&) = default;
};

namespace impl {
inline void closeFd(int fd) { ::close(fd); }
}  // namespace impl

// Owns a file descriptor; -1 when empty.
class ScopedFileDescriptor {
 public:
  explicit ScopedFileDescriptor(int fd = -1) : mFd(fd) {}
  ~ScopedFileDescriptor() { set(-1); }
  ScopedFileDescriptor(const ScopedFileDescriptor&) = delete;
  ScopedFileDescriptor& operator=(const ScopedFileDescriptor&) = delete;
  ScopedFileDescriptor(ScopedFileDescriptor&& other) noexcept : mFd(other.release()) {}
  ScopedFileDescriptor& operator=(ScopedFileDescriptor&& other) noexcept {
    if (this != &other) set(other.release());
    return *this;
  }
  int get() const { return mFd; }
  int* getR() { return &mFd; }
  void set(int fd) {
    // Without this test, setting the descriptor already held would close it and keep its now stale
    // number.
    if (fd == mFd) return;
    // Any negative value counts as empty, and 0 is a valid descriptor that does get closed.
    if (mFd >= 0) impl::closeFd(mFd);
    mFd = fd;
  }
  int release() {
    int fd = mFd;
    mFd = -1;
    return fd;
  }
  // The duplicate has its own number and its own owner, so closing one leaves the other open. An
  // empty source or a failed ::dup gives an empty handle, so test get() for -1.
  ScopedFileDescriptor dup() const { return ScopedFileDescriptor(mFd >= 0 ? ::dup(mFd) : -1); }

 private:
  int mFd;
};

}  // namespace ndk
