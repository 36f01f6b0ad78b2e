// The rule that keeps a wrapped element count out of every parcel the library writes.
#include "runtime/wire_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using aidl::vendor::mesk::hardware::wifi::supplicant::internal::toWireCount;

TEST(WireCountTest, CountsUpToInt32MaxPassAndLongerOnesAreRefused) {
  struct Case {
    size_t size;
    binder_status_t status;
  };
  const Case cases[] = {
      {0, STATUS_OK},
      {static_cast<size_t>(INT32_MAX), STATUS_OK},
      {static_cast<size_t>(INT32_MAX) + 1, STATUS_BAD_VALUE},
      {static_cast<size_t>(UINT32_MAX) + 1, STATUS_BAD_VALUE},  // would wrap to 0
      {std::numeric_limits<size_t>::max(), STATUS_BAD_VALUE},
  };
  for (const Case& c : cases) {
    int32_t count = -5;
    EXPECT_EQ(toWireCount(c.size, &count), c.status) << c.size;
    EXPECT_EQ(count, c.status == STATUS_OK ? static_cast<int32_t>(c.size) : -5) << c.size;
  }
}

}  // namespace
