/*
 * Answers transactions on a binder of this process through the callbacks of the class it was made
 * with. A user code reaches onTransact once its interface token has been checked; ping,
 * descriptor, dump and shell command requests skip that check and are handled here. Dump and shell
 * command read their descriptors first, then their arguments, and lend both to the callback for
 * that one call. What onCreate returns is kept as user data until the last strong reference goes.
 */
#include <android/binder_parcel_utils.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "binder.h"
#include "parcel.h"

namespace binder::internal {

LocalBinder::LocalBinder(const AIBinder_Class* clazz, void* args) : AIBinder(clazz) {
  // Counts one strong reference before onCreate runs; the binder lives at least until that one is
  // dropped.
  incStrong();
  mUserData = clazz->onCreate(args);
}

void LocalBinder::onLastStrongRef() {
  const AIBinder_Class* clazz = getClass();
  if (clazz->onDestroy != nullptr) clazz->onDestroy(mUserData);
  mUserData = nullptr;
}

// A local binder is only ever of the class it was made with: another class
// with the same descriptor is what lets an interface treat it as a remote.
bool LocalBinder::associateClass(const AIBinder_Class* clazz) { return clazz == getClass(); }

binder_status_t LocalBinder::transact(transaction_code_t code, AParcel* in, AParcel* out,
                                      binder_flags_t /*flags*/) {
  const AIBinder_Class* clazz = getClass();
  if (!isUserTransaction(code)) return dispatchSpecial(code, in, out);
  binder_status_t status = checkInterfaceToken(in, clazz);
  if (status != STATUS_OK) return status;
  return clazz->onTransact(this, code, in, out);
}

binder_status_t LocalBinder::dispatchSpecial(transaction_code_t code, const AParcel* in,
                                             AParcel* out) {
  switch (code) {
    case kPingTransaction:
      return STATUS_OK;
    case kInterfaceTransaction: {
      const std::string& descriptor = getClass()->descriptor;
      return AParcel_writeString(out, descriptor.c_str(), static_cast<int32_t>(descriptor.size()));
    }
    case kDumpTransaction:
      return dispatchDump(in);
    case kShellCommandTransaction:
      return dispatchShellCommand(in);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

namespace {

// Arguments of a dump or shell command: an int32 count, then the strings.
binder_status_t readArgs(const AParcel* in, std::vector<std::string>* args) {
  int32_t count = 0;
  binder_status_t status = AParcel_readInt32(in, &count);
  if (status != STATUS_OK) return status;
  // Each string takes at least 4 bytes: refuse a count the parcel cannot hold.
  if (count < 0 || static_cast<size_t>(count) > (in->dataSize() - in->dataPosition()) / 4) {
    // With 12 bytes left after the count, 3 passes and 4 ends here, before resize allocates for a
    // number the sender chose.
    return STATUS_BAD_VALUE;
  }
  args->resize(static_cast<size_t>(count));
  for (std::string& arg : *args) {
    status = AParcel_readString(in, &arg, ndk::AParcel_stdStringAllocator);
    if (status != STATUS_OK) return status;
  }
  return STATUS_OK;
}

// The pointers borrow the strings' own storage, so `args` must stay unchanged and alive until the
// callback has returned.
std::vector<const char*> pointersTo(const std::vector<std::string>& args) {
  std::vector<const char*> pointers;
  pointers.reserve(args.size());
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  return pointers;
}

// Closes its descriptor on every way out of the scope, early returns included; -1 means there is
// none to close. Used in place, as a copy would close the same number twice.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

binder_status_t LocalBinder::dispatchDump(const AParcel* in) {
  OwnedFd fd;
  binder_status_t status = AParcel_readParcelFileDescriptor(in, &fd.fd);
  if (status != STATUS_OK) return status;
  std::vector<std::string> args;
  status = readArgs(in, &args);
  if (status != STATUS_OK) return status;
  AIBinder_onDump onDump = getClass()->onDump;
  // Tested after the parcel is read, so malformed arguments are reported even by a class without
  // onDump.
  if (onDump == nullptr) return STATUS_OK;
  std::vector<const char*> argv = pointersTo(args);
  return onDump(this, fd.fd, argv.data(), static_cast<uint32_t>(argv.size()));
}

// If the third descriptor cannot be read, the two already taken are closed by the array's
// destructors. Unlike a dump, a class without a handler gets an error.
binder_status_t LocalBinder::dispatchShellCommand(const AParcel* in) {
  OwnedFd fds[3];
  for (OwnedFd& fd : fds) {
    binder_status_t status = AParcel_readParcelFileDescriptor(in, &fd.fd);
    if (status != STATUS_OK) return status;
  }
  std::vector<std::string> args;
  binder_status_t status = readArgs(in, &args);
  if (status != STATUS_OK) return status;
  AIBinder_handleShellCommand handler = getClass()->handleShellCommand;
  if (handler == nullptr) return STATUS_INVALID_OPERATION;
  std::vector<const char*> argv = pointersTo(args);
  return handler(this, fds[0].fd, fds[1].fd, fds[2].fd, argv.data(),
                 static_cast<uint32_t>(argv.size()));
}

}  // namespace binder::internal
