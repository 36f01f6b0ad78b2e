// The shipped library loaded with dlopen by a program that does not link it, as a plugin host
// does: its thread-local state, kept in the static TLS block, still works on every thread.
#include <android/binder_parcel.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

struct Api {
  decltype(&AParcel_create) create;
  decltype(&AParcel_delete) destroy;
  decltype(&AParcel_writeString) writeString;
  decltype(&AParcel_readString) readString;
  decltype(&AParcel_setDataPosition) setDataPosition;
};

template <typename F>
void bind(void* library, const char* name, F* function) {
  *function = reinterpret_cast<F>(dlsym(library, name));
  ASSERT_NE(*function, nullptr) << name;
}

bool toString(void* data, int32_t length, char** buffer) {
  if (length < 0) return false;
  auto* text = static_cast<std::string*>(data);
  text->resize(static_cast<size_t>(length) - 1);
  *buffer = &(*text)[0];
  return true;
}

// Short and long strings each take another thread-local path (the parcel pool, the read
// scratch); several parcels in turn go through the pool.
void roundTrips(const Api& api, std::string* failure) {
  for (size_t size : {5, 100, 20000}) {
    const std::string text(size, 'x');
    AParcel* parcel = api.create();
    std::string read;
    if (parcel == nullptr ||
        api.writeString(parcel, text.data(), static_cast<int32_t>(text.size())) != STATUS_OK ||
        api.setDataPosition(parcel, 0) != STATUS_OK ||
        api.readString(parcel, &read, toString) != STATUS_OK || read != text) {
      *failure = "a string of " + std::to_string(size) + " bytes did not come back";
    }
    api.destroy(parcel);
  }
}

TEST(LoadedLaterTest, RunsOnEveryThread) {
  void* library = dlopen(BINDER_NDK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  Api api{};
  bind(library, "AParcel_create", &api.create);
  bind(library, "AParcel_delete", &api.destroy);
  bind(library, "AParcel_writeString", &api.writeString);
  bind(library, "AParcel_readString", &api.readString);
  bind(library, "AParcel_setDataPosition", &api.setDataPosition);

  std::string mainFailure, threadFailure;
  roundTrips(api, &mainFailure);
  std::thread([&] { roundTrips(api, &threadFailure); }).join();
  EXPECT_EQ(mainFailure, "");
  EXPECT_EQ(threadFailure, "");
}

}  // namespace
