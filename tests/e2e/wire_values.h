// The values the suite sends across processes. Both ends build them from here, so a test compares
// what arrived with what was meant, without either side trusting the other's memory (in the
// kernel run the two ends are separate OS processes).
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/MeskP2pIfaceStateChangeData.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/MeskSignalPollResult.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/WifiGenerationStatus.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace aidl::vendor::mesk::hardware::wifi::supplicant {

// Field-by-field equality and printing, for the tests' expectations.
bool operator==(const WifiGenerationStatus& a, const WifiGenerationStatus& b);
bool operator==(const MeskSignalPollResult& a, const MeskSignalPollResult& b);
bool operator==(const MeskP2pIfaceStateChangeData& a, const MeskP2pIfaceStateChangeData& b);
void PrintTo(const WifiGenerationStatus& status, std::ostream* out);
void PrintTo(const MeskSignalPollResult& result, std::ostream* out);
void PrintTo(const MeskP2pIfaceStateChangeData& data, std::ostream* out);

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant

namespace mesk_e2e {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

// Generation statuses with every combination of the flags and extreme values.
const std::vector<supplicant::WifiGenerationStatus>& generationStatuses();

// `count` signal-poll results, each field distinct, negative and extreme values among them.
std::vector<supplicant::MeskSignalPollResult> signalPollResults(int32_t count);

// Peer-to-peer state changes: all defaults, bytes empty, one byte, many bytes, negative bytes,
// lengths on and off the 4-byte padding.
const std::vector<supplicant::MeskP2pIfaceStateChangeData>& p2pStates();

}  // namespace mesk_e2e
