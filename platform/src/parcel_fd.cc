// File descriptors: a kernel binder_fd_object (header type BINDER_TYPE_FD,
// flags 0, the descriptor, cookie 0), listed among the parcel's objects. The
// parcel writes and owns a duplicate; a read hands out a fresh duplicate.

#include <android/binder_parcel.h>
#include <fcntl.h>
#include <linux/android/binder.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "parcel.h"
#include "parcel_io.h"

namespace {

// A close-on-exec duplicate of `fd`, or a status: STATUS_BAD_VALUE for a
// descriptor that is not open, else the negative errno.
binder_status_t duplicate(int fd, int* copy) {
  const int result = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (result < 0) return errno == EBADF ? STATUS_BAD_VALUE : -errno;
  *copy = result;
  return STATUS_OK;
}

}  // namespace

extern "C" {

binder_status_t AParcel_writeParcelFileDescriptor(AParcel* parcel, int fd) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  // The wire has no null descriptor.
  if (fd < 0) return STATUS_BAD_VALUE;
  int copy = -1;
  binder_status_t status = duplicate(fd, &copy);
  if (status != STATUS_OK) return status;
  binder_fd_object object;
  std::memset(&object, 0, sizeof(object));
  object.hdr.type = BINDER_TYPE_FD;
  object.fd = static_cast<__u32>(copy);
  status = parcel->writeObject(&object, sizeof(object), /*listed=*/true);
  if (status != STATUS_OK) {
    ::close(copy);
    return status;
  }
  parcel->ownFd(copy);
  return STATUS_OK;
}

binder_status_t AParcel_readParcelFileDescriptor(const AParcel* parcel, int* fd) {
  if (parcel == nullptr || fd == nullptr) return STATUS_UNEXPECTED_NULL;
  binder::internal::ReadGuard guard(parcel);
  binder_fd_object object;
  binder_status_t status = parcel->readObject(&object, sizeof(object));
  if (status != STATUS_OK) return status;
  if (object.hdr.type != BINDER_TYPE_FD) return STATUS_BAD_TYPE;
  int copy = -1;
  status = duplicate(static_cast<int>(object.fd), &copy);
  if (status != STATUS_OK) return status;
  *fd = copy;
  return guard.finish(STATUS_OK);
}

}  // extern "C"
