// Protocol-level helpers for driver tests: builds BC_* command buffers and transaction payloads,
// parses BR_* returns, and drives one binder process from the calling OS thread.
#pragma once

#include <gtest/gtest.h>
#include <linux/android/binder.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "binder_return_names.h"
#include "driver/driver.h"

namespace binder::internal::testing {

// Transaction data laid out as a parcel lays it out, with its objects listed by offset.
struct Payload {
  std::vector<uint8_t> data;
  std::vector<binder_size_t> offsets;

  Payload& int32(int32_t value) { return raw(&value, sizeof(value)); }
  Payload& text(const std::string& value) {
    raw(value.data(), value.size());
    data.resize((data.size() + 3) & ~size_t{3});
    return *this;
  }
  Payload& binder(binder_uintptr_t ptr, binder_uintptr_t cookie,
                  uint32_t type = BINDER_TYPE_BINDER) {
    flat_binder_object object{};
    object.hdr.type = type;
    object.flags = 0x7f | FLAT_BINDER_FLAG_ACCEPTS_FDS;
    object.binder = ptr;
    object.cookie = cookie;
    return object_(&object, sizeof(object));
  }
  Payload& handle(uint32_t handle, uint32_t type = BINDER_TYPE_HANDLE) {
    flat_binder_object object{};
    object.hdr.type = type;
    object.handle = handle;
    return object_(&object, sizeof(object));
  }
  Payload& fd(int fd, binder_uintptr_t cookie) {
    binder_fd_object object{};
    object.hdr.type = BINDER_TYPE_FD;
    object.fd = static_cast<uint32_t>(fd);
    object.cookie = cookie;
    return object_(&object, sizeof(object));
  }
  Payload& raw(const void* bytes, size_t size) {
    const auto* begin = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), begin, begin + size);
    return *this;
  }

 private:
  Payload& object_(const void* object, size_t size) {
    offsets.push_back(data.size());
    return raw(object, size);
  }
};

// A BC_* command buffer. Payloads are copied and kept alive with it.
class Commands {
 public:
  Commands& cmd(uint32_t command) { return put(command); }
  template <typename T>
  Commands& cmd(uint32_t command, const T& argument) {
    put(command);
    return put(argument);
  }
  Commands& transaction(uint32_t handle, uint32_t code, const Payload& payload,
                        uint32_t flags = 0) {
    return transaction_(BC_TRANSACTION, handle, code, payload, flags);
  }
  Commands& reply(const Payload& payload, uint32_t flags = 0) {
    return transaction_(BC_REPLY, 0, 0, payload, flags);
  }
  Commands& freeBuffer(binder_uintptr_t data) { return cmd(BC_FREE_BUFFER, data); }
  Commands& death(uint32_t command, uint32_t handle, binder_uintptr_t cookie) {
    binder_handle_cookie request{};
    request.handle = handle;
    request.cookie = cookie;
    return cmd(command, request);
  }
  Commands& nodeDone(uint32_t command, binder_uintptr_t ptr, binder_uintptr_t cookie) {
    return cmd(command, binder_ptr_cookie{ptr, cookie});
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  template <typename T>
  Commands& put(const T& value) {
    const auto* begin = reinterpret_cast<const uint8_t*>(&value);
    bytes_.insert(bytes_.end(), begin, begin + sizeof(value));
    return *this;
  }
  Commands& transaction_(uint32_t command, uint32_t handle, uint32_t code, const Payload& payload,
                         uint32_t flags) {
    const Payload& kept = payloads_.emplace_back(payload);
    binder_transaction_data tr{};
    tr.target.handle = handle;
    tr.code = code;
    tr.flags = flags;
    tr.data_size = kept.data.size();
    tr.offsets_size = kept.offsets.size() * sizeof(binder_size_t);
    tr.data.ptr.buffer = reinterpret_cast<binder_uintptr_t>(kept.data.data());
    tr.data.ptr.offsets = reinterpret_cast<binder_uintptr_t>(kept.offsets.data());
    return cmd(command, tr);
  }

  std::vector<uint8_t> bytes_;
  std::deque<Payload> payloads_;
};

// One BR_* return with its argument.
struct Return {
  uint32_t cmd = 0;
  binder_transaction_data tr{};  // BR_TRANSACTION, BR_REPLY
  binder_ptr_cookie node{};      // BR_INCREFS, BR_ACQUIRE, BR_RELEASE, BR_DECREFS
  binder_uintptr_t cookie = 0;   // BR_DEAD_BINDER, BR_CLEAR_DEATH_NOTIFICATION_DONE
  int32_t error = 0;             // BR_ERROR

