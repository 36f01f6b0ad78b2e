// A driver connection that records the BC_* commands of every writeRead, with the thread that
// wrote them, and passes each call on to another one. The log is shared with the test, so it
// outlives the connection.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "forwarding_connection.h"

namespace binder::internal::testing {

using WrittenCommands = std::vector<uint32_t>;

// The BC_* commands of every writeRead on one connection, with the thread that wrote them.
struct WriteLog {
  struct Write {
    std::thread::id thread;
    WrittenCommands commands;
  };
  std::mutex mutex;
  std::vector<Write> writes;
  bool closed = false;
  int afterClose = 0;  // writeRead calls once the connection was closed

  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    writes.clear();
  }
  std::vector<WrittenCommands> of(std::thread::id thread) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<WrittenCommands> result;
    for (const Write& write : writes) {
      if (write.thread == thread) result.push_back(write.commands);
    }
    return result;
  }
  std::vector<WrittenCommands> all() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<WrittenCommands> result;
    for (const Write& write : writes) result.push_back(write.commands);
    return result;
  }
};

class RecordingConnection final : public ForwardingConnection {
 public:
  RecordingConnection(std::unique_ptr<DriverConnection> inner, std::shared_ptr<WriteLog> log)
      : ForwardingConnection(std::move(inner)), mLog(std::move(log)) {}

  int writeRead(binder_write_read* bwr) override {
    WrittenCommands commands;
    forEachCode(bwr->write_buffer, bwr->write_consumed, bwr->write_size, [&](uint32_t command) {
      commands.push_back(command);
      return true;
    });
    {
      std::lock_guard<std::mutex> lock(mLog->mutex);
      if (mLog->closed) ++mLog->afterClose;
      mLog->writes.push_back({std::this_thread::get_id(), std::move(commands)});
    }
    return inner().writeRead(bwr);
  }
  void close() override {
    {
      std::lock_guard<std::mutex> lock(mLog->mutex);
      mLog->closed = true;
    }
    inner().close();
  }

 private:
  std::shared_ptr<WriteLog> mLog;
};

}  // namespace binder::internal::testing
