// The real system-call table: negative errnos instead of -1 and errno, close-on-exec duplicates,
// and a test table that replaces it and gives way again.
#include "driver/sys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace binder::internal {
namespace {

// Checks the calls behind sys() against the real system: failures come back as negative errnos,
// and successes give working descriptors and mappings. The last test swaps the table that sys()
// uses, so it must put the real one back before it ends, or later tests would run on the fake.
TEST(SysCallsTest, FailuresAreNegativeErrnos) {
  EXPECT_EQ(sys().open("/nonexistent/binder", O_RDWR | O_CLOEXEC), -ENOENT);
  EXPECT_EQ(sys().close(-1), -EBADF);
  EXPECT_EQ(sys().ioctl(-1, 0, nullptr), -EBADF);
  void* address = nullptr;
  EXPECT_EQ(sys().mmap(4096, PROT_READ, MAP_PRIVATE, -1, &address), -EBADF);
  EXPECT_EQ(sys().dup(-1), -EBADF);
}

TEST(SysCallsTest, DupIsCloseOnExecAndMmapMaps) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int copy = sys().dup(fds[0]);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(fcntl(copy, F_GETFD), FD_CLOEXEC);
  EXPECT_EQ(sys().close(copy), 0);
  // The write end of an empty pipe is ready at once, so a timeout of 0 still finds one descriptor.
  pollfd ready{fds[1], POLLOUT, 0};
  EXPECT_EQ(sys().poll(&ready, 1, 0), 1);
  close(fds[0]);
  close(fds[1]);

  const int zero = sys().open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  void* address = nullptr;
  ASSERT_EQ(sys().mmap(4096, PROT_READ, MAP_PRIVATE, zero, &address), 0);
  EXPECT_EQ(static_cast<const char*>(address)[100], 0);
  EXPECT_EQ(sys().munmap(address, 4096), 0);
  EXPECT_EQ(sys().close(zero), 0);
}

int refuseOpen(const char*, int) { return -EACCES; }

TEST(SysCallsTest, TestTableReplacesTheRealOneUntilReset) {
  // Starts from the real table, so only open differs.
  SysCalls fake = realSysCalls();
  fake.open = refuseOpen;
  setSysCallsForTesting(&fake);
  EXPECT_EQ(sys().open("/dev/null", O_RDONLY), -EACCES);
  // The table in use is a local, so it must be given up before this test returns.
  setSysCallsForTesting(nullptr);
  const int fd = sys().open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  sys().close(fd);
}

}  // namespace
}  // namespace binder::internal
