#include "kernel_ioctls.h"

#include <linux/android/binder.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

namespace kbench {
namespace {

std::atomic<uint64_t> gProcessWriteReads{0};
std::atomic<std::atomic<uint64_t>*> gSlot{&gProcessWriteReads};
thread_local uint64_t tWriteReads = 0;

}  // namespace

uint64_t threadWriteReads() { return tWriteReads; }

void countWriteReadsIn(std::atomic<uint64_t>* slot) { gSlot.store(slot); }

}  // namespace kbench

// Every ioctl of the process, libc's own callers aside: counted, then made as libc makes it.
// Visible, so that the shared libraries' calls bind to it rather than to libc's.
extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request,
                                                            ...) __THROW {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (request == BINDER_WRITE_READ) {
    ++kbench::tWriteReads;
    kbench::gSlot.load(std::memory_order_relaxed)->fetch_add(1, std::memory_order_relaxed);
  }
  return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}
