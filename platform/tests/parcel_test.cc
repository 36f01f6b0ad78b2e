// The parcel buffer: positions, growth, reset and reuse, received buffers,
// appendFrom, marshal and unmarshal, binder references and owned fds.
#include "parcel.h"

#include <android/binder_parcel.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "parcel_test_util.h"

namespace {

using parcel_test::bytesOf;
using parcel_test::concat;
using parcel_test::le32;
using parcel_test::newParcel;
using parcel_test::objectsOf;
using parcel_test::parcelOf;

// F_GETFD only queries the descriptor and fails once its number is closed, so the probe changes
// nothing. A closed number can be given out again by the next open, dup or pipe, so tests probe
// before they open anything else.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// The descriptor inside the fd object at `offset`.
int fdAt(const AParcel* parcel, size_t offset) {
  // The object is copied out rather than reached through a cast pointer, because objects can sit
  // at offsets that are multiples of 4 but not of 8, such as the one at 4 in the append tests.
  binder_fd_object object;
  std::memcpy(&object, parcel->data() + offset, sizeof(object));
  return static_cast<int>(object.fd);
}

// Both ends of a pipe, closed at the end of the scope. Tests pass these ends to a parcel and then
// compare numbers and open state to tell the parcel's duplicates from the originals. The accessors
// only lend the descriptors, so a test must not close them or give them to ownFd.
class Pipe {
 public:
  // EXPECT is used since ASSERT returns from the function, which a constructor does not allow.
  Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }

 private:
  // With -1 in both, a failed pipe2 leaves the destructor nothing real to close.
  int fds_[2] = {-1, -1};
};

// The 8-byte value follows the 4-byte one with no alignment gap, so the position goes 0, 4, 12.
TEST(ParcelPosition, MovesWithEachItemAndRewinds) {
  auto parcel = newParcel();
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), 7), STATUS_OK);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 4);
  ASSERT_EQ(AParcel_writeInt64(parcel.get(), -2), STATUS_OK);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 12);
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), 12);

  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
  int32_t i32 = 0;
  int64_t i64 = 0;
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &i32), STATUS_OK);
  EXPECT_EQ(AParcel_readInt64(parcel.get(), &i64), STATUS_OK);
  EXPECT_EQ(i32, 7);
  EXPECT_EQ(i64, -2);
  // A read with nothing left fails and leaves the position at 12, so a caller can tell where the
  // data ran out.
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &i32), STATUS_NOT_ENOUGH_DATA);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 12);
}

TEST(ParcelPosition, NegativeIsRefusedAndPastTheEndFailsTheNextRead) {
  auto parcel = newParcel();
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), 1), STATUS_OK);
  EXPECT_EQ(AParcel_setDataPosition(parcel.get(), -1), STATUS_BAD_VALUE);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 4);

  // Setting a position beyond the size succeeds and does not grow the parcel: 1000 is kept while
  // the size stays 4. Only the read that follows reports the missing data.
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 1000), STATUS_OK);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 1000);
  int32_t value = 0;
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &value), STATUS_NOT_ENOUGH_DATA);
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), 4);
}

TEST(ParcelPosition, WritePastTheEndZeroFillsTheGap) {
  auto parcel = newParcel();
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), -1), STATUS_OK);
  // With 4 bytes written, position 12 leaves a gap of 8 bytes. The next write must clear it, which
  // shows as two zeros between -1 and 2; otherwise old heap contents could be sent along.
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 12), STATUS_OK);
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), 2), STATUS_OK);
  EXPECT_EQ(bytesOf(parcel.get()), le32({-1, 0, 0, 2}));
}

TEST(ParcelPosition, WriteInsideOverwritesWithoutGrowing) {
  auto parcel = newParcel();
  for (int32_t v : {1, 2, 3}) ASSERT_EQ(AParcel_writeInt32(parcel.get(), v), STATUS_OK);
  // The write covers bytes 4 to 8 of 12, so the size stays 12 and the 3 behind it survives.
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 4), STATUS_OK);
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), 9), STATUS_OK);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 8);
  EXPECT_EQ(bytesOf(parcel.get()), le32({1, 9, 3}));
}

