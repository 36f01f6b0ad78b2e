// The calls of the kernel benchmarks as bytes: the requests our stack sends, written by hand for
// the raw floor, and the raw server's answers, which are the bytes our service answers with.
// kernel_wire_test holds them against what the library and the platform write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel_raw.h"

namespace kbench {

// doIntCommand(kIface, kCommand) answers kIntAnswer; doStringCommand(kIface, text) answers
// text; a takeBinders call of n binders answers n.
inline constexpr char kIface[] = "wlan0";
inline constexpr char kCommand[] = "GET_RSSI";
inline constexpr int32_t kIntAnswer = 42;
inline constexpr uint32_t kDoIntCommand = 1;
inline constexpr uint32_t kDoStringCommand = 2;
inline constexpr uint32_t kTakeBinders = 1;
inline constexpr char kStationDescriptor[] =
    "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIface";
inline constexpr char kBinderSinkDescriptor[] = "mesk.bench.IBinderSink";
inline constexpr int32_t kVintfStability = 0x3f;
inline constexpr int32_t kLocalStability = 0x00;

// The service manager calls the fleet's registry answers.
inline constexpr char kServiceManagerDescriptor[] = "android.os.IServiceManager";
inline constexpr uint32_t kGetService = 1;
inline constexpr uint32_t kCheckService = 2;
inline constexpr uint32_t kAddService = 3;
inline constexpr uint32_t kInterfaceTransaction = 0x5f4e5446;  // '_NTF'
inline constexpr uint32_t kPingTransaction = 0x5f504e47;       // '_PNG'
inline constexpr int32_t kUnknownTransaction = -74;

Parcel doIntCommandRequest();
Parcel doStringCommandRequest(const std::string& text);
// Local binders as nodes of the sender, each written as the platform writes a local binder.
Parcel takeBindersRequest(const std::vector<binder_uintptr_t>& nodes);
Parcel addServiceRequest(const std::string& name, binder_uintptr_t node);
Parcel checkServiceRequest(const std::string& name);

// The raw server's answers, 0 or the status of a status-only reply.
int32_t answerStation(uint32_t code, Reader request, Parcel* reply);
int32_t answerBinderSink(uint32_t code, size_t objectCount, Reader request, Parcel* reply);

// What a client checks of an answer.
bool isIntAnswer(const Received& reply);
bool isStringAnswer(const Received& reply, size_t length);
bool isCountAnswer(const Received& reply, size_t count);

}  // namespace kbench
