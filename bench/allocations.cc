/*
 * Replaces the C library's allocation functions for the process: each call adds one to a shared
 * counter, then goes on to the matching __libc_ function. Failed requests and every realloc count
 * too, while free leaves the number alone, so it tells of calls made, not of memory in use.
 */
#include "allocations.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace {

// Initialised at compile time, so allocations made before static constructors run are counted too.
std::atomic<uint64_t> gAllocations{0};

void count() { gAllocations.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

uint64_t bench::allocationCount() { return gAllocations.load(std::memory_order_relaxed); }

// Each replacement counts and hands the request to the C library's own allocator.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);

void* malloc(size_t size) {
  count();
  return __libc_malloc(size);
}
void* calloc(size_t count_, size_t size) {
  count();
  return __libc_calloc(count_, size);
}
void* realloc(void* pointer, size_t size) {
  count();
  return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
  count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** pointer, size_t alignment, size_t size) {
  void* memory = memalign(alignment, size);
  if (memory == nullptr) return ENOMEM;
  *pointer = memory;
  return 0;
}
void free(void* pointer) { __libc_free(pointer); }
}  // extern "C"
