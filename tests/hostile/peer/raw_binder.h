// One open binder device spoken to with nothing but the kernel's own interface, so that no code of
// the platform under attack stands between the peer and the driver. Each RawBinder is a binder
// process of its own in the driver's eyes (its own handles, nodes and receive space), even when
// several live in one OS process.
//
// Not thread-safe as a whole: a thread may use a RawBinder that other threads use too (the driver
// keeps per-thread state), but open and the destructor must not race with any call.
#pragma once

#include <linux/android/binder.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hostile {

// A command stream for one BINDER_WRITE_READ.
class Commands {
 public:
  void add(uint32_t command) { put(&command, sizeof(command)); }
  template <typename Payload>
  void add(uint32_t command, const Payload& payload) {
    add(command);
    put(&payload, sizeof(payload));
  }
  const std::vector<uint8_t>& bytes() const { return mBytes; }
  bool empty() const { return mBytes.empty(); }
  void dropFront(size_t count);

 private:
  void put(const void* bytes, size_t size);
  std::vector<uint8_t> mBytes;
};

class RawBinder {
 public:
  static constexpr size_t kDefaultMapSize = 1024 * 1024 - 2 * 4096;

  // Opens the device, checks the protocol version, maps `mapSize` bytes of receive space and
  // allows no looper threads. Null with the reason in `error` when any step fails.
  static std::unique_ptr<RawBinder> open(size_t mapSize, std::string* error);
  static std::unique_ptr<RawBinder> open(std::string* error) {
    return open(kDefaultMapSize, error);
  }
  ~RawBinder();
  RawBinder(const RawBinder&) = delete;
  RawBinder& operator=(const RawBinder&) = delete;

  // Writes what it can of `out` (consumed commands are dropped from it) and, when `readSize` is
  // not 0, reads up to that many bytes of returns into `in`. 0 or -errno; EINTR is retried.
  int writeRead(Commands* out, std::vector<uint8_t>* in, size_t readSize);
  // Writes every command of `out`; -errno, or -EPROTO when the driver stopped taking commands.
  int writeAll(Commands* out);
  // True when the driver has returns for the calling thread within `timeoutMs`.
  bool waitReadable(int timeoutMs);

  int fd() const { return mFd; }
  size_t mapSize() const { return mMapSize; }

 private:
  RawBinder(int fd, void* map, size_t mapSize) : mFd(fd), mMap(map), mMapSize(mapSize) {}

  const int mFd;
  void* const mMap;
  const size_t mMapSize;
};

// Walks a buffer of driver returns: each is a 32-bit command followed by the payload its number
// gives the size of.
class Returns {
 public:
  explicit Returns(const std::vector<uint8_t>& bytes) : mBytes(bytes) {}
  // False at the end, or when the rest is too short for the next command's payload.
  bool next(uint32_t* command, const uint8_t** payload);

 private:
  const std::vector<uint8_t>& mBytes;
  size_t mPos = 0;
};

// The name of a driver return (BR_*), for reports.
std::string returnName(uint32_t command);

}  // namespace hostile