TEST(ParcelPosition, UnalignedPositionReadsWithoutAlignmentFaults) {
  // Run under UBSan: a misaligned load would be reported.
  auto parcel = parcelOf({0, 1, 0, 0, 0, 0xAB, 0, 0, 0});
  // From offset 1 the bytes are 1, 0, 0, 0 and then 0xAB, 0, 0, 0, which are the two little-endian
  // values expected below.
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 1), STATUS_OK);
  int32_t value = 0;
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &value), STATUS_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &value), STATUS_OK);
  EXPECT_EQ(value, 0xAB);
}

TEST(ParcelGrowth, ManyItemsSurviveEveryReallocation) {
  auto parcel = newParcel();
  constexpr int32_t kCount = 100000;
  for (int32_t i = 0; i < kCount; ++i) {
    // Storing i * 3 rather than a constant makes a block that is lost, repeated or shifted by a
    // reallocation show up as a wrong value at its index.
    ASSERT_EQ(AParcel_writeInt32(parcel.get(), i * 3), STATUS_OK);
  }
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), kCount * 4);
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
  for (int32_t i = 0; i < kCount; ++i) {
    int32_t value = -1;
    ASSERT_EQ(AParcel_readInt32(parcel.get(), &value), STATUS_OK);
    ASSERT_EQ(value, i * 3);
  }
}

TEST(ParcelGrowth, WritePassingTheInt32SizeLimitFailsWithoutAllocating) {
  auto parcel = newParcel();
  // Four more bytes from here would end at INT32_MAX + 2, which an int32_t size cannot express.
  // The string needs 8 bytes (count, one unit, the 16-bit 0) and fails the same way. Neither
  // failure may change the size or the position.
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), INT32_MAX - 2), STATUS_OK);
  EXPECT_EQ(AParcel_writeInt32(parcel.get(), 1), STATUS_NO_MEMORY);
  EXPECT_EQ(AParcel_writeString(parcel.get(), "a", 1), STATUS_NO_MEMORY);
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), 0);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), INT32_MAX - 2);
}

TEST(ParcelGrowth, BufferMovesOnlyLogarithmicallyOften) {
  auto parcel = newParcel();
  const uint8_t* last = nullptr;
  int moves = 0;
  for (int i = 0; i < 1 << 18; ++i) {
    ASSERT_EQ(AParcel_writeInt32(parcel.get(), i), STATUS_OK);
    // Only a changed address counts as a move. The first write counts too, since last starts as
    // null.
    if (parcel.get()->data() != last) {
      ++moves;
      last = parcel.get()->data();
    }
  }
  // A megabyte in 4-byte steps: geometric growth moves the buffer about 13
  // times; growing by a fixed step would move it thousands of times.
  EXPECT_LE(moves, 20);
}

TEST(ParcelReset, EmptiesAndReusesTheBuffer) {
  auto parcel = newParcel();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(AParcel_writeInt32(parcel.get(), i), STATUS_OK);
  // The address is kept so that the refill can be compared with it. The same 4000 bytes fit in the
  // room the parcel already has, so writing them again after the reset must not allocate a new
  // buffer.
  const uint8_t* buffer = parcel.get()->data();
  ASSERT_EQ(AParcel_reset(parcel.get()), STATUS_OK);
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), 0);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
  int32_t value = 0;
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &value), STATUS_NOT_ENOUGH_DATA);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(AParcel_writeInt32(parcel.get(), 5), STATUS_OK);
  EXPECT_EQ(parcel.get()->data(), buffer);
}

TEST(ParcelReset, DropsHeldBindersAndClosesOwnedFds) {
  AIBinder* binder = parcel_test::newHeldBinder();
  ASSERT_NE(binder, nullptr);
  Pipe pipe;
  auto parcel = newParcel();
  // The parcel gets a reference of its own next to the test's, hence the count of 2. Holding a
  // binder writes no bytes, which is why the descriptor below is found at offset 0.
  parcel.get()->holdBinder(binder::internal::Strong<AIBinder>(binder));
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 2);
  ASSERT_EQ(AParcel_writeParcelFileDescriptor(parcel.get(), pipe.reader()), STATUS_OK);
  const int owned = fdAt(parcel.get(), 0);
  // Writing stores a duplicate, so the reset may close the parcel's number while the pipe's own
  // end stays open.
  EXPECT_NE(owned, pipe.reader());
  EXPECT_TRUE(isOpen(owned));

  ASSERT_EQ(AParcel_reset(parcel.get()), STATUS_OK);
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 1);
  EXPECT_FALSE(isOpen(owned));
  EXPECT_TRUE(isOpen(pipe.reader()));
  // The test still has its own reference, now the last one, and must give it up itself.
  AIBinder_decStrong(binder);
}