  std::vector<uint8_t> data() const {
    const auto* begin = reinterpret_cast<const uint8_t*>(tr.data.ptr.buffer);
    return std::vector<uint8_t>(begin, begin + tr.data_size);
  }
  std::vector<binder_size_t> offsets() const {
    std::vector<binder_size_t> offsets(tr.offsets_size / sizeof(binder_size_t));
    if (!offsets.empty()) {
      std::memcpy(offsets.data(), reinterpret_cast<const void*>(tr.data.ptr.offsets),
                  tr.offsets_size);
    }
    return offsets;
  }
  template <typename Object>
  Object objectAt(size_t offset) const {
    Object object{};
    EXPECT_LE(offset + sizeof(Object), tr.data_size);
    if (offset + sizeof(Object) <= tr.data_size) {
      std::memcpy(&object, reinterpret_cast<const uint8_t*>(tr.data.ptr.buffer) + offset,
                  sizeof(Object));
    }
    return object;
  }
};

inline const char* returnName(uint32_t cmd) {
  const char* name = binder_test::binderReturnName(cmd);
  return name != nullptr ? name : "BR_?";
}

// Parses a read buffer; an unknown return ends the parse with a test failure.
inline std::vector<Return> parseReturns(const uint8_t* data, size_t size) {
  std::vector<Return> returns;
  size_t position = 0;
  auto take = [&](void* out, size_t length) {
    if (size - position < length) return false;
    std::memcpy(out, data + position, length);
    position += length;
    return true;
  };
  while (position < size) {
    Return r;
    if (!take(&r.cmd, sizeof(r.cmd))) break;
    bool ok = true;
    switch (r.cmd) {
      case BR_TRANSACTION:
      case BR_REPLY:
        ok = take(&r.tr, sizeof(r.tr));
        break;
      case BR_INCREFS:
      case BR_ACQUIRE:
      case BR_RELEASE:
      case BR_DECREFS:
        ok = take(&r.node, sizeof(r.node));
        break;
      case BR_DEAD_BINDER:
      case BR_CLEAR_DEATH_NOTIFICATION_DONE:
        ok = take(&r.cookie, sizeof(r.cookie));
        break;
      case BR_ERROR:
        ok = take(&r.error, sizeof(r.error));
        break;
      case BR_OK:
      case BR_DEAD_REPLY:
      case BR_TRANSACTION_COMPLETE:
      case BR_NOOP:
      case BR_SPAWN_LOOPER:
      case BR_FAILED_REPLY:
      case BR_FROZEN_REPLY:
      case BR_ONEWAY_SPAM_SUSPECT:
        break;
      default:
        ADD_FAILURE() << "unknown return 0x" << std::hex << r.cmd;
        return returns;
    }
    if (!ok) {
      ADD_FAILURE() << returnName(r.cmd) << " cut short";
      return returns;
    }
    returns.push_back(r);
  }
  return returns;
}

inline std::vector<uint32_t> commandsOf(const std::vector<Return>& returns) {
  std::vector<uint32_t> cmds;
  for (const Return& r : returns) cmds.push_back(r.cmd);
  return cmds;
}

// Prints returns by name in test failures.
struct Named {
  std::vector<uint32_t> cmds;
  bool operator==(const Named& other) const { return cmds == other.cmds; }
};
inline std::ostream& operator<<(std::ostream& out, const Named& named) {
  out << "[";
  for (size_t i = 0; i < named.cmds.size(); ++i) out << (i ? " " : "") << returnName(named.cmds[i]);
  return out << "]";
}
inline Named named(const std::vector<Return>& returns) { return Named{commandsOf(returns)}; }
inline Named named(std::initializer_list<uint32_t> cmds) { return Named{cmds}; }

// One binder process under test, driven from whichever OS thread calls it (each OS thread is one
// of its binder threads).
class Peer {
 public:
  explicit Peer(std::unique_ptr<DriverConnection> connection)
      : connection_(std::move(connection)) {}

