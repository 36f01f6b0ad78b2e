// An outside program built against the installed package.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>

#include <cstdio>

#ifdef HAVE_INTERFACE_LIBRARY
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#endif

int main() {
  AParcel* parcel = AParcel_create();
  int32_t value = 0;
  // The write leaves the position after the value, so it must go back to 0 or the read would find
  // no data. The chain stops at the first failing call.
  bool ok = AParcel_writeInt32(parcel, 42) == STATUS_OK &&
            AParcel_setDataPosition(parcel, 0) == STATUS_OK &&
            AParcel_readInt32(parcel, &value) == STATUS_OK && value == 42;
  AParcel_delete(parcel);
#ifdef HAVE_INTERFACE_LIBRARY
  using aidl::vendor::mesk::hardware::wifi::supplicant::IMeskSupplicantStaIface;
  // Starting from ok keeps an earlier parcel failure in the result.
  ok = ok && IMeskSupplicantStaIface::version == 2 && IMeskSupplicantStaIface::hash.size() == 40;
#endif
  std::printf("consumer: %s\n", ok ? "ok" : "failed");
  return ok ? 0 : 1;
}