TEST(ParcelDelete, TakesNullAndDropsWhatItHolds) {
  AParcel_delete(nullptr);
  AIBinder* binder = parcel_test::newHeldBinder();
  const int destroyedBefore = parcel_test::destroyedHeldBinders();
  AParcel* parcel = AParcel_create();
  parcel->holdBinder(binder::internal::Strong<AIBinder>(binder));
  // Once the test's reference is gone, the parcel has the last one. The binder must therefore live
  // until the deletion, and the counter shows it destroyed by exactly that call.
  AIBinder_decStrong(binder);
  EXPECT_EQ(parcel_test::destroyedHeldBinders(), destroyedBefore);
  AParcel_delete(parcel);
  EXPECT_EQ(parcel_test::destroyedHeldBinders(), destroyedBefore + 1);
}

// Names no binders; counts the buffers given back to it.
class ReleaseCounter final : public binder::internal::ObjectRegistry {
 public:
  // The count lives in the fixture and is reached by pointer, so it can still be read after the
  // parcel has let go of its registry.
  explicit ReleaseCounter(int* releases) : mReleases(releases) {}
  binder::internal::Strong<AIBinder> localForObject(binder_uintptr_t, binder_uintptr_t) override {
    return nullptr;
  }
  binder::internal::Strong<AIBinder> proxyForHandle(uint32_t) override { return nullptr; }
  // Nothing is freed here, since the fixture's vectors own the memory. Counting alone shows
  // whether a buffer is given back once, twice or not at all.
  void releaseBuffer(const binder::internal::ReceivedBuffer&,
                     std::vector<binder::internal::Strong<AIBinder>>*) override {
    ++*mReleases;
  }

 private:
  int* mReleases;
};

// A buffer as a driver would hand it over, and a count of its releases.
class ReceivedParcelTest : public testing::Test {
 protected:
  // The parcel gets pointers into the fixture's vectors, so these must not be resized while it
  // uses them. Each call makes a new registry, but all of them add to releases_, so repeated
  // adoptions are summed in one count.
  void adopt(AParcel* parcel) {
    parcel->adoptReceived({received_.data(), received_.size(), objects_.data(), objects_.size(), 0},
                          std::make_shared<ReleaseCounter>(&releases_));
  }

  // The object's bytes are nothing real; only its offset matters here.
  const std::vector<uint8_t> original_ = le32({10, 20, 30, 40, 50, 60, 70, 80, 90});
  // A copy to hand out, while original_ stays as the reference that reveals a write into the
  // received buffer. Members are initialized in the order of declaration, so original_ has to come
  // first.
  std::vector<uint8_t> received_ = original_;
  // The buffer has 36 bytes, and a 24-byte object at 12 fills it to the end. A 4-byte write at 8
  // stops just before the object and an append at 36 starts just after it, so neither takes it off
  // the list.
  std::vector<binder_size_t> objects_ = {12};
  int releases_ = 0;
};

TEST_F(ReceivedParcelTest, IsReadInPlaceAndReleasedOnceOnReset) {
  auto parcel = newParcel();
  adopt(parcel.get());
  // Equal addresses prove that adopting copies nothing.
  EXPECT_EQ(parcel.get()->data(), received_.data());
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), 36);
  int32_t value = 0;
  ASSERT_EQ(AParcel_readInt32(parcel.get(), &value), STATUS_OK);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(releases_, 0);
  ASSERT_EQ(AParcel_reset(parcel.get()), STATUS_OK);
  EXPECT_EQ(releases_, 1);
  // The second reset finds no received buffer any more, so the count must stay at 1.
  ASSERT_EQ(AParcel_reset(parcel.get()), STATUS_OK);
  EXPECT_EQ(releases_, 1);
}

TEST_F(ReceivedParcelTest, IsReleasedOnDeletion) {
  AParcel* parcel = AParcel_create();
  adopt(parcel);
  AParcel_delete(parcel);
  EXPECT_EQ(releases_, 1);
}

