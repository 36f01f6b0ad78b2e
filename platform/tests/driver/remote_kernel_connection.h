// A kernel binder connection that lives in a helper child process and is driven from the test
// over a socket. The kernel tells binder processes apart by pid (it refuses a call to the context
// manager from the manager's own process), so the protocol tests give each peer a process of its
// own. Transaction data is copied both ways: the child's received buffers reach the test as copies
// (kept until the connection goes), and BC_FREE_BUFFER of a copy frees the child's buffer.
// File descriptors are not carried. One call at a time; interrupt() is not supported.
#pragma once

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
    if (child == 0) {
      ::close(sockets[0]);
      serve(sockets[1]);  // never returns
    }
    ::close(sockets[1]);
    std::unique_ptr<RemoteKernelConnection> connection(
        new RemoteKernelConnection(sockets[0], child));
    if (!receive(sockets[0], error, sizeof(*error)) || *error != 0) {
      if (*error == 0) *error = -EPIPE;
      return nullptr;
    }
    return connection;
  }

  ~RemoteKernelConnection() override { close(); }

  pid_t pid() const { return child_; }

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
    forEachCommand(commands, bwr->write_consumed, [&](uint32_t cmd, uint8_t* argument) {
      if (cmd == BC_TRANSACTION || cmd == BC_REPLY) {
        binder_transaction_data tr;
        std::memcpy(&tr, argument, sizeof(tr));
        const auto* data = reinterpret_cast<const uint8_t*>(tr.data.ptr.buffer);
        const auto* offsets = reinterpret_cast<const uint8_t*>(tr.data.ptr.offsets);
        blobs.emplace_back(data, data + (data != nullptr ? tr.data_size : 0));
        blobs.emplace_back(offsets, offsets + (offsets != nullptr ? tr.offsets_size : 0));
        tr.data.ptr.buffer = blobs.size() - 2;
        tr.data.ptr.offsets = blobs.size() - 1;
        std::memcpy(argument, &tr, sizeof(tr));
      } else if (cmd == BC_FREE_BUFFER) {
        binder_uintptr_t address;
        std::memcpy(&address, argument, sizeof(address));
        auto copy = child_address_.find(address);
        if (copy != child_address_.end()) std::memcpy(argument, &copy->second, sizeof(address));
      }
    });
    if (!send(request) || !sendBytes(commands) || !sendBlobs(blobs)) return -EPIPE;

    Response response;
    std::vector<uint8_t> returned;
    if (!receive(socket_, &response, sizeof(response)) || !receiveBytes(&returned) ||
        !receiveBlobs(&blobs)) {
      return -EPIPE;
    }
    bwr->write_consumed = response.write_consumed;
    const binder_size_t read_start = bwr->read_consumed;
    bwr->read_consumed = response.read_consumed;
    size_t blob = 0;
    forEachCommand(returned, read_start, [&](uint32_t cmd, uint8_t* argument) {
      if (cmd != BR_TRANSACTION && cmd != BR_REPLY) return;
      binder_transaction_data tr;
      std::memcpy(&tr, argument, sizeof(tr));
      std::vector<uint8_t>& copy = copies_.emplace_back(std::move(blobs[blob++]));
      copy.resize(copy.size() + 8);  // a distinct address even when empty
      const binder_uintptr_t address = reinterpret_cast<binder_uintptr_t>(copy.data());
      child_address_[address] = tr.data.ptr.buffer;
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
    if (socket_ < 0) return;
    simple(kClose, 0);
    ::close(socket_);
    socket_ = -1;
    int status;
    waitpid(child_, &status, 0);
  }

 private:
  enum Op : uint32_t { kWriteRead, kSetMaxThreads, kContextManager, kThreadExit, kVersion, kClose };
  struct Request {
    uint32_t op;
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
    while (position + sizeof(uint32_t) <= bytes.size()) {
      uint32_t cmd;
      std::memcpy(&cmd, bytes.data() + position, sizeof(cmd));
      const size_t size = _IOC_SIZE(cmd);
      if (position + sizeof(cmd) + size > bytes.size()) return;
      visit(cmd, bytes.data() + position + sizeof(cmd));
      position += sizeof(cmd) + size;
    }
  }

  static bool sendAll(int socket, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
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
      if (got <= 0) return false;
      bytes += got;
      size -= static_cast<size_t>(got);
    }
    return true;
  }
  static bool sendBytes(int socket, const std::vector<uint8_t>& bytes) {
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
    if (!send(request) || !sendBytes({}) || !sendBlobs({}) ||
        !receive(socket_, &response, sizeof(response)) || !receiveBytes(&unused) ||
        !receiveBlobs(&no_blobs)) {
      return -EPIPE;
    }
    return response.result;
  }

  // The child: runs each request on its own kernel connection and answers.
  [[noreturn]] static void serve(int socket) {
    int error = 0;
    std::unique_ptr<DriverConnection> connection = openKernelDriver("", &error);
    sendAll(socket, &error, sizeof(error));
    if (connection == nullptr) _exit(1);
    for (;;) {
      Request request;
      std::vector<uint8_t> commands;
      std::vector<std::vector<uint8_t>> blobs;
      if (!receive(socket, &request, sizeof(request)) || !receiveBytes(socket, &commands) ||
          !receiveBlobs(socket, &blobs)) {
        _exit(0);
      }
      Response response{0, 0, 0};
      std::vector<uint8_t> returned;
      std::vector<std::vector<uint8_t>> received;
      switch (request.op) {
        case kWriteRead: {
          forEachCommand(commands, request.write_consumed, [&](uint32_t cmd, uint8_t* argument) {
            if (cmd != BC_TRANSACTION && cmd != BC_REPLY) return;
            binder_transaction_data tr;
            std::memcpy(&tr, argument, sizeof(tr));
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
          returned.resize(bwr.read_consumed);
          forEachCommand(returned, request.read_consumed, [&](uint32_t cmd, uint8_t* argument) {
            if (cmd != BR_TRANSACTION && cmd != BR_REPLY) return;
            binder_transaction_data tr;
            std::memcpy(&tr, argument, sizeof(tr));
            const auto* data = reinterpret_cast<const uint8_t*>(tr.data.ptr.buffer);
            const size_t size = tr.data.ptr.offsets - tr.data.ptr.buffer + tr.offsets_size;
            received.emplace_back(data, data + size);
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
      if (!sendAll(socket, &response, sizeof(response)) || !sendBytes(socket, returned) ||
          !sendBlobs(socket, received) || request.op == kClose) {
        _exit(0);
      }
    }
  }

  int socket_;
  const pid_t child_;
  std::vector<std::vector<uint8_t>> copies_;
  std::map<binder_uintptr_t, binder_uintptr_t> child_address_;  // copy -> child's buffer
};

}  // namespace binder::internal::testing
