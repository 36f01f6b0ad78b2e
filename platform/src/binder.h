// The objects behind AIBinder_Class, AIBinder and AIBinder_Weak: classes,
// reference counting, local binders (ours) and the base of proxies (a handle
// that an object registry holds; the process layer's are ipc/remote_binder.h).
//
// Reference counts are atomic; a binder may be used from any thread.
#pragma once

#include <android/binder_ibinder.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "object_registry.h"

struct AIBinder_Class {
  std::string descriptor;
  // The whole interface token a request of the class starts with (the
  // descriptor in UTF-16LE code units and the 16-bit terminator), padded as
  // the parcel pads it: a request writes it in one append, and a request's
  // token is checked against it in place.
  std::vector<uint8_t> token;
  AIBinder_Class_onCreate onCreate = nullptr;
  AIBinder_Class_onDestroy onDestroy = nullptr;
  AIBinder_Class_onTransact onTransact = nullptr;
  AIBinder_onDump onDump = nullptr;
  AIBinder_handleShellCommand handleShellCommand = nullptr;
  const char** functionNames = nullptr;
  size_t functionNameCount = 0;
};

namespace binder::internal {

class LocalBinder;
class ProxyBinder;

// Stability levels a binder carries on the wire.
enum Stability : int32_t {
  kStabilityLocal = 0x00,
  kStabilityVendor = 0x03,
  kStabilitySystem = 0x0c,
  kStabilityVintf = 0x3f,
};

// The special transactions every binder answers (four characters packed
// big-endian).
constexpr transaction_code_t packChars(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
         (static_cast<uint32_t>(c) << 8) | static_cast<uint32_t>(d);
}
constexpr transaction_code_t kPingTransaction = packChars('_', 'P', 'N', 'G');
constexpr transaction_code_t kInterfaceTransaction = packChars('_', 'N', 'T', 'F');
constexpr transaction_code_t kDumpTransaction = packChars('_', 'D', 'M', 'P');
constexpr transaction_code_t kShellCommandTransaction = packChars('_', 'C', 'M', 'D');

constexpr binder_flags_t kAllowedFlags = FLAG_ONEWAY | FLAG_CLEAR_BUF | FLAG_PRIVATE_VENDOR;

// Interface token written ahead of every request for a binder of a class.
constexpr int32_t kStrictModePolicy = static_cast<int32_t>(0x80000000u);
constexpr int32_t kWorkSourceUnset = -1;
constexpr int32_t kTokenHeader = 0x53595354;  // 'SYST'

bool isUserTransaction(transaction_code_t code);

}  // namespace binder::internal

// Strong and weak counts as in a classic refcounted object: the object is
// freed when the weak count reaches zero; all strong references together
// hold one weak reference.
struct AIBinder {
 public:
  explicit AIBinder(const AIBinder_Class* clazz) : mClass(clazz) {}
  AIBinder(const AIBinder&) = delete;
  AIBinder& operator=(const AIBinder&) = delete;

  void incStrong();
  void decStrong();
  // Takes a strong reference unless the last one is already gone.
  bool tryIncStrong();
  void incWeak();
  void decWeak();
  int32_t strongCount() const { return mStrong.load(std::memory_order_relaxed); }

  virtual binder::internal::LocalBinder* asLocal() { return nullptr; }
  virtual binder::internal::ProxyBinder* asProxy() { return nullptr; }
  bool isRemote() { return asProxy() != nullptr; }

  // `in` is positioned at its start; `out` is an empty reply.
  [[nodiscard]] virtual binder_status_t transact(transaction_code_t code, AParcel* in, AParcel* out,
                                                 binder_flags_t flags) = 0;
  virtual bool associateClass(const AIBinder_Class* clazz) = 0;
  // For a binder the caller must not wait on: a remote binder without a class
  // takes `clazz` without asking its process for its descriptor (which a
  // process that never answers would make a wait for ever); its own process
  // still checks the interface token of every call. True when the binder is
  // of `clazz` now.
  bool adoptClassUnasked(const AIBinder_Class* clazz);
  virtual bool isAlive() = 0;
  // Only a binder of another process can die.
  [[nodiscard]] virtual binder_status_t linkToDeath(AIBinder_DeathRecipient* /*recipient*/,
                                                    void* /*cookie*/) {
    return STATUS_INVALID_OPERATION;
  }
  [[nodiscard]] virtual binder_status_t unlinkToDeath(AIBinder_DeathRecipient* /*recipient*/,
                                                      void* /*cookie*/) {
    return STATUS_INVALID_OPERATION;
  }

