/*
 * Opens and maps the binder device, passes command streams to the driver and walks the returns it
 * writes back. Callers queue commands in a Commands object; writeRead hands them over and removes
 * what the driver consumed, so the same object can be passed again until it is empty. The bytes
 * read are then split into single returns by Returns::next.
 */
#include "raw_binder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "binder_return_names.h"

namespace hostile {

void Commands::put(const void* bytes, size_t size) {
  const auto* begin = static_cast<const uint8_t*>(bytes);
  mBytes.insert(mBytes.end(), begin, begin + size);
}

// `count` must not be larger than what is queued; writeRead passes the number of bytes the driver
// reports as consumed.
void Commands::dropFront(size_t count) {
  mBytes.erase(mBytes.begin(), mBytes.begin() + static_cast<ptrdiff_t>(count));
}

std::unique_ptr<RawBinder> RawBinder::open(size_t mapSize, std::string* error) {
  auto failed = [&](const char* step) {
    *error = std::string(step) + ": " + std::strerror(errno);
    return nullptr;
  };
  int fd = ::open("/dev/binder", O_RDWR | O_CLOEXEC);
  if (fd < 0) return failed("open /dev/binder");
  binder_version version{};
  if (::ioctl(fd, BINDER_VERSION, &version) < 0 ||
      version.protocol_version != BINDER_CURRENT_PROTOCOL_VERSION) {
    ::close(fd);
    return failed("BINDER_VERSION");
  }
  // The mapping is read-only because the driver fills it itself and refuses a writable one.
  void* map = ::mmap(nullptr, mapSize, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) {
    ::close(fd);
    return failed("mmap");
  }
  uint32_t maxThreads = 0;
  if (::ioctl(fd, BINDER_SET_MAX_THREADS, &maxThreads) < 0) {
    ::munmap(map, mapSize);
    ::close(fd);
    return failed("BINDER_SET_MAX_THREADS");
  }
  return std::unique_ptr<RawBinder>(new RawBinder(fd, map, mapSize));
}

RawBinder::~RawBinder() {
  ::munmap(mMap, mMapSize);
  ::close(mFd);
}

int RawBinder::writeRead(Commands* out, std::vector<uint8_t>* in, size_t readSize) {
  binder_write_read bwr{};
  bwr.write_buffer = reinterpret_cast<binder_uintptr_t>(out->bytes().data());
  bwr.write_size = out->bytes().size();
  if (readSize > 0) {
    in->resize(readSize);
    bwr.read_buffer = reinterpret_cast<binder_uintptr_t>(in->data());
    bwr.read_size = readSize;
  }
  int result = 0;
  // The driver keeps its progress in `bwr`, so a retry after EINTR goes on behind the commands
  // already consumed and does not send them twice.
  while (::ioctl(mFd, BINDER_WRITE_READ, &bwr) < 0) {
    if (errno != EINTR) {
      result = -errno;
      break;
    }
  }
  // Done on failure too, so that what is left in `out` begins with the first command not taken.
  out->dropFront(bwr.write_consumed);
  if (readSize > 0) in->resize(bwr.read_consumed);
  return result;
}

int RawBinder::writeAll(Commands* out) {
  std::vector<uint8_t> unused;
  while (!out->empty()) {
    size_t before = out->bytes().size();
    int result = writeRead(out, &unused, 0);
    if (result != 0) return result;
    // A call that succeeds but consumes nothing would otherwise repeat forever.
    if (out->bytes().size() == before) return -EPROTO;
  }
  return 0;
}

bool RawBinder::waitReadable(int timeoutMs) {
  pollfd p{mFd, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&p, 1, timeoutMs);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

bool Returns::next(uint32_t* command, const uint8_t** payload) {
  if (mBytes.size() - mPos < sizeof(uint32_t)) return false;
  std::memcpy(command, mBytes.data() + mPos, sizeof(*command));
  // The size is part of the command number: BR_TRANSACTION_COMPLETE has none and takes 4 bytes in
  // all. The payload pointer leads into the caller's buffer, so it holds only while that buffer is
  // unchanged, and it may be unaligned. On false the position stays where it was.
  size_t size = _IOC_SIZE(*command);
  if (mBytes.size() - mPos - sizeof(uint32_t) < size) return false;
  *payload = mBytes.data() + mPos + sizeof(uint32_t);
  mPos += sizeof(uint32_t) + size;
  return true;
}

std::string returnName(uint32_t command) {
  if (const char* name = binder_test::binderReturnName(command)) return name;
  char name[32];
  std::snprintf(name, sizeof(name), "return 0x%x", command);
  return name;
}

}  // namespace hostile
