/*
 * Implements the example's commands, which are chosen by name and carry their arguments as text.
 * Numeric arguments go through parseNumbers, and a bad command, argument or state goes back to the
 * client as an exception with a message built by refused. The one piece of shared state is the
 * registered callback: registerMeskCallback replaces it and the "power" command reads it, both
 * under mMutex, so a client must register before it sends "power".
 */
#include "station_service.h"

#include <sstream>

namespace example {

namespace {

ndk::ScopedAStatus refused(binder_exception_t exception, const std::string& message) {
  return ndk::ScopedAStatus::fromExceptionCodeWithMessage(exception, message.c_str());
}

// The numbers of a text such as "2 40"; false when anything else is in it.
bool parseNumbers(const std::string& text, std::vector<int32_t>* numbers) {
  // Extraction stops at the first thing it cannot read, and eof() tells whether that was the end
  // of the text: "2 40" stops at the end and passes, "two" stops at its first letter and fails. An
  // empty text passes with no numbers, so callers that need one check the size.
  std::istringstream in(text);
  for (int32_t number = 0; in >> number;) numbers->push_back(number);
  return in.eof();
}

}  // namespace

// Writes the result just before returning ok; a refused command leaves it untouched.
ndk::ScopedAStatus StationService::doIntCommand(const std::string& command,
                                                const std::string& argument, int32_t* result) {
  if (command == "add") {
    std::vector<int32_t> numbers;
    if (!parseNumbers(argument, &numbers)) {
      return refused(EX_ILLEGAL_ARGUMENT, "add takes numbers: " + argument);
    }
    int32_t sum = 0;
    // With no numbers the sum stays 0, so "add" with an empty argument answers 0.
    for (int32_t number : numbers) sum += number;
    *result = sum;
    return ndk::ScopedAStatus::ok();
  }
  if (command == "power") {
    std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback> callback;
    {
      // The lock covers just the copy. The copied pointer keeps the callback alive if another
      // thread replaces it meanwhile, and the call below runs without holding up registrations.
      std::lock_guard<std::mutex> lock(mMutex);
      callback = mCallback;
    }
    // Checked before the argument, so without a callback even a malformed number is answered with
    // EX_ILLEGAL_STATE.
    if (callback == nullptr) return refused(EX_ILLEGAL_STATE, "no callback registered");
    std::vector<int32_t> value;
    if (!parseNumbers(argument, &value) || value.size() != 1) {
      return refused(EX_ILLEGAL_ARGUMENT, "power takes one number: " + argument);
    }
    // One-way: returns once the platform took the call, not when the client ran it.
    ndk::ScopedAStatus sent = callback->onPowerValueDetected(value[0]);
    // Hands the transport's own error to the client, for instance when the process holding the
    // callback has died.
    if (!sent.isOk()) return sent;
    *result = 1;
    return ndk::ScopedAStatus::ok();
  }
  return refused(EX_ILLEGAL_ARGUMENT, "unknown command: " + command);
}

ndk::ScopedAStatus StationService::doStringCommand(const std::string& command,
                                                   const std::string& argument,
                                                   std::string* result) {
  if (command != "echo") return refused(EX_ILLEGAL_ARGUMENT, "unknown command: " + command);
  *result = argument;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus StationService::getWifiGenerationStatus(
    supplicant::WifiGenerationStatus* result) {
  *result = supplicant::WifiGenerationStatus();
  return ndk::ScopedAStatus::ok();
}

// Keeps a single callback: a second registration replaces the first, whichever client made it.
ndk::ScopedAStatus StationService::registerMeskCallback(
    const std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback>& callback) {
  std::lock_guard<std::mutex> lock(mMutex);
  mCallback = callback;  // an empty one unregisters
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus StationService::registerCommonCallback(
    const std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback>& /*callback*/) {
  return ndk::ScopedAStatus::ok();
}

// Reports no results, clearing whatever the vector held before.
ndk::ScopedAStatus StationService::getMeskSignalPollResults(
    const std::string& /*argument*/, std::vector<supplicant::MeskSignalPollResult>* result) {
  result->clear();
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus StationService::setP2pAllowedWhenInfraStaDisabled(bool /*allowed*/) {
  return ndk::ScopedAStatus::ok();
}

// Shared by the publisher and the lookup, so that both sides build the same name.
std::string stationName(const std::string& instance) {
  return std::string(supplicant::IMeskSupplicantStaIface::descriptor) + "/" + instance;
}

}  // namespace example
