/*
 * Builds parcels byte by byte and carries them over the binder driver with plain system calls.
 * Parcel and Reader handle the bytes, RawConnection owns the descriptor and its mapping, and
 * RawThread keeps one thread's command stream. Commands gather in out_ and leave with the next
 * talk(), whose returns land in in_ and are taken one at a time by call() or serve(). A parcel
 * being sent is only pointed to, not copied, so it must stay unchanged until talk() has run.
 */
#include "kernel_raw.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kbench {

namespace {

// A node return takes 20 bytes, 4 of command and 16 of pointer and cookie, so one read holds about
// 1638 of them; a node new to the driver can bring two, BR_INCREFS and BR_ACQUIRE.
constexpr size_t kReadBufferSize = 32 * 1024;  // room for the node returns of many binders

// Rounds up to a multiple of 4: 12 stays 12, 18 becomes 20.
size_t padded(size_t size) { return (size + 3) & ~size_t{3}; }

// A transaction or reply of `parcel`'s bytes, which must outlive the write that sends it.
binder_transaction_data transactionOf(const Parcel& parcel, uint32_t flags) {
  binder_transaction_data tr{};
  tr.flags = flags;
  tr.data_size = parcel.data.size();
  // In bytes, not objects: three listed binders give 24, which Received::objectCount() divides
  // back to 3.
  tr.offsets_size = parcel.offsets.size() * sizeof(binder_size_t);
  tr.data.ptr.buffer = reinterpret_cast<binder_uintptr_t>(parcel.data.data());
  tr.data.ptr.offsets = reinterpret_cast<binder_uintptr_t>(parcel.offsets.data());
  return tr;
}

}  // namespace

Parcel& Parcel::int32(int32_t value) { return raw(&value, sizeof(value)); }

Parcel& Parcel::string16(const std::string& ascii) {
  int32(static_cast<int32_t>(ascii.size()));
  const size_t start = data.size();
  // The zero fill supplies both the closing 0 unit and the padding: "wlan0" takes 6 units, 12
  // bytes, after its 4-byte count; "GET_RSSI" takes 18 bytes, padded to 20.
  data.resize(start + padded((ascii.size() + 1) * sizeof(char16_t)), 0);
  for (size_t i = 0; i < ascii.size(); ++i) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(ascii[i]));
    std::memcpy(&data[start + i * sizeof(unit)], &unit, sizeof(unit));
  }
  return *this;
}

Parcel& Parcel::raw(const void* bytes, size_t size) {
  const auto* begin = static_cast<const uint8_t*>(bytes);
  data.insert(data.end(), begin, begin + size);
  return *this;
}

Parcel& Parcel::interfaceToken(const std::string& descriptor) {
  int32(static_cast<int32_t>(0x80000000u));  // strict mode
  int32(-1);                                 // no work source
  int32(0x53595354);                         // 'SYST'
  return string16(descriptor);
}

Parcel& Parcel::binder(binder_uintptr_t node, int32_t stability) {
  flat_binder_object object{};
  object.hdr.type = BINDER_TYPE_BINDER;
  object.flags = FLAT_BINDER_FLAG_ACCEPTS_FDS;
  object.binder = node;
  object.cookie = node;
  // Noted before the object is appended, since the driver finds objects by their start offset and
  // translates only the listed ones.
  offsets.push_back(data.size());
  raw(&object, sizeof(object));
  return int32(stability);
}

Parcel& Parcel::handle(uint32_t handle, int32_t stability) {
  flat_binder_object object{};
  object.hdr.type = BINDER_TYPE_HANDLE;
  object.handle = handle;
  offsets.push_back(data.size());
  raw(&object, sizeof(object));
  return int32(stability);
}

Parcel& Parcel::nullBinder() {
  flat_binder_object object{};
  object.hdr.type = BINDER_TYPE_BINDER;
  // Left out of offsets, so the driver passes it on as plain bytes.
  raw(&object, sizeof(object));
  return int32(0);
}

bool Reader::take(size_t size, const uint8_t** bytes) {
  // position_ never exceeds size_, so the subtraction cannot wrap, whereas position_ + size could
  // for a huge size.
  if (size_ - position_ < size) return false;
  *bytes = data_ + position_;
  position_ += size;
  return true;
}

bool Reader::int32(int32_t* value) {
  const uint8_t* bytes = nullptr;
  if (!take(sizeof(*value), &bytes)) return false;
  std::memcpy(value, bytes, sizeof(*value));
  return true;
}

