// A driver connection that passes every call on to another one, for the tests' connections that
// watch some of those calls: each overrides only what it watches and calls inner() for the rest.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "driver/driver.h"

namespace binder::internal::testing {

class ForwardingConnection : public DriverConnection {
 public:
  explicit ForwardingConnection(std::unique_ptr<DriverConnection> inner)
      : mInner(std::move(inner)) {}

  int writeRead(binder_write_read* bwr) override { return mInner->writeRead(bwr); }
  int setMaxThreads(uint32_t count) override { return mInner->setMaxThreads(count); }
  int becomeContextManager() override { return mInner->becomeContextManager(); }
  int threadExit() override { return mInner->threadExit(); }
  int protocolVersion(int32_t* version) override { return mInner->protocolVersion(version); }
  void interrupt() override { mInner->interrupt(); }
  void close() override { mInner->close(); }

 protected:
  DriverConnection& inner() { return *mInner; }

 private:
  std::unique_ptr<DriverConnection> mInner;
};

// Calls `visit` with each code in [start, end) of a command or return buffer, where every command
// and return is its code, then as many bytes as the code says; stops when `visit` returns false.
template <typename Visit>
void forEachCode(binder_uintptr_t buffer, binder_size_t start, binder_size_t end, Visit visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
  for (binder_size_t at = start; at + sizeof(uint32_t) <= end;) {
    uint32_t code;
    std::memcpy(&code, bytes + at, sizeof(code));
    if (!visit(code)) return;
    at += sizeof(code) + _IOC_SIZE(code);
  }
}

}  // namespace binder::internal::testing