// The first write moves the contents to memory of the parcel's own and gives the received buffer
// back within that same call. Data, object list and position must come through the move unchanged
// apart from the write.
TEST_F(ReceivedParcelTest, IsCopiedBeforeTheFirstWriteAndReleasedThen) {
  auto parcel = newParcel();
  adopt(parcel.get());
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 8), STATUS_OK);
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), -3), STATUS_OK);
  EXPECT_EQ(releases_, 1);
  EXPECT_EQ(received_, original_);  // the driver's buffer is never written
  EXPECT_NE(parcel.get()->data(), received_.data());
  EXPECT_EQ(bytesOf(parcel.get()), le32({10, 20, -3, 40, 50, 60, 70, 80, 90}));
  EXPECT_EQ(objectsOf(parcel.get()), objects_);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 12);
  // This write already goes to the parcel's own copy. Neither it nor the deletion may release the
  // buffer a second time.
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), -4), STATUS_OK);
  parcel.set(nullptr);
  EXPECT_EQ(releases_, 1);
}

// A parcel that already owns room, as a reused one does: a write at the received buffer's end
// must still copy it first, never append into the driver's mapping.
TEST_F(ReceivedParcelTest, AppendingToItCopiesItFirstEvenWithOwnedRoom) {
  auto parcel = newParcel();
  // These 8 bytes give the parcel room of its own before it adopts. The adoption replaces them as
  // contents, so the result below starts with 10 and not with 1.
  ASSERT_EQ(AParcel_writeInt64(parcel.get(), 1), STATUS_OK);
  adopt(parcel.get());
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 36), STATUS_OK);
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), -5), STATUS_OK);
  EXPECT_EQ(releases_, 1);
  EXPECT_EQ(received_, original_);
  EXPECT_EQ(bytesOf(parcel.get()), le32({10, 20, 30, 40, 50, 60, 70, 80, 90, -5}));
  // As two 32-bit halves in little-endian order, the 64-bit -6 is -6 followed by -1.
  ASSERT_EQ(AParcel_writeInt64(parcel.get(), -6), STATUS_OK);
  EXPECT_EQ(bytesOf(parcel.get()), le32({10, 20, 30, 40, 50, 60, 70, 80, 90, -5, -6, -1}));
}

TEST_F(ReceivedParcelTest, HoldingAndOwningAreNotWrites) {
  auto parcel = newParcel();
  adopt(parcel.get());
  AIBinder* binder = parcel_test::newHeldBinder();
  parcel.get()->holdBinder(binder::internal::Strong<AIBinder>(binder));
  Pipe pipe;
  // ownFd hands the descriptor over to the parcel, which closes it. A duplicate is passed because
  // the Pipe closes its own ends.
  const int owned = dup(pipe.reader());
  parcel.get()->ownFd(owned);
  EXPECT_EQ(releases_, 0);
  EXPECT_EQ(parcel.get()->data(), received_.data());
  // The deletion has to do three things at once: release the buffer, close the owned descriptor
  // and drop the reference to the binder.
  parcel.set(nullptr);
  EXPECT_EQ(releases_, 1);
  EXPECT_FALSE(isOpen(owned));
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 1);
  AIBinder_decStrong(binder);
}

TEST_F(ReceivedParcelTest, AdoptingAgainReleasesThePreviousBuffer) {
  auto parcel = newParcel();
  adopt(parcel.get());
  // The second adoption lets go of the first buffer, and the deletion of the second one, so two
  // adoptions end in two releases. Using the same memory twice is fine here because a release only
  // counts.
  adopt(parcel.get());
  EXPECT_EQ(releases_, 1);
  parcel.set(nullptr);
  EXPECT_EQ(releases_, 2);
}

