// Two processes on one in-memory device with each connection's writes recorded: a server whose
// thread pool serves one binder as the context manager, and a client, the test's thread, with a
// proxy to it. For tests of what each side writes to the driver, and when.
#pragma once

#include <android/binder_ibinder.h>
#include <gtest/gtest.h>

#include <memory>

#include "driver/memory_driver.h"
#include "ipc/process.h"
#include "recording_connection.h"

namespace binder::internal::testing {

class RecordedPairTest : public ::testing::Test {
 protected:
  // Makes the pair: the server's binder is of `clazz`, with `userData`.
  void startPair(const AIBinder_Class* clazz, void* userData) {
    device_ = MemoryBinderDevice::create();
    server_ = open(100, &serverLog_);
    client_ = open(200, &clientLog_);
    binder_ = AIBinder_new(clazz, userData);
    Process::bindThread(server_);
    ASSERT_EQ(server_->becomeContextManager(binder_), STATUS_OK);
    server_->startThreadPool();
    Process::bindThread(client_);
    proxy_ = client_->proxyForHandle(0).release();
    ASSERT_NE(proxy_, nullptr);
    ASSERT_TRUE(AIBinder_associateClass(proxy_, clazz));
  }

  void TearDown() override {
    Process::bindThread(client_);
    if (proxy_ != nullptr) AIBinder_decStrong(proxy_);
    Process::bindThread(nullptr);
    if (client_ != nullptr) client_->shutdown();
    if (server_ != nullptr) server_->shutdown();
    if (binder_ != nullptr) AIBinder_decStrong(binder_);
  }

  // A process on the device whose writes go to a new *log.
  std::shared_ptr<Process> open(pid_t pid, std::shared_ptr<WriteLog>* log) {
    *log = std::make_shared<WriteLog>();
    return Process::create(std::make_unique<RecordingConnection>(device_->open(pid, pid), *log),
                           pid, pid);
  }

  std::shared_ptr<MemoryBinderDevice> device_;
  std::shared_ptr<WriteLog> serverLog_;
  std::shared_ptr<WriteLog> clientLog_;
  std::shared_ptr<Process> server_;
  std::shared_ptr<Process> client_;
  AIBinder* binder_ = nullptr;
  AIBinder* proxy_ = nullptr;
};

}  // namespace binder::internal::testing
