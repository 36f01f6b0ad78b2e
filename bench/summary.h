// What the interleaved rounds of one pair come to: medians of each half, and the ratio
// ours / floor taken round by round (each round ran ours and then its floor, back to back), as
// median, min and max. Plain values; no state.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace bench {

// One round of a pair: nanoseconds per iteration of each half and the user counters each set.
struct Round {
  double oursNs = 0;
  double floorNs = 0;
  std::map<std::string, double> oursCounters;
  std::map<std::string, double> floorCounters;
};

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};

// The median (the mean of the middle two for an even count), min and max; all 0 when empty.
Spread spreadOf(std::vector<double> values);

// The lines scripts/bench.sh reads, tab-separated, each starting with "benchrow":
//   benchrow  metric  time   ours_ns  floor_ns  ratio_median  ratio_min  ratio_max  rounds
//   benchrow  metric.counter  count  ours  floor  -  -  -  rounds
// One time line for the pair, then one count line per counter either half set (its medians;
// "-" for a half that did not set it).
std::vector<std::string> rowsOf(const std::string& metric, const std::vector<Round>& rounds);

}  // namespace bench