TEST(ParcelObjects, ReadObjectOnlyAtAListedOffset) {
  auto parcel = newParcel();
  flat_binder_object object{};
  object.hdr.type = BINDER_TYPE_HANDLE;
  object.handle = 5;
  // The layout is the int at 0 to 4, the unlisted object at 4 to 28 and the listed one at 28 to
  // 52. The two objects have the same bytes, so only the list can tell them apart.
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), 1), STATUS_OK);
  ASSERT_EQ(parcel.get()->writeObject(&object, sizeof(object), /*listed=*/false), STATUS_OK);
  ASSERT_EQ(parcel.get()->writeObject(&object, sizeof(object), /*listed=*/true), STATUS_OK);
  EXPECT_EQ(objectsOf(parcel.get()), std::vector<binder_size_t>{28});

  flat_binder_object read{};
  parcel.get()->setPosition(4);
  // A whole object's bytes are there, but offset 4 is not listed. Plain data that looks like an
  // object must not be read as one, and the refused read leaves the position in place.
  EXPECT_EQ(parcel.get()->readObject(&read, sizeof(read)), STATUS_BAD_TYPE);
  EXPECT_EQ(parcel.get()->dataPosition(), 4u);
  parcel.get()->setPosition(28);
  EXPECT_EQ(parcel.get()->readObject(&read, sizeof(read)), STATUS_OK);
  EXPECT_EQ(read.handle, 5u);
  // A 24-byte object at 40 would end at 64, past the size of 52. Offset 40 is not listed either,
  // so the error shows that the size is checked first.
  parcel.get()->setPosition(40);
  EXPECT_EQ(parcel.get()->readObject(&read, sizeof(read)), STATUS_NOT_ENOUGH_DATA);
}

TEST(ParcelObjects, AreListedInOffsetOrderWhereverWritten) {
  auto parcel = newParcel();
  flat_binder_object object{};
  object.hdr.type = BINDER_TYPE_HANDLE;
  // The objects are written at 48, 0 and 24, and the later two fill the zeroed gap left by the
  // first. Adding each offset at the end of the list would give the wrong order, while the binder
  // driver expects ascending offsets.
  parcel.get()->setPosition(48);
  ASSERT_EQ(parcel.get()->writeObject(&object, sizeof(object), true), STATUS_OK);
  parcel.get()->setPosition(0);
  ASSERT_EQ(parcel.get()->writeObject(&object, sizeof(object), true), STATUS_OK);
  parcel.get()->setPosition(24);
  ASSERT_EQ(parcel.get()->writeObject(&object, sizeof(object), true), STATUS_OK);
  EXPECT_EQ(objectsOf(parcel.get()), (std::vector<binder_size_t>{0, 24, 48}));
}

TEST(ParcelObjects, OverwritingAnObjectUnlistsIt) {
  Pipe pipe;
  auto parcel = newParcel();
  ASSERT_EQ(AParcel_writeParcelFileDescriptor(parcel.get(), pipe.reader()), STATUS_OK);
  ASSERT_EQ(AParcel_writeParcelFileDescriptor(parcel.get(), pipe.reader()), STATUS_OK);
  // The second object covers bytes 24 to 48, so 4 bytes written at 32 damage only its middle. That
  // is enough to unlist it, while the first object at 0 stays listed.
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 32), STATUS_OK);
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), 77), STATUS_OK);  // inside the second object
  EXPECT_EQ(objectsOf(parcel.get()), std::vector<binder_size_t>{0});
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 24), STATUS_OK);
  int fd = -1;
  // Without the unlisting, this would take a descriptor number from bytes that are partly plain
  // data.
  EXPECT_EQ(AParcel_readParcelFileDescriptor(parcel.get(), &fd), STATUS_BAD_TYPE);
}

// Three descriptors for the same pipe end are involved: the test's own, the duplicate stored in
// the parcel and the new one made by the read. Each has its own owner, which closes it.
TEST(ParcelFd, WritesADuplicateAndReadsAFreshOne) {
  Pipe pipe;
  auto parcel = newParcel();
  ASSERT_EQ(AParcel_writeParcelFileDescriptor(parcel.get(), pipe.writer()), STATUS_OK);
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), 24);
  EXPECT_EQ(objectsOf(parcel.get()), std::vector<binder_size_t>{0});
  binder_fd_object object;
  std::memcpy(&object, parcel.get()->data(), sizeof(object));
  EXPECT_EQ(object.hdr.type, static_cast<__u32>(BINDER_TYPE_FD));
  EXPECT_NE(static_cast<int>(object.fd), pipe.writer());

  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
  int fd = -1;
  ASSERT_EQ(AParcel_readParcelFileDescriptor(parcel.get(), &fd), STATUS_OK);
  // The caller owns what a read returns, so it is wrapped at once and gets closed even if a later
  // ASSERT leaves the test. The name hides the read function, hence ::read below.
  ndk::ScopedFileDescriptor read(fd);
  EXPECT_NE(fd, static_cast<int>(object.fd));
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  // Different numbers do not prove a shared pipe, but a byte written to the new descriptor and
  // received at the test's reader does.
  ASSERT_EQ(write(fd, "x", 1), 1);  // the same pipe
  char c = 0;
  ASSERT_EQ(::read(pipe.reader(), &c, 1), 1);
  EXPECT_EQ(c, 'x');
}

