/*
 * Serves calls on the package's interfaces. An interface method adds its transaction code and
 * hands its arguments, with the output pointer if it has one, to the Servant base, which checks
 * them, takes an answer and records both. Dumps and shell commands bring raw descriptors and C
 * strings and return a plain binder_status_t, so they go through serveDump instead of the serve
 * templates.
 */
#include "fuzz_implementations.h"

#include <fcntl.h>

namespace mesk_fuzz {

namespace {

// The codes of the methods, as the package numbers them.
enum : transaction_code_t {
  // Numbering starts again in each interface: kFirst is used by all five classes, so a recorded
  // code names a method only together with the servant that recorded it. kSeventh is
  // FIRST_CALL_TRANSACTION + 6.
  kFirst = FIRST_CALL_TRANSACTION,
  kSecond,
  kThird,
  kFourth,
  kFifth,
  kSixth,
  kSeventh,
};

}  // namespace

void checkSane(const std::string& value) {
  FUZZ_EXPECT(isValidUtf8(value), "a string arrived that is not valid UTF-8 (%zu bytes)",
              value.size());
}

binder_status_t Servant::serveDump(transaction_code_t code, const int* fds, size_t fdCount,
                                   const char** args, uint32_t count) {
  for (size_t i = 0; i < fdCount; ++i) {
    // F_GETFD only reads the descriptor's flags: it fails on a closed one and leaves an open one
    // as it was.
    FUZZ_EXPECT(fcntl(fds[i], F_GETFD) != -1, "a dump or shell command got a closed fd %d", fds[i]);
  }
  // A null array is accepted only with a count of 0, when the loop below does not read it.
  FUZZ_EXPECT(count == 0 || args != nullptr, "%u arguments arrived without their array", count);
  std::vector<std::string> strings;
  for (uint32_t i = 0; i < count; ++i) {
    FUZZ_EXPECT(args[i] != nullptr, "argument %u arrived null", i);
    strings.emplace_back(args[i]);
    checkSane(strings.back());
  }
  // Taken after the checks and held from reading the input to push_back, so calls are recorded in
  // the order in which they used up the input.
  std::lock_guard<std::mutex> lock(mMutex);
  // Chosen once, so that the record and the caller get the same status.
  const binder_status_t status = mInput != nullptr ? takeTransportStatus(*mInput) : STATUS_OK;
  Served served;
  served.code = code;
  served.status.set(AStatus_fromStatus(status));
  for (const std::string& arg : strings) {
    Wire wire = wireOf(arg);
    // The arguments lie end to end in the order they came.
    served.arguments.bytes.insert(served.arguments.bytes.end(), wire.bytes.begin(),
                                  wire.bytes.end());
  }
  mServed.push_back(std::move(served));
  return status;
}

ndk::ScopedAStatus FuzzStaIface::doIntCommand(const std::string& first, const std::string& second,
                                              int32_t* result) {
  return serve(kFirst, result, first, second);
}

ndk::ScopedAStatus FuzzStaIface::doStringCommand(const std::string& first,
                                                 const std::string& second, std::string* result) {
  return serve(kSecond, result, first, second);
}

ndk::ScopedAStatus FuzzStaIface::getWifiGenerationStatus(supplicant::WifiGenerationStatus* result) {
  return serve(kThird, result);
}

ndk::ScopedAStatus FuzzStaIface::registerMeskCallback(
    const std::shared_ptr<supplicant::IMeskSupplicantStaIfaceCallback>& callback) {
  // checkSane calls the callback's getInterfaceVersion before the servant's lock is taken.
  // Registering twice replaces nothing; it gives two records.
  return serveWithoutResult(kFourth, callback);
}

ndk::ScopedAStatus FuzzStaIface::registerCommonCallback(
    const std::shared_ptr<supplicant::ICommonSupplicantStaIfaceCallback>& callback) {
  return serveWithoutResult(kFifth, callback);
}

ndk::ScopedAStatus FuzzStaIface::getMeskSignalPollResults(
    const std::string& argument, std::vector<supplicant::MeskSignalPollResult>* result) {
  return serve(kSixth, result, argument);
}

ndk::ScopedAStatus FuzzStaIface::setP2pAllowedWhenInfraStaDisabled(bool allowed) {
  return serveWithoutResult(kSeventh, allowed);
}

binder_status_t FuzzStaIface::dump(int fd, const char** args, uint32_t count) {
  // The address of the parameter serves as an array of one; serveDump uses it only during the
  // call.
  return serveDump(kDumpCall, &fd, 1, args, count);
}

binder_status_t FuzzStaIface::handleShellCommand(int in, int out, int err, const char** args,
                                                 uint32_t count) {
  const int fds[] = {in, out, err};
  return serveDump(kShellCommandCall, fds, 3, args, count);
}

ndk::ScopedAStatus FuzzStaCallback::onPowerValueDetected(int32_t powerValue) {
  return serveWithoutResult(kFirst, powerValue);
}

binder_status_t FuzzStaCallback::dump(int fd, const char** args, uint32_t count) {
  return serveDump(kDumpCall, &fd, 1, args, count);
}

ndk::ScopedAStatus FuzzCommonCallback::onCommonEvents(int32_t eventId,
                                                      const std::string& eventData) {
  return serveWithoutResult(kFirst, eventId, eventData);
}

binder_status_t FuzzCommonCallback::dump(int fd, const char** args, uint32_t count) {
  return serveDump(kDumpCall, &fd, 1, args, count);
}

ndk::ScopedAStatus FuzzP2pIface::registerMeskP2pIfaceCallback(
    const std::shared_ptr<supplicant::IMeskSupplicantP2pIfaceCallback>& callback) {
  return serveWithoutResult(kFirst, callback);
}

binder_status_t FuzzP2pIface::dump(int fd, const char** args, uint32_t count) {
  return serveDump(kDumpCall, &fd, 1, args, count);
}

ndk::ScopedAStatus FuzzP2pCallback::onP2pStateChanged(
    const supplicant::MeskP2pIfaceStateChangeData& data) {
  // checkSane tests nothing for this type, so the data is only recorded and answered.
  return serveWithoutResult(kFirst, data);
}

binder_status_t FuzzP2pCallback::dump(int fd, const char** args, uint32_t count) {
  return serveDump(kDumpCall, &fd, 1, args, count);
}

}  // namespace mesk_fuzz
