// One thread's conversation with a binder process's driver: the commands it
// has yet to send, the returns it has yet to handle, and the transactions it
// is serving. Used only by its own thread; owned by its process (see
// Process::threadState), so it never outlives it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "binder.h"
#include "driver/driver.h"
#include "object_registry.h"

namespace binder::internal {

class Process;

// Who sent the transaction the calling thread is serving.
struct CallingIdentity {
  bool inTransaction = false;
  pid_t pid = 0;
  uid_t uid = 0;
};
CallingIdentity& callingIdentity();

class ThreadState {
 public:
  explicit ThreadState(Process& process);
  // Sends what is still queued (freed buffers above all) unless the process
  // has gone or shut down: a thread takes none of its frees with it.
  ~ThreadState();
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  // How many thread states exist in this OS process, of every Process
  // (those of processes that other tests left shutting down included).
  static size_t liveCountForTesting();

  [[nodiscard]] binder_status_t transact(uint32_t handle, transaction_code_t code,
                                         const AParcel& data, AParcel* reply, binder_flags_t flags);
  // Sends `command` and its payload now (references, death requests, freed
  // buffers), together with anything queued before it.
  [[nodiscard]] binder_status_t sendCommand(uint32_t command, const void* payload, size_t size);
  // Gives up this process's strong reference to `handle` (BC_RELEASE): while the thread serves a
  // call or lets go of its request, with the reply or the read that follows, else at once. Only a
  // release may wait: an acquire always goes at once, so that no release overtakes it.
  [[nodiscard]] binder_status_t sendRelease(uint32_t handle);
  // Lets go of `binders` with their releases queued, for the free of the buffer whose parcel held
  // them to take along (freeBuffer then sends them with it at once).
  void dropTogether(std::vector<Strong<AIBinder>>* binders);
  void queueCommand(uint32_t command, const void* payload, size_t size);
  // Sends what is queued now.
  [[nodiscard]] binder_status_t flush() { return talk(false); }
  // Gives a delivered buffer back with the next command this thread sends
  // anyway (a call, a reply, a read), saving an ioctl of its own. A free that
  // would leave this thread holding more than a few buffers, or its process's
  // threads more bytes than HeldBuffers allows, or one whose sender asked for
  // it to be cleared, goes at once.
  void freeBuffer(const ReceivedBuffer& buffer);

  // Serves transactions until the process shuts down.
  void joinLoop(bool isMain);

 private:
  [[nodiscard]] binder_status_t talk(bool doRead);
  [[nodiscard]] binder_status_t waitForResponse(AParcel* reply, bool expectReply);
  [[nodiscard]] binder_status_t executeCommand(uint32_t command);
  void handleTransaction(const binder_transaction_data& tr);
  void sendReply(const AParcel& reply);
  void sendStatusReply(binder_status_t status);
  void finishReply(const binder_transaction_data& tr);
  [[nodiscard]] bool readReturn(void* out, size_t size);
  // The frees held in mOut have gone (or go with the thread): their bytes are
  // the process's to hold again.
  void releaseHeld();

  Process& mProcess;
  std::weak_ptr<Process> mOwner;  // tells the exiting thread whether mProcess still lives
  // Commands yet to go: the first mOutSize bytes of mOut, which never shrinks.
  std::vector<uint8_t> mOut;
  size_t mOutSize = 0;
  // Frees queued in mOut: how many, how many bytes, and whether a write is
  // coming right away (a reply or the next read) whatever their number.
  size_t mHeldFrees = 0;
  size_t mHeldBytes = 0;
  bool mWriteFollows = false;
  // How many calls the thread is serving (nested ones each count): a write to the driver follows
  // each, a reply or, for a one-way call, the looper's next read.
  int mServing = 0;
  // Inside dropTogether; and whether a release waits in mOut, which no free may then hold back.
  bool mDroppingTogether = false;
  bool mReleasesQueued = false;
  std::vector<uint8_t> mIn;
  size_t mInPos = 0;
  size_t mInSize = 0;
};

}  // namespace binder::internal