TEST(ParcelFd, BadDescriptorsAreRefused) {
  auto parcel = newParcel();
  EXPECT_EQ(AParcel_writeParcelFileDescriptor(parcel.get(), -1), STATUS_BAD_VALUE);
  // This gives a number that was valid a moment ago and is closed now. Unlike -1, it cannot be
  // refused by its sign, only by the failure to duplicate it.
  int closed = dup(0);
  close(closed);
  EXPECT_EQ(AParcel_writeParcelFileDescriptor(parcel.get(), closed), STATUS_BAD_VALUE);
  // A refused descriptor leaves neither bytes nor a list entry behind.
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), 0);
  EXPECT_EQ(parcel.get()->objectCount(), 0u);
}

TEST(ParcelFd, ABinderObjectIsNotAnFd) {
  auto parcel = newParcel();
  flat_binder_object object{};
  object.hdr.type = BINDER_TYPE_HANDLE;
  // The object is listed, so the read gets past the list check and must be refused for the
  // object's type. The position goes back to 0, so the caller could still read it as a binder.
  ASSERT_EQ(parcel.get()->writeObject(&object, sizeof(object), true), STATUS_OK);
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
  int fd = -1;
  EXPECT_EQ(AParcel_readParcelFileDescriptor(parcel.get(), &fd), STATUS_BAD_TYPE);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
}

TEST(ParcelMarshal, RoundTripsPlainData) {
  auto parcel = newParcel();
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), 1), STATUS_OK);
  ASSERT_EQ(AParcel_writeString(parcel.get(), "hi", 2), STATUS_OK);
  const std::vector<uint8_t> bytes = bytesOf(parcel.get());
  std::vector<uint8_t> out(bytes.size());
  ASSERT_EQ(AParcel_marshal(parcel.get(), out.data(), 0, out.size()), STATUS_OK);
  EXPECT_EQ(out, bytes);
  std::vector<uint8_t> tail(4);
  // The int takes bytes 0 to 4 and the string starts with its count, so the 4 bytes at offset 4
  // hold 2, the length of "hi".
  ASSERT_EQ(AParcel_marshal(parcel.get(), tail.data(), 4, 4), STATUS_OK);
  EXPECT_EQ(tail, le32({2}));

  auto copy = newParcel();
  // The 99 is there to be replaced: unmarshal sets the whole contents instead of adding to them,
  // and leaves the position at 0, ready for reading.
  ASSERT_EQ(AParcel_writeInt32(copy.get(), 99), STATUS_OK);
  ASSERT_EQ(AParcel_unmarshal(copy.get(), out.data(), out.size()), STATUS_OK);
  EXPECT_EQ(bytesOf(copy.get()), bytes);
  EXPECT_EQ(AParcel_getDataPosition(copy.get()), 0);
  int32_t value = 0;
  ASSERT_EQ(AParcel_readInt32(copy.get(), &value), STATUS_OK);
  EXPECT_EQ(value, 1);
}

TEST(ParcelMarshal, RefusesObjectsAndBadRanges) {
  Pipe pipe;
  auto parcel = newParcel();
  ASSERT_EQ(AParcel_writeInt32(parcel.get(), 1), STATUS_OK);
  std::vector<uint8_t> out(64);
  EXPECT_EQ(AParcel_marshal(parcel.get(), out.data(), 0, 8), STATUS_BAD_VALUE);
  // The parcel has 4 bytes, so offset 5 is out of range even for a length of 0.
  EXPECT_EQ(AParcel_marshal(parcel.get(), out.data(), 5, 0), STATUS_BAD_VALUE);
  // SIZE_MAX + 2 wraps around to 1, which a check of the plain sum against the size of 4 would
  // accept. The next call does the same with a huge length.
  EXPECT_EQ(AParcel_marshal(parcel.get(), out.data(), SIZE_MAX, 2), STATUS_BAD_VALUE);
  EXPECT_EQ(AParcel_marshal(parcel.get(), out.data(), 2, SIZE_MAX), STATUS_BAD_VALUE);
  ASSERT_EQ(AParcel_writeParcelFileDescriptor(parcel.get(), pipe.reader()), STATUS_OK);
  // The range asked for holds only the int, since the descriptor starts at 4. It is refused all
  // the same: one object anywhere rules out marshalling, as a descriptor number means nothing
  // outside its process.
  EXPECT_EQ(AParcel_marshal(parcel.get(), out.data(), 0, 4), STATUS_INVALID_OPERATION);
}

