/*
 * Turns the measured rounds of one pair into tab-separated text rows. rowsOf gathers times, ratios
 * and counter names in one pass, reduces each series through spreadOf and formats the results with
 * number. Counters are looked up again by name afterwards, since a round may lack some of them.
 */
#include "summary.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace bench {

namespace {

// Six significant digits, so 1234567 becomes 1.23457e+06; the longest such text fits well within
// the 32 bytes.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6g", value);
  return text;
}

// The median of one counter over the rounds that set it, or "-" when none did.
std::string counterMedian(const std::vector<Round>& rounds, const std::string& name,
                          std::map<std::string, double> Round::*counters) {
  std::vector<double> values;
  for (const Round& round : rounds) {
    auto found = (round.*counters).find(name);
    // A round without the counter is skipped, not counted as 0: values 2, 2 and one missing give a
    // median of 2 over two values.
    if (found != (round.*counters).end()) values.push_back(found->second);
  }
  return values.empty() ? "-" : number(spreadOf(values).median);
}

}  // namespace

// Takes its own copy because it sorts, which leaves the caller's round order intact.
Spread spreadOf(std::vector<double> values) {
  // front(), back() and the middle index need at least one value.
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  // For 8, 2, 6, 4 the sorted order is 2, 4, 6, 8 and middle is 2, so the median is (4 + 6) / 2 =
  // 5.
  const double median =
      values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return {median, values.front(), values.back()};
}

std::vector<std::string> rowsOf(const std::string& metric, const std::vector<Round>& rounds) {
  std::vector<double> ours, floor, ratios;
  // A set, so a counter both halves report gets one row, and rows come out in name order whatever
  // the rounds' order.
  std::set<std::string> counters;
  for (const Round& round : rounds) {
    ours.push_back(round.oursNs);
    floor.push_back(round.floorNs);
    // A floor of 0 yields a ratio of 0 instead of a division by zero, and that 0 still counts in
    // the median and min.
    ratios.push_back(round.floorNs > 0 ? round.oursNs / round.floorNs : 0);
    for (const auto& counter : round.oursCounters) counters.insert(counter.first);
    for (const auto& counter : round.floorCounters) counters.insert(counter.first);
  }
  const Spread ratio = spreadOf(ratios);
  const std::string count = std::to_string(rounds.size());
  std::vector<std::string> rows;
  rows.push_back("benchrow\t" + metric + "\ttime\t" + number(spreadOf(ours).median) + "\t" +
                 number(spreadOf(floor).median) + "\t" + number(ratio.median) + "\t" +
                 number(ratio.min) + "\t" + number(ratio.max) + "\t" + count);
  for (const std::string& name : counters) {
    // The last column is the number of rounds run, even when fewer of them set this counter.
    rows.push_back("benchrow\t" + metric + "." + name + "\tcount\t" +
                   counterMedian(rounds, name, &Round::oursCounters) + "\t" +
                   counterMedian(rounds, name, &Round::floorCounters) + "\t-\t-\t-\t" + count);
  }
  return rows;
}

}  // namespace bench
