// The C++ object model over binder classes: shared ownership of interface
// objects, the class callbacks every interface shares, and the stub and proxy
// bases.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace ndk {

// Base of every interface object. Objects live only behind shared pointers:
// the first ref() makes the owning pointer, later ones lock the weak one the
// object keeps of itself.
class SharedRefBase {
 public:
  SharedRefBase() {}
  virtual ~SharedRefBase() {
    std::call_once(mFlagThis,
                   [] { internal::fatal("SharedRefBase: no ref created during lifetime"); });
    if (mThis.lock() != nullptr) {
      internal::fatal(
          "SharedRefBase: destructed but still able to lock weak_ptr. Is this object "
          "double-owned?");
    }
  }

  std::shared_ptr<SharedRefBase> ref() {
    std::shared_ptr<SharedRefBase> thiz = mThis.lock();
    std::call_once(mFlagThis, [&] { mThis = thiz = std::shared_ptr<SharedRefBase>(this); });
    return thiz;
  }
  std::shared_ptr<const SharedRefBase> ref() const {
    return const_cast<SharedRefBase*>(this)->ref();
  }
  template <typename Child>
  std::shared_ptr<Child> ref() {
    return std::static_pointer_cast<Child>(ref());
  }

  // Makes an object under shared ownership; the only way to create one.
  template <class T, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    T* t = new T(std::forward<Args>(args)...);
    return t->template ref<T>();
  }

  // The pair is malloc and free; GCC cannot see that through the class's
  // operator new once operator delete is inlined, and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
  static void* operator new(size_t size) {
    void* p = std::malloc(size);
    if (p == nullptr) internal::fatal("SharedRefBase: out of memory");
    return p;
  }
  static void operator delete(void* p) { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  static void* operator new[](size_t) = delete;
  static void operator delete[](void*) = delete;

 private:
  std::once_flag mFlagThis;
  std::weak_ptr<SharedRefBase> mThis;
};

// Base of every interface.
class ICInterface : public SharedRefBase {
 public:
  ICInterface() {}
  virtual ~ICInterface() {}

  virtual SpAIBinder asBinder() = 0;
  virtual bool isRemote() = 0;
  virtual binder_status_t dump(int /*fd*/, const char** /*args*/, uint32_t /*numArgs*/) {
    return STATUS_OK;
  }
  virtual binder_status_t handleShellCommand(int /*in*/, int /*out*/, int /*err*/,
                                             const char** /*argv*/, uint32_t /*argc*/) {
    return STATUS_OK;
  }

  // The interface object behind a local binder made by a stub, or empty.
  static std::shared_ptr<ICInterface> asInterface(AIBinder* binder);

  // The user data of every interface's local binders, and the class callbacks
  // that keep it: a live binder keeps its object alive.
  class ICInterfaceData {
   public:
    std::shared_ptr<ICInterface> interface;

    static std::shared_ptr<ICInterface> getInterface(AIBinder* binder) {
      if (binder == nullptr) return nullptr;
      void* userData = AIBinder_getUserData(binder);
      if (userData == nullptr) return nullptr;
      return static_cast<ICInterfaceData*>(userData)->interface;
    }
    static void* onCreate(void* args) {
      std::shared_ptr<ICInterface> interface = static_cast<ICInterface*>(args)->ref<ICInterface>();
      return new ICInterfaceData{std::move(interface)};
    }
    static void onDestroy(void* userData) { delete static_cast<ICInterfaceData*>(userData); }
    static binder_status_t onDump(AIBinder* binder, int fd, const char** args, uint32_t numArgs) {
      std::shared_ptr<ICInterface> interface = getInterface(binder);
      if (interface == nullptr) return STATUS_DEAD_OBJECT;
      return interface->dump(fd, args, numArgs);
    }
    static binder_status_t handleShellCommand(AIBinder* binder, int in, int out, int err,
                                              const char** argv, uint32_t argc) {
      std::shared_ptr<ICInterface> interface = getInterface(binder);
      if (interface == nullptr) return STATUS_DEAD_OBJECT;
      return interface->handleShellCommand(in, out, err, argv, argc);
    }
  };
};

inline std::shared_ptr<ICInterface> ICInterface::asInterface(AIBinder* binder) {
  return ICInterfaceData::getInterface(binder);
}

// Stub base: the server side of INTERFACE, reached through a local binder it
// makes on demand and keeps only weakly.
template <typename INTERFACE>
class BnCInterface : public INTERFACE {
 public:
  BnCInterface() {}
  virtual ~BnCInterface() {}

  SpAIBinder asBinder() override;
  bool isRemote() override { return false; }

 protected:
  // A new local binder for this object.
  virtual SpAIBinder createBinder() = 0;

 private:
  std::mutex mMutex;
  ScopedAIBinder_Weak mWeakBinder;
};

template <typename INTERFACE>
SpAIBinder BnCInterface<INTERFACE>::asBinder() {
  std::lock_guard<std::mutex> lock(mMutex);
  SpAIBinder binder;
  if (mWeakBinder.get() != nullptr) binder.set(AIBinder_Weak_promote(mWeakBinder.get()));
  if (binder.get() == nullptr) {
    binder = createBinder();
    mWeakBinder.set(AIBinder_Weak_new(binder.get()));
  }
  return binder;
}

// Proxy base: the client side of INTERFACE over a binder it holds strongly.
template <typename INTERFACE>
class BpCInterface : public INTERFACE {
 public:
  explicit BpCInterface(const SpAIBinder& binder) : mBinder(binder) {}
  virtual ~BpCInterface() {}

  SpAIBinder asBinder() override { return mBinder; }
  bool isRemote() override { return AIBinder_isRemote(mBinder.get()); }
  binder_status_t dump(int fd, const char** args, uint32_t numArgs) override {
    return AIBinder_dump(mBinder.get(), fd, args, numArgs);
  }

 private:
  SpAIBinder mBinder;
};

}  // namespace ndk