  const AIBinder_Class* getClass() const { return mClass.load(std::memory_order_acquire); }
  // The stability level written with the binder; a remote binder whose
  // level has not arrived yet reads as local.
  int32_t stability() const {
    const int64_t level = mStability.load(std::memory_order_acquire);
    return level == kStabilityUnsettled ? binder::internal::kStabilityLocal
                                        : static_cast<int32_t>(level);
  }
  // Marks a local binder.
  void setStability(int32_t level) { mStability.store(level, std::memory_order_release); }
  // The first level received for a remote binder sticks, so that no third
  // party can relabel what others see: true when `level` is that one (now
  // or already), else false with the settled level in *settled.
  bool settleStability(int32_t level, int32_t* settled);

 protected:
  virtual ~AIBinder() = default;
  // The last strong reference went; the object stays while weak ones exist.
  virtual void onLastStrongRef() = 0;
  // A remote binder starts without a level; see settleStability.
  void unsettleStability() { mStability.store(kStabilityUnsettled, std::memory_order_relaxed); }

  std::atomic<const AIBinder_Class*> mClass;

 private:
  // Outside the range of the int32 level on the wire.
  static constexpr int64_t kStabilityUnsettled = INT64_MIN;

  std::atomic<int32_t> mStrong{0};
  std::atomic<int32_t> mWeak{1};
  std::atomic<int64_t> mStability{binder::internal::kStabilityLocal};
};

namespace binder::internal {

// A binder served in this process by a class's onTransact.
class LocalBinder final : public AIBinder {
 public:
  // Runs the class's onCreate(args); the result becomes the user data.
  LocalBinder(const AIBinder_Class* clazz, void* args);

  LocalBinder* asLocal() override { return this; }
  [[nodiscard]] binder_status_t transact(transaction_code_t code, AParcel* in, AParcel* out,
                                         binder_flags_t flags) override;
  bool associateClass(const AIBinder_Class* clazz) override;
  bool isAlive() override { return true; }
  void* userData() const { return mUserData; }

 protected:
  void onLastStrongRef() override;

 private:
  [[nodiscard]] binder_status_t dispatchSpecial(transaction_code_t code, const AParcel* in,
                                                AParcel* out);
  [[nodiscard]] binder_status_t dispatchDump(const AParcel* in);
  [[nodiscard]] binder_status_t dispatchShellCommand(const AParcel* in);

  void* mUserData;
};

// A binder of another process as parcels see it: a handle that its registry
// holds. A parcel carrying it names the handle, so it may travel only through
// that registry's driver.
class ProxyBinder : public AIBinder {
 public:
  ProxyBinder(std::shared_ptr<ObjectRegistry> registry, uint32_t handle)
      : AIBinder(nullptr), mRegistry(std::move(registry)), mHandle(handle) {
    unsettleStability();
  }

  ProxyBinder* asProxy() final { return this; }
  const std::shared_ptr<ObjectRegistry>& registry() const { return mRegistry; }
  uint32_t handle() const { return mHandle; }

 private:
  const std::shared_ptr<ObjectRegistry> mRegistry;
  const uint32_t mHandle;
};

// Reads and checks the interface token at the start of a request for a
// binder of `clazz`; on success the parcel is positioned just after it.
[[nodiscard]] binder_status_t checkInterfaceToken(const AParcel* in, const AIBinder_Class* clazz);
[[nodiscard]] binder_status_t writeInterfaceToken(AParcel* out, const AIBinder_Class* clazz);
// The token writeInterfaceToken writes for a class whose descriptor is the
// `size` bytes of valid UTF-8 at `descriptor`, `units` UTF-16 units long.
std::vector<uint8_t> makeInterfaceToken(const char* descriptor, size_t size, size_t units);

}  // namespace binder::internal
