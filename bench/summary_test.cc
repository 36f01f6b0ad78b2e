#include "summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bench {
namespace {

TEST(SpreadTest, MedianMinAndMax) {
  struct Case {
    std::vector<double> values;
    double median, min, max;
  };
  const Case cases[] = {
      {{}, 0, 0, 0},
      {{5}, 5, 5, 5},
      {{9, 1, 4}, 4, 1, 9},
      {{8, 2, 6, 4}, 5, 2, 8},  // even count: the mean of the middle two
  };
  for (const Case& c : cases) {
    const Spread spread = spreadOf(c.values);
    EXPECT_EQ(spread.median, c.median);
    EXPECT_EQ(spread.min, c.min);
    EXPECT_EQ(spread.max, c.max);
  }
}

// Ratios are taken round by round, so a slow round of both halves does not skew them: the
// ratios here are 2, 3 and 4 while neither half's median divided by the other's is 3.
TEST(RowsTest, RatiosComeFromEachRoundAndCountersFromEitherHalf) {
  std::vector<Round> rounds(3);
  rounds[0] = {20, 10, {{"allocs", 0}}, {{"allocs", 2}}};
  rounds[1] = {300, 100, {{"allocs", 0}}, {{"allocs", 2}}};
  rounds[2] = {40, 10, {{"allocs", 1}}, {}};
  const std::vector<std::string> rows = rowsOf("area.what", rounds);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "benchrow\tarea.what\ttime\t40\t10\t3\t2\t4\t3");
  EXPECT_EQ(rows[1], "benchrow\tarea.what.allocs\tcount\t0\t2\t-\t-\t-\t3");
}

TEST(RowsTest, ACounterOnlyOneHalfSetsShowsADashForTheOther) {
  const std::vector<Round> rounds = {{4, 2, {{"bytes", 7}}, {}}};
  const std::vector<std::string> rows = rowsOf("m", rounds);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], "benchrow\tm.bytes\tcount\t7\t-\t-\t-\t-\t1");
}

}  // namespace
}  // namespace bench
