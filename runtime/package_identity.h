// The identity every interface of the package shares on the wire: its version, its hash, the
// codes of the two meta-transactions and the flags words of its transactions.
#pragma once

#include <android/binder_ibinder.h>

#include <cstdint>

namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal {

inline constexpr int32_t kInterfaceVersion = 2;
// Forty lowercase hexadecimal characters, the same for all five interfaces.
inline constexpr char kInterfaceHash[] = "a51c0e9f27b8d4603e1f95ca07d2b8e4f16c3a59";
inline constexpr int32_t kInterfaceHashLength = sizeof(kInterfaceHash) - 1;

inline constexpr transaction_code_t kGetInterfaceVersion = 0x00ffffff;
inline constexpr transaction_code_t kGetInterfaceHash = 0x00fffffe;

// Every transaction of the package carries the platform's vendor bit; spelled out here so that the
// value does not depend on which platform headers declare a name for it.
inline constexpr binder_flags_t kVendorTransaction = 0x10000000;
inline constexpr binder_flags_t kTwoWayFlags = kVendorTransaction;
inline constexpr binder_flags_t kOneWayFlags = kVendorTransaction | FLAG_ONEWAY;

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal
