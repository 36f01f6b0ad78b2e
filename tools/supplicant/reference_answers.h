// What the reference supplicant answers, as pure functions of the request, so that a client
// (the demo, the tests) can tell an answer that travelled intact from one that did not.
//
// Commands understood by doStringCommand (any other command is echoed as "CMD:ARG"):
//   EVENT ARG       sends one event to every registered callback, derived from ARG
//   STATE           the service's state: the peer-to-peer policy and which callbacks it holds
//   CALLER          the calling uid and pid as the service sees them
//   CALLBACK_INFO   asks every registered callback for its interface version and hash
//   FAIL CODE       fails with the service-specific error CODE (doIntCommand too)
#pragma once

#include <aidl/vendor/mesk/hardware/wifi/supplicant/MeskP2pIfaceStateChangeData.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/MeskSignalPollResult.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/WifiGenerationStatus.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mesk_tools {

using aidl::vendor::mesk::hardware::wifi::supplicant::MeskP2pIfaceStateChangeData;
using aidl::vendor::mesk::hardware::wifi::supplicant::MeskSignalPollResult;
using aidl::vendor::mesk::hardware::wifi::supplicant::WifiGenerationStatus;

inline constexpr char kEventCommand[] = "EVENT";
inline constexpr char kStateCommand[] = "STATE";
inline constexpr char kCallerCommand[] = "CALLER";
inline constexpr char kCallbackInfoCommand[] = "CALLBACK_INFO";
inline constexpr char kFailCommand[] = "FAIL";

// Answers stay small whatever the argument: a call's answer must fit a transaction.
inline constexpr size_t kMaxSignalPollResults = 16;
inline constexpr size_t kMaxEventBytes = 256;

// doIntCommand: the command's length in bytes.
int32_t intCommandAnswer(const std::string& command);
// doStringCommand for a command without a meaning of its own.
std::string stringCommandEcho(const std::string& command, const std::string& argument);
// The service-specific error that FAIL asks for: the argument as a decimal int32, else 1.
int32_t failureCode(const std::string& argument);

WifiGenerationStatus generationStatus();
// One record per byte of the argument, up to kMaxSignalPollResults.
std::vector<MeskSignalPollResult> signalPollResultsFor(const std::string& argument);

// The events that EVENT sends.
int32_t powerValueFor(const std::string& argument);
int32_t commonEventIdFor(const std::string& argument);
// The argument itself, cut to kMaxEventBytes.
std::string commonEventDataFor(const std::string& argument);
MeskP2pIfaceStateChangeData p2pStateFor(const std::string& argument);

bool sameRecord(const WifiGenerationStatus& a, const WifiGenerationStatus& b);
bool sameRecord(const MeskSignalPollResult& a, const MeskSignalPollResult& b);
bool sameRecord(const MeskP2pIfaceStateChangeData& a, const MeskP2pIfaceStateChangeData& b);
bool sameRecords(const std::vector<MeskSignalPollResult>& a,
                 const std::vector<MeskSignalPollResult>& b);

}  // namespace mesk_tools
