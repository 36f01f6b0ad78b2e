// Heap allocations of the whole process, every thread and library together: a binary that uses
// this replaces the C library's malloc family (allocations.cc) with versions that count.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench {

// Allocations so far.
uint64_t allocationCount();

// Sets the counter "allocs_per_call" of a benchmark to its allocations per iteration, counted
// from its making to its end.
class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State& state) : state_(state), start_(allocationCount()) {}
  ~AllocationCounter() {
    const uint64_t iterations = state_.iterations() > 0 ? state_.iterations() : 1;
    state_.counters["allocs_per_call"] =
        static_cast<double>(allocationCount() - start_) / static_cast<double>(iterations);
  }
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

 private:
  benchmark::State& state_;
  const uint64_t start_;
};

}  // namespace bench
