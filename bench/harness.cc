// The main of every benchmark binary: the registry behind bench::pair and three ways to run it.
//
//   BIN [google benchmark flags]          every half as a plain Google Benchmark
//   BIN --smoke                           every half for one iteration; fails if any half fails
//   BIN --rounds=N [--pairs=REGEX] [...]  N interleaved rounds (ours, floor, ours, floor ...),
//                                         then one summary row per pair (summary.h) on stdout
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "summary.h"

namespace bench {

namespace {

struct PairSpec {
  std::string metric;
  Body ours;
  Body floor;
  Setup setup;
};

std::vector<PairSpec>& registry() {
  static std::vector<PairSpec> pairs;
  return pairs;
}

struct Options {
  bool smoke = false;
  int rounds = 0;
  std::string pairs = ".*";
};

// Takes the harness's own flags out of argv, leaving Google Benchmark's.
bool parseOptions(int* argc, char** argv, Options* options) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--smoke") == 0) {
      options->smoke = true;
    } else if (std::strncmp(arg, "--rounds=", 9) == 0) {
      options->rounds = std::atoi(arg + 9);
      if (options->rounds < 1) return false;
    } else if (std::strncmp(arg, "--pairs=", 8) == 0) {
      options->pairs = arg + 8;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return !(options->smoke && options->rounds > 0);
}

void registerHalf(const std::string& name, const Body& body, const Setup& setup, bool smoke) {
  benchmark::internal::Benchmark* half =
      benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) { body(state); });
  if (setup) setup(half);
  if (smoke) half->Iterations(1);
}

// Keeps the runs it is given instead of printing them.
class Collector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) runs_.push_back(run);
    }
  }
  std::vector<Run> take() { return std::move(runs_); }

 private:
  std::vector<Run> runs_;
};

// The half's name, and the suffixes Google Benchmark adds for its settings ("/real_time",
// "/threads:4").
std::string exactly(const std::string& name) {
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  return "^" + std::regex_replace(name, kSpecial, R"(\$&)") + "(/.*)?$";
}

// Runs one half once, as Google Benchmark sizes it: its nanoseconds per iteration and counters.
bool runHalf(const std::string& name, double* ns, std::map<std::string, double>* counters) {
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector, exactly(name));
  std::vector<benchmark::BenchmarkReporter::Run> runs = collector.take();
  if (runs.size() != 1 || runs[0].error_occurred) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(),
                 runs.size() != 1 ? "expected exactly one run" : runs[0].error_message.c_str());
    return false;
  }
  const benchmark::BenchmarkReporter::Run& run = runs[0];
  *ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
  for (const auto& counter : run.counters) (*counters)[counter.first] = counter.second.value;
  return true;
}

int runRounds(const std::vector<const PairSpec*>& pairs, int rounds) {
  std::vector<std::vector<Round>> results(pairs.size());
  for (int round = 1; round <= rounds; ++round) {
    std::fprintf(stderr, "round %d/%d\n", round, rounds);
    for (size_t i = 0; i < pairs.size(); ++i) {
      Round result;
      if (!runHalf(pairs[i]->metric + "/ours", &result.oursNs, &result.oursCounters) ||
          !runHalf(pairs[i]->metric + "/floor", &result.floorNs, &result.floorCounters)) {
        return 1;
      }
      results[i].push_back(result);
    }
  }
  for (size_t i = 0; i < pairs.size(); ++i) {
    for (const std::string& row : rowsOf(pairs[i]->metric, results[i])) {
      std::printf("%s\n", row.c_str());
    }
  }
  return 0;
}

int runSmoke(size_t halves) {
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  std::vector<benchmark::BenchmarkReporter::Run> runs = collector.take();
  int failed = 0;
  for (const auto& run : runs) {
    std::printf("%s %s\n", run.error_occurred ? "FAILED" : "ok", run.benchmark_name().c_str());
    if (run.error_occurred) {
      std::printf("  %s\n", run.error_message.c_str());
      ++failed;
    }
  }
  if (halves == 0 || runs.size() != halves) {
    std::printf("FAILED: %zu of %zu benchmarks ran\n", runs.size(), halves);
    return 1;
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int pair(const std::string& metric, Body ours, Body floor, Setup setup) {
  registry().push_back({metric, std::move(ours), std::move(floor), std::move(setup)});
  return 0;
}

}  // namespace bench

int main(int argc, char** argv) {
  bench::Options options;
  if (!bench::parseOptions(&argc, argv, &options)) {
    std::fprintf(stderr, "usage: %s [--smoke | --rounds=N [--pairs=REGEX]] [benchmark flags]\n",
                 argv[0]);
    return 2;
  }
  const std::regex wanted(options.pairs);
  std::vector<const bench::PairSpec*> pairs;
  for (const bench::PairSpec& spec : bench::registry()) {
    if (!std::regex_search(spec.metric, wanted)) continue;
    pairs.push_back(&spec);
    bench::registerHalf(spec.metric + "/ours", spec.ours, spec.setup, options.smoke);
    bench::registerHalf(spec.metric + "/floor", spec.floor, spec.setup, options.smoke);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  int status = 0;
  if (options.smoke) {
    status = bench::runSmoke(2 * pairs.size());
  } else if (options.rounds > 0) {
    status = bench::runRounds(pairs, options.rounds);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return status;
}