bool Reader::string16(const uint8_t** bytes, size_t* size) {
  const size_t start = position_;
  int32_t units = 0;
  if (!int32(&units)) return false;
  const uint8_t* ignored = nullptr;
  // A negative count, the null string, has no units or padding after it, so its wire bytes are the
  // 4 of the count alone.
  if (units >= 0 && !take(padded((static_cast<size_t>(units) + 1) * sizeof(char16_t)), &ignored)) {
    return false;
  }
  *bytes = data_ + start;
  *size = position_ - start;
  return true;
}

bool Reader::skipInterfaceToken() {
  int32_t word = 0;
  for (int i = 0; i < 3; ++i) {
    if (!int32(&word)) return false;
  }
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  return string16(&bytes, &size);
}

bool Reader::object(flat_binder_object* object) {
  const uint8_t* bytes = nullptr;
  if (!take(sizeof(*object), &bytes)) return false;
  std::memcpy(object, bytes, sizeof(*object));
  return true;
}

std::unique_ptr<RawConnection> RawConnection::open(std::string* error) {
  const char* env = std::getenv("BINDER_DEVICE");
  const std::string path = env != nullptr && env[0] != '\0' ? env : "/dev/binder";
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  binder_version version{};
  if (::ioctl(fd, BINDER_VERSION, &version) != 0 ||
      version.protocol_version != BINDER_CURRENT_PROTOCOL_VERSION) {
    *error = path + ": not binder protocol version 8";
    ::close(fd);
    return nullptr;
  }
  const size_t size = 1024 * 1024 - 2 * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_NORESERVE, fd, 0);
  uint32_t no_threads = 0;
  if (mapping == MAP_FAILED || ::ioctl(fd, BINDER_SET_MAX_THREADS, &no_threads) != 0) {
    *error = path + ": " + std::strerror(errno);
    // Only after the message is made, since munmap and close may change errno.
    if (mapping != MAP_FAILED) ::munmap(mapping, size);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<RawConnection>(new RawConnection(fd, mapping, size));
}

RawConnection::~RawConnection() {
  ::munmap(mapping_, size_);
  ::close(fd_);
}

bool RawConnection::becomeContextManager(std::string* error) {
  // The kernel lets a closed context manager go in its own time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    flat_binder_object node{};
    // The security context flag is not set, so requests arrive as BR_TRANSACTION, the only form
    // serve() takes.
    node.flags = FLAT_BINDER_FLAG_ACCEPTS_FDS;
    int result = ::ioctl(fd_, BINDER_SET_CONTEXT_MGR_EXT, &node);
    // Kernels without the extended request answer EINVAL; the older request then decides result
    // and errno for the checks below.
    if (result != 0 && errno == EINVAL) {
      int32_t unused = 0;
      result = ::ioctl(fd_, BINDER_SET_CONTEXT_MGR, &unused);
    }
    if (result == 0) return true;
    if (errno != EBUSY || std::chrono::steady_clock::now() > deadline) {
      *error = std::string("cannot become the context manager: ") + std::strerror(errno);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int RawConnection::writeRead(binder_write_read* bwr) {
  for (;;) {
    // The driver keeps the consumed counts in *bwr, so a retry resumes after the commands already
    // taken instead of sending them twice.
    if (::ioctl(fd_, BINDER_WRITE_READ, bwr) == 0) return 0;
    if (errno != EINTR) return -errno;
  }
}

RawThread::RawThread(RawConnection& connection) : connection_(connection), in_(kReadBufferSize) {
  out_.reserve(256);
}

RawThread::~RawThread() {
  freeLastReply();
  // Write only: with no read asked for, the destructor does not wait for incoming work.
  if (!out_.empty()) talk(false);
}

// The argument follows its 4-byte command without padding. It is copied here, but the memory it
// points to, such as a transaction's data, is not.
void RawThread::queue(uint32_t command, const void* argument, size_t size) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&command);
  out_.insert(out_.end(), bytes, bytes + sizeof(command));
  if (size > 0) {
    bytes = static_cast<const uint8_t*>(argument);
    out_.insert(out_.end(), bytes, bytes + size);
  }
}

void RawThread::freeLastReply() {
  if (last_reply_ == 0) return;
  queue(BC_FREE_BUFFER, &last_reply_, sizeof(last_reply_));
  last_reply_ = 0;
}

int RawThread::talk(bool read) {
  binder_write_read bwr{};
  bwr.write_size = out_.size();
  bwr.write_buffer = reinterpret_cast<binder_uintptr_t>(out_.data());
  if (read) {
    bwr.read_size = in_.size();
    bwr.read_buffer = reinterpret_cast<binder_uintptr_t>(in_.data());
  }
  const int result = connection_.writeRead(&bwr);
  // Commands the driver did not take stay at the front for the next write.
  out_.erase(out_.begin(), out_.begin() + static_cast<ptrdiff_t>(bwr.write_consumed));
  if (read) {
    in_position_ = 0;
    in_size_ = bwr.read_consumed;
  }
  return result;
}

