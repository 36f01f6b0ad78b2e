// A driver connection that records the BC_* commands of every writeRead, with the thread that
// wrote them, and passes each call on to another one. The log is shared with the test, so it
// outlives the connection.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "driver/driver.h"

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

class RecordingConnection final : public DriverConnection {
 public:
  RecordingConnection(std::unique_ptr<DriverConnection> inner, std::shared_ptr<WriteLog> log)
      : mInner(std::move(inner)), mLog(std::move(log)) {}

  int writeRead(binder_write_read* bwr) override {
    WrittenCommands commands;
    const auto* bytes = reinterpret_cast<const uint8_t*>(bwr->write_buffer);
    for (size_t at = bwr->write_consumed; at + sizeof(uint32_t) <= bwr->write_size;) {
      uint32_t command;
      std::memcpy(&command, bytes + at, sizeof(command));
      commands.push_back(command);
      at += sizeof(command) + _IOC_SIZE(command);
    }
    {
      std::lock_guard<std::mutex> lock(mLog->mutex);
      if (mLog->closed) ++mLog->afterClose;
      mLog->writes.push_back({std::this_thread::get_id(), std::move(commands)});
    }
    return mInner->writeRead(bwr);
  }
  int setMaxThreads(uint32_t count) override { return mInner->setMaxThreads(count); }
  int becomeContextManager() override { return mInner->becomeContextManager(); }
  int threadExit() override { return mInner->threadExit(); }
  int protocolVersion(int32_t* version) override { return mInner->protocolVersion(version); }
  void interrupt() override { mInner->interrupt(); }
  void close() override {
    {
      std::lock_guard<std::mutex> lock(mLog->mutex);
      mLog->closed = true;
    }
    mInner->close();
  }

 private:
  std::unique_ptr<DriverConnection> mInner;
  std::shared_ptr<WriteLog> mLog;
};

}  // namespace binder::internal::testing
