#include "thread_state.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "binder_ref.h"
#include "hot_tls.h"
#include "ipc/process.h"
#include "log.h"
#include "parcel.h"
#include "trace.h"

namespace binder::internal {

namespace {

constexpr size_t kReadBufferSize = 256;
// How many frees a thread may hold back (the bytes are bounded for the whole process): a thread
// outside a looper may not talk to the driver again for a long time.
constexpr size_t kMaxHeldFrees = 4;

std::atomic<size_t> gLiveThreadStates{0};

binder_status_t statusFromErrno(int error) {
  switch (error) {
    case 0:
      return STATUS_OK;
    case -ENOMEM:
      return STATUS_NO_MEMORY;
    case -EINVAL:
      return STATUS_BAD_VALUE;
    case -EAGAIN:
      return STATUS_WOULD_BLOCK;
    default:
      // The connection is gone: for the caller the peer is as good as dead.
      return STATUS_DEAD_OBJECT;
  }
}

// Kernel transaction flags we pass on; FLAG_PRIVATE_VENDOR stays with us.
uint32_t driverFlags(binder_flags_t flags) {
  return (flags & (TF_ONE_WAY | TF_CLEAR_BUF)) | TF_ACCEPT_FDS;
}

ReceivedBuffer bufferOf(const binder_transaction_data& tr) {
  return {reinterpret_cast<const uint8_t*>(tr.data.ptr.buffer), tr.data_size,
          reinterpret_cast<const binder_size_t*>(tr.data.ptr.offsets),
          tr.offsets_size / sizeof(binder_size_t), tr.flags};
}

// Gives a delivered buffer back, with the descriptors that came in it,
// without a parcel ever reading it.
void giveBack(const binder_transaction_data& tr, Process& process) {
  process.releaseBuffer(bufferOf(tr), nullptr);
}

// Hands a delivered buffer to a parcel; it goes back to the process, and so
// to the driver, when the parcel lets go of it.
void adoptDelivered(AParcel* parcel, const binder_transaction_data& tr, Process& process) {
  parcel->adoptReceived(bufferOf(tr), process.shared_from_this());
  if (tr.offsets_size != 0) process.takeHandles(parcel);
}

struct ParcelDeleter {
  void operator()(AParcel* parcel) const { AParcel_delete(parcel); }
};
using OwnedParcel = std::unique_ptr<AParcel, ParcelDeleter>;

}  // namespace

CallingIdentity& callingIdentity() {
  BINDER_HOT_TLS thread_local CallingIdentity identity;
  return identity;
}

ThreadState::ThreadState(Process& process)
    : mProcess(process), mOwner(process.weak_from_this()), mIn(kReadBufferSize) {
  mOut.resize(256);
  gLiveThreadStates.fetch_add(1, std::memory_order_relaxed);
}

ThreadState::~ThreadState() {
  gLiveThreadStates.fetch_sub(1, std::memory_order_relaxed);
  if (mOutSize == 0) return;
  std::shared_ptr<Process> owner = mOwner.lock();
  if (owner == nullptr) return;
  // What is held goes now or never: the thread is leaving.
  if (binder_status_t status = owner->isShutDown() ? STATUS_OK : talk(false); status != STATUS_OK) {
    logLine(LogLevel::kWarn, "commands a leaving thread held were not sent: %d", status);
  }
  releaseHeld();
}

size_t ThreadState::liveCountForTesting() {
  return gLiveThreadStates.load(std::memory_order_relaxed);
}

// Every command of every call passes here: plain copies into room that only grows.
void ThreadState::queueCommand(uint32_t command, const void* payload, size_t size) {
  const size_t at = mOutSize;
  const size_t end = at + sizeof(command) + size;
  if (end > mOut.size()) mOut.resize(std::max(end, 2 * mOut.size()));
  std::memcpy(mOut.data() + at, &command, sizeof(command));
  if (size > 0) std::memcpy(mOut.data() + at + sizeof(command), payload, size);
  mOutSize = end;
}

void ThreadState::freeBuffer(const ReceivedBuffer& buffer) {
  const auto data = reinterpret_cast<binder_uintptr_t>(buffer.data);
  queueCommand(BC_FREE_BUFFER, &data, sizeof(data));
  if (mWriteFollows) return;
  const size_t bytes = buffer.size + buffer.objectCount * sizeof(binder_size_t);
  // A sender that asked for its data to be cleared wants it gone now, not at our next call.
  const bool clear = (buffer.flags & TF_CLEAR_BUF) != 0;
  // A free may wait for this thread's next command; a release may not.
  if (!clear && !mReleasesQueued && mHeldFrees < kMaxHeldFrees &&
      mProcess.heldBuffers().tryHold(bytes)) {
    ++mHeldFrees;
    mHeldBytes += bytes;
    return;
  }
  if (binder_status_t status = talk(false); status != STATUS_OK) {
    logLine(LogLevel::kWarn, "BC_FREE_BUFFER: %d", status);
  }
}

void ThreadState::releaseHeld() {
  mProcess.heldBuffers().release(mHeldBytes);
  mHeldFrees = 0;
  mHeldBytes = 0;
}

binder_status_t ThreadState::sendCommand(uint32_t command, const void* payload, size_t size) {
  queueCommand(command, payload, size);
  return talk(false);
}

binder_status_t ThreadState::sendRelease(uint32_t handle) {
  queueCommand(BC_RELEASE, &handle, sizeof(handle));
  if (mServing == 0 && !mWriteFollows && !mDroppingTogether) return talk(false);
  mReleasesQueued = true;
  return STATUS_OK;
}

void ThreadState::dropTogether(std::vector<Strong<AIBinder>>* binders) {
  const bool nested = mDroppingTogether;
  mDroppingTogether = true;
  binders->clear();
  mDroppingTogether = nested;
}

binder_status_t ThreadState::talk(bool doRead) {
  bool needRead = doRead && mInPos >= mInSize;
  if (mOutSize == 0 && !needRead) return STATUS_OK;
  binder_write_read bwr{};
  bwr.write_size = mOutSize;
  bwr.write_buffer = reinterpret_cast<binder_uintptr_t>(mOut.data());
  if (needRead) {
    bwr.read_size = mIn.size();
    bwr.read_buffer = reinterpret_cast<binder_uintptr_t>(mIn.data());
  }
  int result;
  do {
    result = mProcess.driver().writeRead(&bwr);
  } while (result == -EINTR && !mProcess.isShutDown() &&
           (bwr.write_consumed < bwr.write_size || needRead));
  mOutSize -= bwr.write_consumed;
  if (mOutSize == 0) {
    mReleasesQueued = false;
    releaseHeld();
  } else if (bwr.write_consumed > 0) {
    std::memmove(mOut.data(), mOut.data() + bwr.write_consumed, mOutSize);
  }
  if (needRead) {
    mInPos = 0;
    mInSize = bwr.read_consumed;
  }
  if (result != 0 && bwr.read_consumed == 0) return statusFromErrno(result);
  return STATUS_OK;
}

bool ThreadState::readReturn(void* out, size_t size) {
  if (mInSize - mInPos < size) return false;
  std::memcpy(out, mIn.data() + mInPos, size);
  mInPos += size;
  return true;
}

binder_status_t ThreadState::transact(uint32_t handle, transaction_code_t code, const AParcel& data,
                                      AParcel* reply, binder_flags_t flags) {
  binder_transaction_data tr{};
  tr.target.handle = handle;
  tr.code = code;
  tr.flags = driverFlags(flags);
  tr.data_size = data.dataSize();
  tr.offsets_size = data.objectCount() * sizeof(binder_size_t);
  tr.data.ptr.buffer = reinterpret_cast<binder_uintptr_t>(data.data());
  tr.data.ptr.offsets = reinterpret_cast<binder_uintptr_t>(data.objects());
  queueCommand(BC_TRANSACTION, &tr, sizeof(tr));
  bool oneway = (flags & FLAG_ONEWAY) != 0;
  return waitForResponse(oneway ? nullptr : reply, !oneway);
}

binder_status_t ThreadState::waitForResponse(AParcel* reply, bool expectReply) {
  while (true) {
    binder_status_t status = talk(true);
    if (status != STATUS_OK) return status;
    while (mInPos < mInSize) {
      uint32_t command = 0;
      if (!readReturn(&command, sizeof(command))) return STATUS_FAILED_TRANSACTION;
      switch (command) {
        case BR_TRANSACTION_COMPLETE:
          if (!expectReply) return STATUS_OK;
          break;
        case BR_DEAD_REPLY:
          return STATUS_DEAD_OBJECT;
        case BR_FAILED_REPLY:
          return STATUS_FAILED_TRANSACTION;
        case BR_FROZEN_REPLY:
          return STATUS_DEAD_OBJECT;
        case BR_ONEWAY_SPAM_SUSPECT:
          break;
        case BR_REPLY: {
          binder_transaction_data tr{};
          if (!readReturn(&tr, sizeof(tr))) return STATUS_FAILED_TRANSACTION;
          const auto* buffer = reinterpret_cast<const uint8_t*>(tr.data.ptr.buffer);
          if ((tr.flags & TF_STATUS_CODE) != 0 || reply == nullptr) {
            int32_t code = STATUS_FAILED_TRANSACTION;
            if ((tr.flags & TF_STATUS_CODE) != 0 && tr.data_size >= sizeof(code)) {
              std::memcpy(&code, buffer, sizeof(code));
            }
            giveBack(tr, mProcess);
            return (tr.flags & TF_STATUS_CODE) != 0 ? code : STATUS_OK;
          }
          adoptDelivered(reply, tr, mProcess);
          return STATUS_OK;
        }
        default:
          status = executeCommand(command);
          if (status != STATUS_OK) return status;
      }
    }
  }
}

binder_status_t ThreadState::executeCommand(uint32_t command) {
  switch (command) {
    case BR_NOOP:
    case BR_OK:
    case BR_FINISHED:
      return STATUS_OK;
    case BR_ERROR: {
      int32_t error = 0;
      if (!readReturn(&error, sizeof(error))) return STATUS_FAILED_TRANSACTION;
      return statusFromErrno(error);
    }
    case BR_SPAWN_LOOPER:
      mProcess.spawnPooledThread(false);
      return STATUS_OK;
    case BR_TRANSACTION_SEC_CTX: {
      binder_transaction_data_secctx secctx{};
      if (!readReturn(&secctx, sizeof(secctx))) return STATUS_FAILED_TRANSACTION;
      handleTransaction(secctx.transaction_data);
      return STATUS_OK;
    }
    case BR_TRANSACTION: {
      binder_transaction_data tr{};
      if (!readReturn(&tr, sizeof(tr))) return STATUS_FAILED_TRANSACTION;
      handleTransaction(tr);
      return STATUS_OK;
    }
    case BR_INCREFS:
    case BR_ACQUIRE:
    case BR_RELEASE:
    case BR_DECREFS: {
      binder_ptr_cookie node{};
      if (!readReturn(&node, sizeof(node))) return STATUS_FAILED_TRANSACTION;
      auto* binder = reinterpret_cast<AIBinder*>(node.cookie);
      NodeTable& nodes = mProcess.nodes();
      if (command == BR_INCREFS) {
        nodes.incWeak(binder);
        queueCommand(BC_INCREFS_DONE, &node, sizeof(node));
      } else if (command == BR_ACQUIRE) {
        // Answered all the same: the driver waits for the answer, not for
        // the reference.
        if (!nodes.incStrong(binder) && !mProcess.isShutDown()) {
          logLine(LogLevel::kWarn, "BR_ACQUIRE for a binder that is not held or is going");
        }
        queueCommand(BC_ACQUIRE_DONE, &node, sizeof(node));
      } else if (command == BR_RELEASE) {
        nodes.decStrong(binder);
      } else {
        nodes.decWeak(binder);
      }
      return STATUS_OK;
    }
    case BR_DEAD_BINDER: {
      binder_uintptr_t cookie = 0;
      if (!readReturn(&cookie, sizeof(cookie))) return STATUS_FAILED_TRANSACTION;
      mProcess.onDeadBinder(cookie);
      queueCommand(BC_DEAD_BINDER_DONE, &cookie, sizeof(cookie));
      return STATUS_OK;
    }
    case BR_CLEAR_DEATH_NOTIFICATION_DONE: {
      binder_uintptr_t cookie = 0;
      if (!readReturn(&cookie, sizeof(cookie))) return STATUS_FAILED_TRANSACTION;
      mProcess.onDeathNotificationCleared(cookie);
      return STATUS_OK;
    }
    default:
      // A return we do not know leaves the rest of the buffer unreadable.
      mInPos = mInSize;
      return STATUS_FAILED_TRANSACTION;
  }
}

void ThreadState::handleTransaction(const binder_transaction_data& tr) {
  // A bare status is the form of a reply; as a request it names nothing to
  // serve.
  if ((tr.flags & TF_STATUS_CODE) != 0) {
    logLine(LogLevel::kWarn, "refused a request from pid %d that carries TF_STATUS_CODE",
            static_cast<int>(tr.sender_pid));
    giveBack(tr, mProcess);
    if ((tr.flags & TF_ONE_WAY) == 0) sendStatusReply(STATUS_BAD_VALUE);
    return;
  }
  AParcel request;
  adoptDelivered(&request, tr, mProcess);

  CallingIdentity& identity = callingIdentity();
  const CallingIdentity saved = identity;
  identity = {true, tr.sender_pid, tr.sender_euid};

  Strong<AIBinder> target = tr.target.ptr == 0 ? mProcess.contextObject()
                                               : mProcess.localForObject(tr.target.ptr, tr.cookie);
  // Replies come from the thread's pool of parcels, buffers and all.
  OwnedParcel reply(AParcel_create());
  // Only a trace wants the time: where the clock is no cheap read (no usable TSC, as in a VM) it
  // costs a system call.
  const bool traced = traceEnabled();
  const auto start =
      traced ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
  binder_status_t status = STATUS_DEAD_OBJECT;
  if (reply == nullptr) {
    status = STATUS_NO_MEMORY;
  } else if (target) {
    ++mServing;
    status = target->transact(tr.code, &request, reply.get(), tr.flags);
    --mServing;
  }
  if (traced) {
    TraceRecord record{};
    record.direction = TraceDirection::kIn;
    record.clazz = target ? target->getClass() : nullptr;
    record.code = tr.code;
    record.flags = tr.flags;
    record.requestSize = tr.data_size;
    record.requestObjects = tr.offsets_size / sizeof(binder_size_t);
    record.replySize = reply != nullptr ? reply->dataSize() : 0;
    record.replyObjects = reply != nullptr ? reply->objectCount() : 0;
    record.status = status;
    record.peerPid = tr.sender_pid;
    record.start = start;
    record.elapsed = std::chrono::steady_clock::now() - start;
    traceTransaction(record);
  }
  // The buffer goes back in the same write as the reply, or for a one-way
  // call with the read that follows: the next one-way call to this node
  // waits for it.
  mWriteFollows = true;
  request.reset();
  mWriteFollows = false;
  if ((tr.flags & TF_ONE_WAY) == 0) {
    if (status == STATUS_OK) {
      sendReply(*reply);
    } else {
      sendStatusReply(status);
    }
  }
  identity = saved;
}

void ThreadState::sendReply(const AParcel& reply) {
  binder_transaction_data tr{};
  tr.data_size = reply.dataSize();
  tr.offsets_size = reply.objectCount() * sizeof(binder_size_t);
  tr.data.ptr.buffer = reinterpret_cast<binder_uintptr_t>(reply.data());
  tr.data.ptr.offsets = reinterpret_cast<binder_uintptr_t>(reply.objects());
  finishReply(tr);
}

void ThreadState::sendStatusReply(binder_status_t status) {
  binder_transaction_data tr{};
  tr.flags = TF_STATUS_CODE;
  tr.data_size = sizeof(status);
  tr.data.ptr.buffer = reinterpret_cast<binder_uintptr_t>(&status);
  finishReply(tr);
}

// The caller may have gone (its reply then fails in the driver); nothing is
// owed to anyone else, so a failure is only worth a line.
void ThreadState::finishReply(const binder_transaction_data& tr) {
  queueCommand(BC_REPLY, &tr, sizeof(tr));
  if (binder_status_t status = waitForResponse(nullptr, false); status != STATUS_OK) {
    logLine(LogLevel::kInfo, "a reply was not delivered: %d", status);
  }
}

void ThreadState::joinLoop(bool isMain) {
  queueCommand(isMain ? BC_ENTER_LOOPER : BC_REGISTER_LOOPER, nullptr, 0);
  while (!mProcess.isShutDown()) {
    binder_status_t status = talk(true);
    if (status == STATUS_DEAD_OBJECT) break;
    while (mInPos < mInSize) {
      uint32_t command = 0;
      if (!readReturn(&command, sizeof(command))) break;
      // A command that fails ends only itself; the loop serves the next.
      (void)executeCommand(command);
    }
  }
  if (!mProcess.isShutDown()) {
    // Leaving anyway: the driver learns of it again when the thread exits.
    (void)sendCommand(BC_EXIT_LOOPER, nullptr, 0);
  }
}

}  // namespace binder::internal