TEST(ParcelMarshal, UnmarshalKeepsAnOddSizeAndDropsObjects) {
  Pipe pipe;
  auto parcel = newParcel();
  ASSERT_EQ(AParcel_writeParcelFileDescriptor(parcel.get(), pipe.reader()), STATUS_OK);
  const int owned = fdAt(parcel.get(), 0);
  const uint8_t bytes[] = {1, 0, 0, 0, 2, 0};
  ASSERT_EQ(AParcel_unmarshal(parcel.get(), bytes, sizeof(bytes)), STATUS_OK);
  // Replacing the contents also closes the descriptor that belonged to the old ones.
  EXPECT_FALSE(isOpen(owned));
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), 6);
  EXPECT_EQ(parcel.get()->objectCount(), 0u);
  int32_t value = 0;
  ASSERT_EQ(AParcel_readInt32(parcel.get(), &value), STATUS_OK);
  // The size stays 6 without rounding to 8, so after the first int only 2 bytes remain and the
  // second read fails.
  EXPECT_EQ(AParcel_readInt32(parcel.get(), &value), STATUS_NOT_ENOUGH_DATA);
  EXPECT_EQ(AParcel_unmarshal(parcel.get(), nullptr, 4), STATUS_BAD_VALUE);
  // A null pointer is accepted only together with length 0, and the call then empties the parcel.
  EXPECT_EQ(AParcel_unmarshal(parcel.get(), nullptr, 0), STATUS_OK);
  EXPECT_EQ(AParcel_getDataSize(parcel.get()), 0);
}

TEST(ParcelAppend, CopiesTheRangeAtThePosition) {
  auto from = parcelOf(le32({1, 2, 3, 4}));
  auto to = newParcel();
  ASSERT_EQ(AParcel_writeInt32(to.get(), 9), STATUS_OK);
  // The range is a start and a length: 8 bytes from 4 are the values 2 and 3. The target's
  // position moves past them, the source's does not move.
  ASSERT_EQ(AParcel_appendFrom(from.get(), to.get(), 4, 8), STATUS_OK);
  EXPECT_EQ(bytesOf(to.get()), le32({9, 2, 3}));
  EXPECT_EQ(AParcel_getDataPosition(to.get()), 12);
  EXPECT_EQ(AParcel_getDataPosition(from.get()), 0);
}

TEST(ParcelAppend, RefusesBadRanges) {
  auto from = parcelOf(le32({1, 2}));
  auto to = newParcel();
  EXPECT_EQ(AParcel_appendFrom(from.get(), to.get(), -1, 4), STATUS_BAD_VALUE);
  EXPECT_EQ(AParcel_appendFrom(from.get(), to.get(), 0, -4), STATUS_BAD_VALUE);
  // The source has 8 bytes and this range would end at 12. The next one is empty but starts past
  // the end, which is refused too.
  EXPECT_EQ(AParcel_appendFrom(from.get(), to.get(), 4, 8), STATUS_BAD_VALUE);
  EXPECT_EQ(AParcel_appendFrom(from.get(), to.get(), 12, 0), STATUS_BAD_VALUE);
  // The sum of the two does not fit in an int32_t, so the range has to be checked without
  // overflowing.
  EXPECT_EQ(AParcel_appendFrom(from.get(), to.get(), INT32_MAX, INT32_MAX), STATUS_BAD_VALUE);
  EXPECT_EQ(AParcel_appendFrom(from.get(), from.get(), 0, 4), STATUS_BAD_VALUE);
  EXPECT_EQ(AParcel_appendFrom(nullptr, to.get(), 0, 4), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_appendFrom(from.get(), nullptr, 0, 4), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_getDataSize(to.get()), 0);
  // An empty range that starts exactly at the end is valid, unlike the one at 12 above.
  EXPECT_EQ(AParcel_appendFrom(from.get(), to.get(), 8, 0), STATUS_OK);
}

