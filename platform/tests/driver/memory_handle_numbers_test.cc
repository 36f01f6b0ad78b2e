// Handle numbers of the in-memory driver: always the lowest free one from 1, as the kernel gives
// them, however many are held and in whatever order they come back.
#include "driver/memory_handle_numbers.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace binder::internal::memory {
namespace {

// The lowest free number the slow way: the free numbers below the highest ever taken, in order.
class Model {
 public:
  uint32_t take() {
    if (free_.empty()) return next_++;
    const uint32_t number = *free_.begin();
    free_.erase(free_.begin());
    return number;
  }
  void give(uint32_t number) { free_.insert(number); }

 private:
  std::set<uint32_t> free_;
  uint32_t next_ = 1;
};

// Past 64, 64^2 and 64^3 numbers the bitmap grows a level each time.
TEST(MemoryHandleNumbersTest, CountsUpThenRefillsGapsLowestFirst) {
  for (const uint32_t count : {1u, 63u, 64u, 65u, 4096u, 4097u, 270000u}) {
    SCOPED_TRACE(count);
    HandleNumbers numbers;
    for (uint32_t expected = 1; expected <= count; ++expected) {
      const uint32_t number = numbers.take();
      ASSERT_EQ(number, expected);
    }
    // Give back every seventh and the last, in descending order: they come back ascending.
    std::set<uint32_t> given;
    for (uint32_t number = count; number >= 1; number -= std::min<uint32_t>(number, 7)) {
      numbers.give(number);
      given.insert(number);
      if (number <= 7) break;
    }
    for (const uint32_t number : given) ASSERT_EQ(numbers.take(), number);
    EXPECT_EQ(numbers.take(), count + 1);
  }
}

TEST(MemoryHandleNumbersTest, AgreesWithTheModelUnderRandomUse) {
  std::mt19937 random(20240611);
  HandleNumbers numbers;
  Model model;
  std::vector<uint32_t> held;
  for (int step = 0; step < 200000; ++step) {
    // Mostly growing, with stretches of shrinking so that full words and levels empty again.
    const bool grow = held.empty() || random() % 100 < ((step / 20000) % 2 == 0 ? 70u : 30u);
    if (grow) {
      const uint32_t number = numbers.take();
      ASSERT_EQ(number, model.take()) << "step " << step;
      held.push_back(number);
    } else {
      const size_t index = random() % held.size();
      numbers.give(held[index]);
      model.give(held[index]);
      held[index] = held.back();
      held.pop_back();
    }
  }
}

}  // namespace
}  // namespace binder::internal::memory