  DriverConnection& connection() { return *connection_; }
  void close() { connection_->close(); }

  // Writes without reading; returns the driver's result.
  int write(const Commands& commands, binder_size_t* consumed = nullptr) {
    binder_write_read bwr{};
    bwr.write_size = commands.bytes().size();
    bwr.write_buffer = reinterpret_cast<binder_uintptr_t>(commands.bytes().data());
    const int result = connection_->writeRead(&bwr);
    if (consumed != nullptr) *consumed = bwr.write_consumed;
    return result;
  }

  // One read, BR_NOOP left out. Returns the driver's result.
  int readOnce(std::vector<Return>* returns, size_t size = 1024) {
    return writeReadOnce(Commands(), returns, size);
  }

  // Writes and reads in one call, as a looper does; BR_NOOP left out. Returns the driver's result.
  int writeReadOnce(const Commands& commands, std::vector<Return>* returns, size_t size = 1024) {
    std::vector<uint8_t> buffer(size);
    binder_write_read bwr{};
    bwr.write_size = commands.bytes().size();
    bwr.write_buffer = reinterpret_cast<binder_uintptr_t>(commands.bytes().data());
    bwr.read_size = buffer.size();
    bwr.read_buffer = reinterpret_cast<binder_uintptr_t>(buffer.data());
    const int result = connection_->writeRead(&bwr);
    if (result != 0) return result;
    for (const Return& r : parseReturns(buffer.data(), bwr.read_consumed)) {
      if (r.cmd != BR_NOOP) returns->push_back(r);
    }
    return 0;
  }

  // Returns what one read brings, BR_NOOP left out, reading again while that is nothing (a new
  // thread's first read returns empty). A non-blocking driver with nothing pending fails the
  // test instead of blocking.
  std::vector<Return> read(size_t size = 1024) {
    std::vector<Return> returns(pending_.begin(), pending_.end());
    pending_.clear();
    while (returns.empty()) {
      const int result = readOnce(&returns, size);
      if (result != 0) {
        ADD_FAILURE() << "read failed: " << result;
        break;
      }
    }
    return returns;
  }

  // Writes, then reads as read() does.
  std::vector<Return> talk(const Commands& commands) {
    EXPECT_EQ(write(commands), 0);
    return read();
  }

  // The next return, reading if none is left from an earlier read.
  Return next() {
    if (pending_.empty()) {
      for (const Return& r : read()) pending_.push_back(r);
    }
    if (pending_.empty()) return Return{};
    Return r = pending_.front();
    pending_.pop_front();
    return r;
  }

  // Skips returns until one of `cmd`; the skipped ones are appended to `skipped` if given.
  Return until(uint32_t cmd, std::vector<Return>* skipped = nullptr) {
    for (int i = 0; i < 64; ++i) {
      Return r = next();
      if (r.cmd == cmd) return r;
      if (r.cmd == 0) break;
      if (skipped != nullptr) skipped->push_back(r);
    }
    ADD_FAILURE() << "no " << returnName(cmd);
    return Return{};
  }

  // Whether nothing is pending for this thread (for a non-blocking driver only).
  bool idle() {
    if (!pending_.empty()) return false;
    std::vector<Return> returns;
    for (;;) {
      const int result = readOnce(&returns);
      if (result == -EAGAIN) return returns.empty();
      if (result != 0 || !returns.empty()) break;
    }
    for (const Return& r : returns) pending_.push_back(r);
    return false;
  }

 private:
  std::unique_ptr<DriverConnection> connection_;
  std::deque<Return> pending_;
};

}  // namespace binder::internal::testing