TEST(ParcelAppend, ListsWholeObjectsWithTheirOwnFdsAndReferences) {
  Pipe pipe;
  AIBinder* binder = parcel_test::newHeldBinder();
  auto from = newParcel();
  ASSERT_EQ(AParcel_writeInt32(from.get(), 5), STATUS_OK);
  ASSERT_EQ(AParcel_writeParcelFileDescriptor(from.get(), pipe.reader()), STATUS_OK);  // at 4
  ASSERT_EQ(AParcel_writeStrongBinder(from.get(), binder), STATUS_OK);                 // at 28
  ASSERT_EQ(AParcel_writeParcelFileDescriptor(from.get(), pipe.reader()), STATUS_OK);  // at 56
  ASSERT_EQ(objectsOf(from.get()), (std::vector<binder_size_t>{4, 28, 56}));
  // The source has taken references of its own by now, so the append is measured against this
  // count instead of a fixed number.
  const int32_t refsBefore = AIBinder_debugGetRefCount(binder);

  auto to = newParcel();
  ASSERT_EQ(AParcel_writeInt32(to.get(), 7), STATUS_OK);
  // From the fd at 4 through the binder; the last fd is cut by the range.
  ASSERT_EQ(AParcel_appendFrom(from.get(), to.get(), 4, 60), STATUS_OK);
  // The range runs from 4 to 64, and the last descriptor object covers 56 to 80, so it is not
  // listed. The target's position is 4 as well, so the other two keep their offsets; in general
  // each moves by the target position minus the start of the range.
  EXPECT_EQ(objectsOf(to.get()), (std::vector<binder_size_t>{4, 28}));
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), refsBefore + 1);
  const int copied = fdAt(to.get(), 4);
  EXPECT_NE(copied, fdAt(from.get(), 4));
  EXPECT_TRUE(isOpen(copied));

  // Deleting the source closes its descriptors and drops its references. What was copied must keep
  // working, which shows that the target shares neither with it.
  from.set(nullptr);
  EXPECT_TRUE(isOpen(copied));
  ASSERT_EQ(AParcel_setDataPosition(to.get(), 28), STATUS_OK);
  AIBinder* read = nullptr;
  ASSERT_EQ(AParcel_readStrongBinder(to.get(), &read), STATUS_OK);
  EXPECT_EQ(read, binder);
  // The read gave the caller a reference, which has to go before the final count of 1 can hold.
  AIBinder_decStrong(read);
  to.set(nullptr);
  EXPECT_FALSE(isOpen(copied));
  EXPECT_EQ(AIBinder_debugGetRefCount(binder), 1);
  AIBinder_decStrong(binder);
}

TEST(ParcelAppend, RefusesToMisalignObjects) {
  Pipe pipe;
  auto from = newParcel();
  ASSERT_EQ(AParcel_writeParcelFileDescriptor(from.get(), pipe.reader()), STATUS_OK);
  auto to = newParcel();
  // The object at 0 would land at 2, which is not a multiple of 4. The append is refused before
  // anything is written, so the size stays 0.
  ASSERT_EQ(AParcel_setDataPosition(to.get(), 2), STATUS_OK);
  EXPECT_EQ(AParcel_appendFrom(from.get(), to.get(), 0, 24), STATUS_BAD_VALUE);
  EXPECT_EQ(AParcel_getDataSize(to.get()), 0);
}

TEST(ParcelNullHandles, AreAnsweredWithoutCrashing) {
  int32_t value = 0;
  EXPECT_EQ(AParcel_writeInt32(nullptr, 1), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_readInt32(nullptr, &value), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_writeString(nullptr, "a", 1), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_setDataPosition(nullptr, 0), STATUS_UNEXPECTED_NULL);
  // The two getters have no status to return, so they answer 0 for a null parcel.
  EXPECT_EQ(AParcel_getDataPosition(nullptr), 0);
  EXPECT_EQ(AParcel_getDataSize(nullptr), 0);
  EXPECT_EQ(AParcel_reset(nullptr), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_marshal(nullptr, nullptr, 0, 0), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_unmarshal(nullptr, nullptr, 0), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_writeStatusHeader(nullptr, nullptr), STATUS_UNEXPECTED_NULL);
  auto parcel = parcelOf(le32({1}));
  // Here the parcel is real and the place for the result is null. The call must fail without
  // consuming the value, so the position is still 0 at the end.
  EXPECT_EQ(AParcel_readInt32(parcel.get(), nullptr), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_readString(parcel.get(), nullptr, nullptr), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 0);
}

}  // namespace
