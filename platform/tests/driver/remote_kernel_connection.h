// A kernel binder connection that lives in a helper child process and is driven from the test
// over a socket. The kernel tells binder processes apart by pid (it refuses a call to the context
// manager from the manager's own process), so the protocol tests give each peer a process of its
// own. Transaction data is copied both ways: the child's received buffers reach the test as copies
// (kept until the connection goes), and BC_FREE_BUFFER of a copy frees the child's buffer.
// File descriptors in transactions are passed along (SCM_RIGHTS) with their close-on-exec flag as
// the kernel set it. One call at a time; interrupt() is not supported.
#pragma once

#include <fcntl.h>
#include <linux/android/binder.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "driver/driver.h"

namespace binder::internal::testing {

// Turns each driver call into an exchange over a socket pair: writeRead() and simple() pack a call
// in the test, and serve() unpacks it in the forked child, runs it on the real connection and
// sends the answer. Both sides handle the same four parts in the same order: a fixed struct,
// command bytes, data blobs, then descriptors. Addresses mean nothing across the two processes, so
// outgoing transactions carry blob indexes, and incoming ones are pointed at copies kept in
// copies_. The map child_address_ leads from such a copy back to the child's buffer when the
// caller frees it.
class RemoteKernelConnection final : public DriverConnection {
 public:
  // Forks the helper, which opens the kernel driver; null with *error set if it cannot.
  static std::unique_ptr<RemoteKernelConnection> open(int* error) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
      *error = -errno;
      return nullptr;
    }
    const pid_t child = fork();
    if (child < 0) {
      *error = -errno;
      return nullptr;
    }
    // A copy of the test's end kept in the child would hold the socket open after the test closed
    // it, and the reads in serve() would not see the end.
    if (child == 0) {
      ::close(sockets[0]);
      serve(sockets[1]);  // never returns
    }
    ::close(sockets[1]);
    // From here the object owns the socket and the child, so on the early return below its
    // destructor closes the one and waits for the other.
    std::unique_ptr<RemoteKernelConnection> connection(
        new RemoteKernelConnection(sockets[0], child));
    // The first message is the bare int that serve() got from opening the driver, sent before any
    // request is read. If the read fails, a zero in *error would look like success, so it becomes
    // -EPIPE.
    if (!receive(sockets[0], error, sizeof(*error)) || *error != 0) {
      if (*error == 0) *error = -EPIPE;
      return nullptr;
    }
    return connection;
  }

  ~RemoteKernelConnection() override { close(); }

  // The helper's pid, which is the one the kernel sees for this peer, not the test's own.
  pid_t pid() const { return child_; }

  // Edits a copy of the write buffer, so the caller's commands stay as they were. Returns -EBADF
  // after close(), -EPIPE when the exchange breaks off, and otherwise what the child's own
  // writeRead() returned.
  int writeRead(binder_write_read* bwr) override {
    if (socket_ < 0) return -EBADF;
    Request request{kWriteRead,        0, bwr->write_size, bwr->write_consumed, bwr->read_size,
                    bwr->read_consumed};
    std::vector<uint8_t> commands(bwr->write_size);
    if (!commands.empty()) {
      std::memcpy(commands.data(), reinterpret_cast<const void*>(bwr->write_buffer),
                  commands.size());
    }
    std::vector<std::vector<uint8_t>> blobs;
    std::vector<int> fds;
    // Commands before write_consumed are done with and their data pointers may be stale. serve()
    // starts at the same position; if the two differed, it would take a raw address for a blob
    // index.
    forEachCommand(commands, bwr->write_consumed, [&](uint32_t cmd, uint8_t* argument) {
      if (cmd == BC_TRANSACTION || cmd == BC_REPLY) {
        binder_transaction_data tr;
        std::memcpy(&tr, argument, sizeof(tr));
        const auto* data = reinterpret_cast<const uint8_t*>(tr.data.ptr.buffer);
        const auto* offsets = reinterpret_cast<const uint8_t*>(tr.data.ptr.offsets);
        // Each transaction adds exactly two blobs, data then offsets, even when a pointer is null
        // and the blob is empty. The child walks the blobs in pairs and relies on this.
        blobs.emplace_back(data, data + (data != nullptr ? tr.data_size : 0));
        blobs.emplace_back(offsets, offsets + (offsets != nullptr ? tr.offsets_size : 0));
        forEachFd(blobs[blobs.size() - 2], blobs.back().data(), blobs.back().size(),
                  [&](uint32_t* fd) {
                    // A descriptor that is not open cannot be passed: the helper gets one
                    // that is not open either.
                    if (fcntl(static_cast<int>(*fd), F_GETFD) < 0) {
                      *fd = kNoFd;
                    } else {
                      // The order here is the order in which the child hands the descriptors out
                      // again; an object marked kNoFd takes no place in it.
                      fds.push_back(static_cast<int>(*fd));
                    }
                  });
        // The address fields carry blob indexes on the way over: 0 and 1 for the first
        // transaction, 2 and 3 for the second.
        tr.data.ptr.buffer = blobs.size() - 2;
        tr.data.ptr.offsets = blobs.size() - 1;
        std::memcpy(argument, &tr, sizeof(tr));
      } else if (cmd == BC_FREE_BUFFER) {
        binder_uintptr_t address;
        std::memcpy(&address, argument, sizeof(address));
        // An address that is not one of our copies goes through unchanged, so the kernel gets to
        // judge it.
        auto copy = child_address_.find(address);
        if (copy != child_address_.end()) std::memcpy(argument, &copy->second, sizeof(address));
      }
    });
    if (!send(request) || !sendBytes(commands) || !sendBlobs(blobs) || !sendFds(socket_, fds, {})) {
      return -EPIPE;
    }

    Response response;
    std::vector<uint8_t> returned;
    std::vector<uint8_t> cloexec;
    // The request's blobs and fds are reused for the answer; both receivers drop the old contents
    // first.
    if (!receive(socket_, &response, sizeof(response)) || !receiveBytes(&returned) ||
        !receiveBlobs(&blobs) || !receiveFds(socket_, &fds, &cloexec)) {
      return -EPIPE;
    }
    size_t next_fd = 0;
    bwr->write_consumed = response.write_consumed;
    // Saved before read_consumed moves on, because the new commands start at the old position.
    const binder_size_t read_start = bwr->read_consumed;
    bwr->read_consumed = response.read_consumed;
    size_t blob = 0;
    forEachCommand(returned, read_start, [&](uint32_t cmd, uint8_t* argument) {
      if (cmd != BR_TRANSACTION && cmd != BR_REPLY) return;
      binder_transaction_data tr;
      std::memcpy(&tr, argument, sizeof(tr));
      // The child sends one blob for each BR_TRANSACTION or BR_REPLY, so the same filter on both
      // sides keeps blob and command in step.
      std::vector<uint8_t>& copy = copies_.emplace_back(std::move(blobs[blob++]));
      // Both addresses belong to the child, but their distance also holds in the copy: a buffer at
      // 0x1000 with offsets at 0x1018 gives 24.
      const size_t offsets_at = tr.data.ptr.offsets - tr.data.ptr.buffer;
      forEachFd(copy, copy.data() + offsets_at, tr.offsets_size, [&](uint32_t* fd) {
        if (next_fd >= fds.size()) return;
        // receiveFds() takes descriptors in with close-on-exec set, so the flag is cleared where
        // the child saw it missing.
        if (cloexec[next_fd] == 0) fcntl(fds[next_fd], F_SETFD, 0);
        *fd = static_cast<uint32_t>(fds[next_fd++]);
      });
      copy.resize(copy.size() + 8);  // a distinct address even when empty
      // Taken after the resize, which may move the storage.
      const binder_uintptr_t address = reinterpret_cast<binder_uintptr_t>(copy.data());
      // Must come before tr.data.ptr.buffer is overwritten: this is the address a later
      // BC_FREE_BUFFER of the copy has to name in the child.
      child_address_[address] = tr.data.ptr.buffer;
      // Uses the child's buffer address once more, so the buffer field is replaced after this one.
      tr.data.ptr.offsets = address + (tr.data.ptr.offsets - tr.data.ptr.buffer);
      tr.data.ptr.buffer = address;
      std::memcpy(argument, &tr, sizeof(tr));
    });
    if (!returned.empty()) {
      std::memcpy(reinterpret_cast<void*>(bwr->read_buffer), returned.data(), returned.size());
    }
    return response.result;
  }

  int setMaxThreads(uint32_t count) override { return simple(kSetMaxThreads, count); }
  int becomeContextManager() override { return simple(kContextManager, 0); }
  int threadExit() override { return simple(kThreadExit, 0); }
  int protocolVersion(int32_t* version) override {
    *version = BINDER_CURRENT_PROTOCOL_VERSION;
    return simple(kVersion, 0);
  }
  void interrupt() override {}
  void close() override {
    // Makes a second call harmless; the destructor calls close() again after an explicit one.
    if (socket_ < 0) return;
    // The child answers and then exits, which lets the waitpid() below return. The result is
    // ignored, since the child may already be gone.
    simple(kClose, 0);
    ::close(socket_);
    socket_ = -1;
    int status;
    waitpid(child_, &status, 0);
  }

 private:
  // As an int this is -1, which is no open descriptor. The child leaves it in the object, so the
  // kernel sees a bad descriptor there too.
  static constexpr uint32_t kNoFd = ~0u;
  enum Op : uint32_t { kWriteRead, kSetMaxThreads, kContextManager, kThreadExit, kVersion, kClose };
  // Sent as raw bytes. That works because the child is a fork of this program and has the same
  // layout, padding included.
  struct Request {
    uint32_t op;
    // Read for kSetMaxThreads; the other operations send 0.
    uint32_t argument;
    uint64_t write_size, write_consumed, read_size, read_consumed;
  };
  struct Response {
    int32_t result;
    uint64_t write_consumed, read_consumed;
  };

  RemoteKernelConnection(int socket, pid_t child) : socket_(socket), child_(child) {}

  // Calls `visit(cmd, argument)` for each whole command from `position` on; the argument size is
  // the one the command's number carries.
  template <typename Visit>
  static void forEachCommand(std::vector<uint8_t>& bytes, size_t position, Visit visit) {
    // Stops quietly at a command that is cut short, either in its number or in its argument.
    while (position + sizeof(uint32_t) <= bytes.size()) {
      uint32_t cmd;
      // Arguments follow a 4-byte number without padding and may be unaligned, so values are
      // copied out and back instead of being used in place.
      std::memcpy(&cmd, bytes.data() + position, sizeof(cmd));
      // For BC_FREE_BUFFER this is 8, the size of the address, so the position moves on by 12.
      const size_t size = _IOC_SIZE(cmd);
      if (position + sizeof(cmd) + size > bytes.size()) return;
      visit(cmd, bytes.data() + position + sizeof(cmd));
      position += sizeof(cmd) + size;
    }
  }

  // Calls `visit(&fd)` for each file descriptor object that `offsets` lists in `data`.
  template <typename Visit>
  static void forEachFd(std::vector<uint8_t>& data, const uint8_t* offsets, size_t offsets_size,
                        Visit visit) {
    // Takes whole entries: 20 bytes of offsets hold two 8-byte entries, and the last 4 bytes are
    // ignored.
    for (size_t i = 0; i + sizeof(binder_size_t) <= offsets_size; i += sizeof(binder_size_t)) {
      binder_size_t offset;
      std::memcpy(&offset, offsets + i, sizeof(offset));
      // The first test keeps the subtraction from wrapping. An offset out of range is skipped and
      // stays in the data as the test wrote it.
      if (offset > data.size() || data.size() - offset < sizeof(binder_fd_object)) continue;
      binder_fd_object object;
      std::memcpy(&object, data.data() + offset, sizeof(object));
      if (object.hdr.type != BINDER_TYPE_FD) continue;
      visit(&object.fd);
      // Stores what the visitor may have put in place of the descriptor number.
      std::memcpy(data.data() + offset, &object, sizeof(object));
    }
  }

  // The count, each one's close-on-exec flag, then the descriptors on one byte.
  static bool sendFds(int socket, const std::vector<int>& fds,
                      const std::vector<uint8_t>& cloexec) {
    const uint64_t count = fds.size();
    if (!sendAll(socket, &count, sizeof(count))) return false;
    // receiveFds() stops at the same point, so with no descriptors neither flags nor a message
    // follow.
    if (count == 0) return true;
    std::vector<uint8_t> flags = cloexec;
    // Flags the caller leaves out count as set. The test side passes none, and the child does not
    // use them.
    flags.resize(fds.size(), 1);
    if (!sendAll(socket, flags.data(), flags.size())) return false;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
    // On a stream socket, descriptors need at least one byte of ordinary data to travel with.
    char byte = 0;
    iovec io{&byte, 1};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
    return sendmsg(socket, &message, MSG_NOSIGNAL) == 1;
  }
  static bool receiveFds(int socket, std::vector<int>* fds, std::vector<uint8_t>* cloexec) {
    uint64_t count;
    fds->clear();
    if (!receive(socket, &count, sizeof(count))) return false;
    cloexec->assign(count, 0);
    if (count == 0) return true;
    if (!receive(socket, cloexec->data(), count)) return false;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * count));
    char byte;
    iovec io{&byte, 1};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    // The flag sets close-on-exec as the descriptors arrive, leaving no moment in which a fork and
    // exec could leak them.
    if (recvmsg(socket, &message, MSG_CMSG_CLOEXEC) != 1) return false;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return false;
    fds->resize(count);
    std::memcpy(fds->data(), CMSG_DATA(header), sizeof(int) * count);
    return true;
  }

  static bool sendAll(int socket, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
      // A stream may take less than asked, hence the loop. MSG_NOSIGNAL makes a dead peer show as
      // a failed send instead of a SIGPIPE that kills the test.
      const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes += sent;
      size -= static_cast<size_t>(sent);
    }
    return true;
  }
  static bool receive(int socket, void* data, size_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0) {
      const ssize_t got = ::recv(socket, bytes, size, 0);
      // Zero means that the peer closed its end; it is treated like an error, also when part of
      // the data has arrived.
      if (got <= 0) return false;
      bytes += got;
      size -= static_cast<size_t>(got);
    }
    return true;
  }
  static bool sendBytes(int socket, const std::vector<uint8_t>& bytes) {
    // The stream keeps no message boundaries, so each byte string goes out behind its length.
    const uint64_t size = bytes.size();
    return sendAll(socket, &size, sizeof(size)) && sendAll(socket, bytes.data(), bytes.size());
  }
  static bool receiveBytes(int socket, std::vector<uint8_t>* bytes) {
    uint64_t size;
    if (!receive(socket, &size, sizeof(size))) return false;
    bytes->resize(size);
    return receive(socket, bytes->data(), size);
  }
  static bool sendBlobs(int socket, const std::vector<std::vector<uint8_t>>& blobs) {
    const uint64_t count = blobs.size();
    if (!sendAll(socket, &count, sizeof(count))) return false;
    for (const auto& blob : blobs) {
      if (!sendBytes(socket, blob)) return false;
    }
    return true;
  }
  static bool receiveBlobs(int socket, std::vector<std::vector<uint8_t>>* blobs) {
    uint64_t count;
    if (!receive(socket, &count, sizeof(count))) return false;
    blobs->assign(count, {});
    for (auto& blob : *blobs) {
      if (!receiveBytes(socket, &blob)) return false;
    }
    return true;
  }
  // These overloads work on socket_. The static ones take the socket as an argument because
  // serve() runs without an object.
  bool send(const Request& request) { return sendAll(socket_, &request, sizeof(request)); }
  bool sendBytes(const std::vector<uint8_t>& bytes) { return sendBytes(socket_, bytes); }
  bool sendBlobs(const std::vector<std::vector<uint8_t>>& blobs) {
    return sendBlobs(socket_, blobs);
  }
  bool receiveBytes(std::vector<uint8_t>* bytes) { return receiveBytes(socket_, bytes); }
  bool receiveBlobs(std::vector<std::vector<uint8_t>>* blobs) {
    return receiveBlobs(socket_, blobs);
  }

  int simple(Op op, uint32_t argument) {
    if (socket_ < 0) return -EBADF;
    Request request{op, argument, 0, 0, 0, 0};
    Response response;
    std::vector<uint8_t> unused;
    std::vector<std::vector<uint8_t>> no_blobs;
    std::vector<int> no_fds;
    std::vector<uint8_t> no_flags;
    // Sends the empty parts too, since serve() reads all four before it looks at the operation.
    if (!send(request) || !sendBytes({}) || !sendBlobs({}) || !sendFds(socket_, {}, {}) ||
        !receive(socket_, &response, sizeof(response)) || !receiveBytes(&unused) ||
        !receiveBlobs(&no_blobs) || !receiveFds(socket_, &no_fds, &no_flags)) {
      return -EPIPE;
    }
    return response.result;
  }

  // The child: runs each request on its own kernel connection and answers.
  [[noreturn]] static void serve(int socket) {
    int error = 0;
    std::unique_ptr<DriverConnection> connection = openKernelDriver("", &error);
    sendAll(socket, &error, sizeof(error));
    // _exit() skips the exit handlers and stdio buffers that the child inherited from the test
    // program.
    if (connection == nullptr) _exit(1);
    for (;;) {
      Request request;
      std::vector<uint8_t> commands;
      std::vector<std::vector<uint8_t>> blobs;
      std::vector<int> fds;
      std::vector<uint8_t> unused_flags;
      if (!receive(socket, &request, sizeof(request)) || !receiveBytes(socket, &commands) ||
          !receiveBlobs(socket, &blobs) || !receiveFds(socket, &fds, &unused_flags)) {
        // The test closed its end or died, so there is nobody left to serve.
        _exit(0);
      }
      size_t next_fd = 0;
      for (size_t i = 0; i + 1 < blobs.size(); i += 2) {
        forEachFd(blobs[i], blobs[i + 1].data(), blobs[i + 1].size(), [&](uint32_t* fd) {
          // The numbers in fds are valid in this process and replace the test's own, one for each
          // object not marked kNoFd.
          if (*fd != kNoFd && next_fd < fds.size()) *fd = static_cast<uint32_t>(fds[next_fd++]);
        });
      }
      Response response{0, 0, 0};
      std::vector<uint8_t> returned;
      std::vector<std::vector<uint8_t>> received;
      std::vector<int> installed;
      std::vector<uint8_t> installed_cloexec;
      switch (request.op) {
        case kWriteRead: {
          forEachCommand(commands, request.write_consumed, [&](uint32_t cmd, uint8_t* argument) {
            if (cmd != BC_TRANSACTION && cmd != BC_REPLY) return;
            binder_transaction_data tr;
            std::memcpy(&tr, argument, sizeof(tr));
            // Turns the index back into an address. The blobs stay in place until the request is
            // done, so the kernel can read them during the call.
            tr.data.ptr.buffer =
                reinterpret_cast<binder_uintptr_t>(blobs[tr.data.ptr.buffer].data());
            tr.data.ptr.offsets =
                reinterpret_cast<binder_uintptr_t>(blobs[tr.data.ptr.offsets].data());
            std::memcpy(argument, &tr, sizeof(tr));
          });
          returned.resize(request.read_size);
          binder_write_read bwr{};
          bwr.write_size = request.write_size;
          bwr.write_consumed = request.write_consumed;
          bwr.write_buffer = reinterpret_cast<binder_uintptr_t>(commands.data());
          bwr.read_size = request.read_size;
          bwr.read_consumed = request.read_consumed;
          bwr.read_buffer = reinterpret_cast<binder_uintptr_t>(returned.data());
          response.result = connection->writeRead(&bwr);
          response.write_consumed = bwr.write_consumed;
          response.read_consumed = bwr.read_consumed;
          // Cut to the filled part, so the test gets no bytes past read_consumed.
          returned.resize(bwr.read_consumed);
          forEachCommand(returned, request.read_consumed, [&](uint32_t cmd, uint8_t* argument) {
            if (cmd != BR_TRANSACTION && cmd != BR_REPLY) return;
            binder_transaction_data tr;
            std::memcpy(&tr, argument, sizeof(tr));
            const auto* data = reinterpret_cast<const uint8_t*>(tr.data.ptr.buffer);
            const size_t offsets_at = tr.data.ptr.offsets - tr.data.ptr.buffer;
            // Covers the data, any gap before the offsets, and the offsets: with offsets at 24 and
            // one 8-byte entry, 32 bytes.
            std::vector<uint8_t>& copy =
                received.emplace_back(data, data + offsets_at + tr.offsets_size);
            forEachFd(copy, copy.data() + offsets_at, tr.offsets_size, [&](uint32_t* fd) {
              installed.push_back(static_cast<int>(*fd));
              // Noted here because passing a descriptor over a socket does not carry its flag
              // along.
              installed_cloexec.push_back(fcntl(static_cast<int>(*fd), F_GETFD) == FD_CLOEXEC);
            });
          });
          break;
        }
        case kSetMaxThreads:
          response.result = connection->setMaxThreads(request.argument);
          break;
        case kContextManager:
          response.result = connection->becomeContextManager();
          break;
        case kThreadExit:
          response.result = connection->threadExit();
          break;
        case kVersion: {
          int32_t version = 0;
          response.result = connection->protocolVersion(&version);
          break;
        }
        case kClose:
          connection->close();
          break;
      }
      for (int fd : fds) ::close(fd);  // the kernel holds what it took
      const bool sent = sendAll(socket, &response, sizeof(response)) &&
                        sendBytes(socket, returned) && sendBlobs(socket, received) &&
                        sendFds(socket, installed, installed_cloexec);
      for (int fd : installed) ::close(fd);  // the test has them now
      // Leaves only after the answer to kClose has gone out, since close() waits for it.
      if (!sent || request.op == kClose) _exit(0);
    }
  }

  int socket_;
  // Stays set after close(), so pid() still gives the old number.
  const pid_t child_;
  // Holds the memory that returned transactions point to. Growth moves the inner vectors but not
  // their bytes, so addresses already handed out stay valid.
  std::vector<std::vector<uint8_t>> copies_;
  std::map<binder_uintptr_t, binder_uintptr_t> child_address_;  // copy -> child's buffer
};

}  // namespace binder::internal::testing
