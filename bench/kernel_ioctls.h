// Counts the BINDER_WRITE_READ ioctls of this process, whoever makes them. The benchmark binary
// defines ioctl itself (kernel_ioctls.cc): the calls of the shipped libbinder_ndk.so, unchanged,
// land there too and go on to the kernel. A count costs two increments beside a system call.
// Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

namespace kbench {

// The calling thread's count so far.
uint64_t threadWriteReads();

// From now on the process's count also goes to `slot` (shared memory another process reads).
void countWriteReadsIn(std::atomic<uint64_t>* slot);

}  // namespace kbench
