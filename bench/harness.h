// Benchmarks beside their floors. Every benchmark in bench/ is one half of a pair: "ours" (the
// code being measured) and its "floor" (the least the same work can cost: memcpy, a raw ioctl,
// a bare ping-pong). harness_main.cc runs the pairs: as plain Google Benchmarks, once each for a
// smoke check, or in interleaved rounds whose ratios scripts/bench.sh turns into its table.
//
// Registration happens during static initialisation, from one thread; the bodies then run on
// the thread Google Benchmark gives them.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace bench {

using Body = std::function<void(benchmark::State&)>;
// Settings both halves share (time unit, manual timing, threads). Not Iterations or MinTime:
// the harness decides how long each half runs.
using Setup = std::function<void(benchmark::internal::Benchmark*)>;

// Registers a pair under `metric` ("area.what", letters, digits, '_' and '.'). Google
// Benchmark sees the halves as "<metric>/ours" and "<metric>/floor". Every user counter that
// `ours` or `floor` sets (e.g. allocations per call) is reported as "<metric>.<counter>".
// Returns 0 so that a source file can register its pairs in one static initialiser.
int pair(const std::string& metric, Body ours, Body floor, Setup setup = nullptr);

}  // namespace bench
