// What the reference supplicant answers, as pure functions of the request, so that a client
// (the demo, the tests) can tell an answer that travelled intact from one that did not. The
// text commands that doStringCommand and the shell command understand are listed in
// reference_commands.cc (HELP prints them); any other command is echoed as "CMD:ARG".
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

inline constexpr char kHelpCommand[] = "HELP";
inline constexpr char kEventCommand[] = "EVENT";
inline constexpr char kEventPowerCommand[] = "EVENT_POWER";
inline constexpr char kEventCommonCommand[] = "EVENT_COMMON";
inline constexpr char kEventP2pCommand[] = "EVENT_P2P";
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