bool RawThread::readArgument(void* argument, size_t size) {
  if (in_size_ - in_position_ < size) return false;
  // Copied rather than cast, since arguments come right after 4-byte commands and may be
  // unaligned.
  std::memcpy(argument, in_.data() + in_position_, size);
  in_position_ += size;
  return true;
}

bool RawThread::nextReturn(uint32_t* command) { return readArgument(command, sizeof(*command)); }

bool RawThread::handleNodeReturn(uint32_t command) {
  switch (command) {
    case BR_NOOP:
    case BR_OK:
    case BR_TRANSACTION_COMPLETE:
    case BR_SPAWN_LOOPER:
    case BR_FINISHED:
    case BR_ONEWAY_SPAM_SUSPECT:
      return true;
    case BR_INCREFS:
    case BR_ACQUIRE:
    case BR_RELEASE:
    case BR_DECREFS: {
      binder_ptr_cookie node{};
      // All four carry a pointer and a cookie, which must be consumed even where no answer is due,
      // or the next command would be read from the middle of them.
      if (!readArgument(&node, sizeof(node))) return false;
      // The driver expects these two to be acknowledged with the same pointer and cookie; the
      // answer goes out with the next write.
      if (command == BR_INCREFS) queue(BC_INCREFS_DONE, &node, sizeof(node));
      if (command == BR_ACQUIRE) queue(BC_ACQUIRE_DONE, &node, sizeof(node));
      return true;
    }
    case BR_DEAD_BINDER:
    case BR_CLEAR_DEATH_NOTIFICATION_DONE: {
      binder_uintptr_t cookie = 0;
      return readArgument(&cookie, sizeof(cookie));
    }
    // Ends call() or serve(): an unlisted return either means failure, like BR_DEAD_REPLY, or has
    // an argument this code would not consume.
    default:
      return false;
  }
}

bool RawThread::call(uint32_t handle, uint32_t code, const Parcel& request, Received* reply) {
  freeLastReply();
  binder_transaction_data tr = transactionOf(request, TF_ACCEPT_FDS);
  tr.target.handle = handle;
  tr.code = code;
  queue(BC_TRANSACTION, &tr, sizeof(tr));
  for (;;) {
    // Returns left from the last read come first: a read would overwrite them.
    uint32_t command = 0;
    while (nextReturn(&command)) {
      if (command == BR_REPLY) {
        if (!readArgument(&reply->tr, sizeof(reply->tr))) return false;
        // Noted before the status check, so that the buffer of a status-only reply is freed as
        // well.
        last_reply_ = reply->tr.data.ptr.buffer;
        return (reply->tr.flags & TF_STATUS_CODE) == 0;
      }
      if (!handleNodeReturn(command)) return false;  // a dead or failed reply among them
    }
    if (talk(true) != 0) return false;
  }
}

void RawThread::serve(const Answer& answer) {
  queue(BC_ENTER_LOOPER, nullptr, 0);
  for (;;) {
    uint32_t command = 0;
    while (nextReturn(&command)) {
      if (command != BR_TRANSACTION) {
        if (!handleNodeReturn(command)) return;
        continue;
      }
      Received request;
      if (!readArgument(&request.tr, sizeof(request.tr))) return;
      const binder_uintptr_t buffer = request.tr.data.ptr.buffer;
      if ((request.tr.flags & TF_ONE_WAY) != 0) {
        queue(BC_FREE_BUFFER, &buffer, sizeof(buffer));
        continue;
      }
      answer_.data.clear();
      answer_.offsets.clear();
      const int32_t status = answer(*this, request, &answer_);
      if (status != 0) {
        // Whatever the answer had written is dropped; the reply's data is then the 4-byte status
        // alone, flagged so that call() returns false.
        answer_.data.clear();
        answer_.offsets.clear();
        answer_.int32(status);
      }
      const binder_transaction_data tr = transactionOf(answer_, status != 0 ? TF_STATUS_CODE : 0);
      // Commands the answer queued, such as a BC_ACQUIRE for a received handle, stand ahead of
      // this free, which could otherwise drop the last reference to that handle.
      queue(BC_FREE_BUFFER, &buffer, sizeof(buffer));
      queue(BC_REPLY, &tr, sizeof(tr));
    }
    if (talk(true) != 0) return;
  }
}

}  // namespace kbench
