// Binder over the kernel driver with nothing in between, for the floors of the kernel
// benchmarks: parcel bytes written and read by hand, one connection (open, map,
// BINDER_WRITE_READ), and a thread's caller and looper speaking BC_* and BR_* directly. A
// received buffer goes back with the thread's next write, so a call costs one ioctl.
//
// A RawConnection may be shared by threads; each thread drives it through a RawThread of its
// own, which lives on that thread only.
#pragma once

#include <linux/android/binder.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kbench {

// Parcel bytes as the platform lays them out, with the objects listed by offset.
struct Parcel {
  std::vector<uint8_t> data;
  std::vector<binder_size_t> offsets;

  Parcel& int32(int32_t value);
  // The UTF-16 string of a text of ASCII characters: count, units, a 0 unit, padding.
  Parcel& string16(const std::string& ascii);
  // The wire bytes of a string as they stand (from another parcel).
  Parcel& raw(const void* bytes, size_t size);
  Parcel& interfaceToken(const std::string& descriptor);
  // A BINDER object for a node of ours, or a HANDLE object, listed, then its stability.
  Parcel& binder(binder_uintptr_t node, int32_t stability);
  Parcel& handle(uint32_t handle, int32_t stability);
  // The null binder: a zeroed BINDER object, not listed, stability 0.
  Parcel& nullBinder();
};

// Reads parcel bytes in place. Each read fails (false) when the bytes are not all there.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool int32(int32_t* value);
  // A string's wire bytes, count to padding, without decoding them.
  bool string16(const uint8_t** bytes, size_t* size);
  bool skipInterfaceToken();
  bool object(flat_binder_object* object);

 private:
  bool take(size_t size, const uint8_t** bytes);

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// A transaction or reply the driver delivered; its bytes stay valid until the receiving
// thread's next write.
struct Received {
  binder_transaction_data tr{};

  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(tr.data.ptr.buffer); }
  size_t size() const { return tr.data_size; }
  size_t objectCount() const { return tr.offsets_size / sizeof(binder_size_t); }
  Reader reader() const { return Reader(data(), size()); }
};

class RawConnection {
 public:
  // Opens /dev/binder (or $BINDER_DEVICE) as the platform does: version check, 1 MiB receive
  // mapping, no threads for the driver to spawn. Null with *error set on failure.
  static std::unique_ptr<RawConnection> open(std::string* error);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Becomes the context manager, waiting out the release of a previous one.
  bool becomeContextManager(std::string* error);
  // One BINDER_WRITE_READ, retried after EINTR; 0 or -errno.
  int writeRead(binder_write_read* bwr);

 private:
  RawConnection(int fd, void* mapping, size_t size) : fd_(fd), mapping_(mapping), size_(size) {}

  int fd_;
  void* mapping_;
  size_t size_;
};

class RawThread {
 public:
  explicit RawThread(RawConnection& connection);
  // Sends what is still queued, the last reply's free above all.
  ~RawThread();
  RawThread(const RawThread&) = delete;
  RawThread& operator=(const RawThread&) = delete;

  // A two-way call with TF_ACCEPT_FDS: what is queued, the last reply's free and the
  // transaction in one write, then reads until the reply. False on a failed, dead or
  // status-only reply. *reply stays valid until this thread's next write.
  bool call(uint32_t handle, uint32_t code, const Parcel& request, Received* reply);

  // Adds a command for the next write (a handle's BC_ACQUIRE, say).
  void queue(uint32_t command, const void* argument, size_t size);

  // Fills the reply to a two-way transaction; a status other than 0 is sent as a status-only
  // reply instead.
  using Answer = std::function<int32_t(RawThread& thread, const Received& request, Parcel* reply)>;
  // Serves as a looper of its own (BC_ENTER_LOOPER) until the driver fails. Each request's free
  // goes in the same write as its reply.
  void serve(const Answer& answer);

 private:
  int talk(bool read);
  bool nextReturn(uint32_t* command);
  bool readArgument(void* argument, size_t size);
  bool handleNodeReturn(uint32_t command);
  void freeLastReply();

  RawConnection& connection_;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> in_;
  size_t in_position_ = 0;
  size_t in_size_ = 0;
  binder_uintptr_t last_reply_ = 0;
  Parcel answer_;  // a reply being sent: it must outlive the write
};

}  // namespace kbench
