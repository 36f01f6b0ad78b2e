// Owning references to binders: a Strong holds one strong reference and a
// Weak one weak reference, counted in their constructors and destructors, so
// that every reference the platform keeps is released exactly once. Raw
// pointers with a reference are left to the C API's edge (adopt, release).
//
// One reference object is used by one thread at a time; the counts behind it
// are atomic, so copies may live on any threads.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "binder.h"

namespace binder::internal {

template <typename T>
class Strong {
 public:
  Strong() = default;
  Strong(std::nullptr_t) {}  // NOLINT: null converts, as for a pointer
  // A new strong reference to `binder` (null stays null).
  explicit Strong(T* binder) : mBinder(binder) {
    if (mBinder != nullptr) mBinder->incStrong();
  }
  // Takes over a reference the caller holds already.
  static Strong adopt(T* binder) {
    Strong strong;
    strong.mBinder = binder;
    return strong;
  }
  // A new reference, or null when the last strong one is gone already.
  static Strong tryFrom(T* binder) {
    return binder != nullptr && binder->tryIncStrong() ? adopt(binder) : Strong();
  }

  Strong(const Strong& other) : Strong(other.mBinder) {}
  Strong(Strong&& other) noexcept : mBinder(std::exchange(other.mBinder, nullptr)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Strong(Strong<U>&& other) noexcept : mBinder(other.release()) {}  // NOLINT: as for pointers
  Strong& operator=(Strong other) noexcept {
    std::swap(mBinder, other.mBinder);
    return *this;
  }
  ~Strong() { reset(); }

  // Drops the reference (which may run the binder's onDestroy).
  void reset() {
    if (T* binder = std::exchange(mBinder, nullptr)) binder->decStrong();
  }
  // Hands the reference to the caller, for the C API's results.
  [[nodiscard]] T* release() { return std::exchange(mBinder, nullptr); }

  T* get() const { return mBinder; }
  T* operator->() const { return mBinder; }
  explicit operator bool() const { return mBinder != nullptr; }

 private:
  T* mBinder = nullptr;
};

template <typename T>
class Weak {
 public:
  Weak() = default;
  // A new weak reference to `binder` (null stays null).
  explicit Weak(T* binder) : mBinder(binder) {
    if (mBinder != nullptr) mBinder->incWeak();
  }
  Weak(const Weak& other) : Weak(other.mBinder) {}
  Weak(Weak&& other) noexcept : mBinder(std::exchange(other.mBinder, nullptr)) {}
  Weak& operator=(Weak other) noexcept {
    std::swap(mBinder, other.mBinder);
    return *this;
  }
  ~Weak() { reset(); }

  void reset() {
    if (T* binder = std::exchange(mBinder, nullptr)) binder->decWeak();
  }
  // A strong reference, or null once the last strong one has gone.
  Strong<T> promote() const { return Strong<T>::tryFrom(mBinder); }

  // The object, kept in memory by this reference but perhaps no longer alive.
  T* get() const { return mBinder; }

 private:
  T* mBinder = nullptr;
};

}  // namespace binder::internal

struct AIBinder_Weak {
  binder::internal::Weak<AIBinder> binder;
};
