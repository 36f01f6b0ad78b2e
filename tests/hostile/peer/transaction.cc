#include "transaction.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <list>

namespace hostile {

namespace {

constexpr size_t kReadSize = 2048;

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void copyBuffer(const binder_transaction_data& tr, std::vector<uint8_t>* data,
                std::vector<binder_size_t>* offsets) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(tr.data.ptr.buffer);
  data->assign(bytes, bytes + tr.data_size);
  const auto* listed = reinterpret_cast<const binder_size_t*>(tr.data.ptr.offsets);
  offsets->assign(listed, listed + tr.offsets_size / sizeof(binder_size_t));
}

// The driver installed a descriptor in this process for every fd object it delivered.
void closeDeliveredFds(const std::vector<uint8_t>& data,
                       const std::vector<binder_size_t>& offsets) {
  for (binder_size_t offset : offsets) {
    if (offset + sizeof(binder_fd_object) > data.size()) continue;
    binder_fd_object object;
    std::memcpy(&object, data.data() + offset, sizeof(object));
    if (object.hdr.type == BINDER_TYPE_FD) ::close(static_cast<int>(object.fd));
  }
}

// One call's view of the returns: which acknowledgements are its own and which belong to the
// replies it sent to transactions that called back into it.
class CallLoop {
 public:
  CallLoop(RawBinder& binder, const CallOptions& options, bool oneWay)
      : mBinder(binder), mOptions(options), mOneWay(oneWay) {}

  Response run(Commands* out) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(mOptions.timeoutMs);
    std::vector<uint8_t> in;
    while (!mDone) {
      int result = mBinder.writeRead(out, &in, 0);
      if (result != 0) return driverError(result);
      if (!mBinder.waitReadable(remainingMs(deadline))) {
        mResponse.came = Came::kTimeout;
        return mResponse;
      }
      result = mBinder.writeRead(out, &in, kReadSize);
      if (result != 0) return driverError(result);
      Returns returns(in);
      uint32_t command = 0;
      const uint8_t* payload = nullptr;
      while (returns.next(&command, &payload)) handle(command, payload, out);
    }
    // Acknowledgements and buffer releases queued on the way out.
    mBinder.writeAll(out);
    return mResponse;
  }

 private:
  Response driverError(int error) {
    mResponse.came = Came::kDriverError;
    mResponse.status = error;
    return mResponse;
  }

  void finish(Came came) {
    if (mDone) return;
    mResponse.came = came;
    mDone = true;
  }

  void handle(uint32_t command, const uint8_t* payload, Commands* out) {
    switch (command) {
      case BR_NOOP:
      case BR_OK:
      case BR_SPAWN_LOOPER:
      case BR_RELEASE:
      case BR_DECREFS:
      case BR_CLEAR_DEATH_NOTIFICATION_DONE:
        return;
      case BR_TRANSACTION_COMPLETE:
      case BR_ONEWAY_SPAM_SUSPECT:
        if (!mOwnComplete) {
          mOwnComplete = true;
          if (command == BR_ONEWAY_SPAM_SUSPECT) mResponse.detail = "spam suspected";
          if (mOneWay) finish(Came::kDelivered);
        } else if (mPendingAnswers > 0) {
          --mPendingAnswers;
        }
        return;
      case BR_FAILED_REPLY:
        if (mOwnComplete && mPendingAnswers > 0) {
          --mPendingAnswers;
          mResponse.detail = "an answer to a call back was refused";
          return;
        }
        return finish(Came::kFailedReply);
      case BR_DEAD_REPLY:
      case BR_FROZEN_REPLY:
        return finish(Came::kDeadReply);
      case BR_ERROR: {
        int32_t error = 0;
        std::memcpy(&error, payload, sizeof(error));
        mResponse.status = error;
        return finish(Came::kDriverError);
      }
      case BR_REPLY: {
        binder_transaction_data tr;
        std::memcpy(&tr, payload, sizeof(tr));
        return onReply(tr, out);
      }
      case BR_TRANSACTION:
      case BR_TRANSACTION_SEC_CTX: {
        binder_transaction_data tr;
        std::memcpy(&tr, payload, sizeof(tr));
        return serve(tr, out);
      }
      case BR_INCREFS:
      case BR_ACQUIRE: {
        binder_ptr_cookie node;
        std::memcpy(&node, payload, sizeof(node));
        out->add(command == BR_INCREFS ? BC_INCREFS_DONE : BC_ACQUIRE_DONE, node);
        return;
      }
      case BR_DEAD_BINDER: {
        binder_uintptr_t cookie;
        std::memcpy(&cookie, payload, sizeof(cookie));
        out->add(BC_DEAD_BINDER_DONE, cookie);
        return;
      }
      default:
        mResponse.detail = "unexpected " + returnName(command);
        return finish(Came::kProtocol);
    }
  }

  void onReply(const binder_transaction_data& tr, Commands* out) {
    copyBuffer(tr, &mResponse.data, &mResponse.offsets);
    if ((tr.flags & TF_STATUS_CODE) != 0) {
      if (mResponse.data.size() >= sizeof(int32_t)) {
        std::memcpy(&mResponse.status, mResponse.data.data(), sizeof(int32_t));
      } else {
        mResponse.detail = "a status reply of " + std::to_string(tr.data_size) + " bytes";
      }
      out->add(BC_FREE_BUFFER, tr.data.ptr.buffer);
      return finish(Came::kStatus);
    }
    if (mOptions.keepBuffer) {
      mResponse.buffer = tr.data.ptr.buffer;
    } else {
      closeDeliveredFds(mResponse.data, mResponse.offsets);
      out->add(BC_FREE_BUFFER, tr.data.ptr.buffer);
    }
    finish(Came::kReply);
  }

  void serve(const binder_transaction_data& tr, Commands* out) {
    Incoming incoming;
    incoming.tr = tr;
    copyBuffer(tr, &incoming.data, &incoming.offsets);
    closeDeliveredFds(incoming.data, incoming.offsets);
    out->add(BC_FREE_BUFFER, tr.data.ptr.buffer);
    if ((tr.flags & TF_ONE_WAY) != 0) return;
    Answer answer =
        mOptions.serve ? mOptions.serve(incoming) : Answer::ofStatus(kUnknownTransaction);
    // The driver copies the answer when the command is written, before this loop goes on.
    const Answer& kept = mAnswers.emplace_back(std::move(answer));
    binder_transaction_data reply{};
    reply.flags = kept.statusCode ? TF_STATUS_CODE : 0;
    reply.data_size = kept.parcel.data().size();
    reply.offsets_size = kept.parcel.offsets().size() * sizeof(binder_size_t);
    reply.data.ptr.buffer = reinterpret_cast<binder_uintptr_t>(kept.parcel.data().data());
    reply.data.ptr.offsets = reinterpret_cast<binder_uintptr_t>(kept.parcel.offsets().data());
    out->add(BC_REPLY, reply);
    ++mPendingAnswers;
  }

  RawBinder& mBinder;
  const CallOptions& mOptions;
  const bool mOneWay;
  bool mOwnComplete = false;
  int mPendingAnswers = 0;
  bool mDone = false;
  std::list<Answer> mAnswers;
  Response mResponse;
};

void addTransaction(Commands* out, const Outgoing& call) {
  if (call.scatterGather) {
    binder_transaction_data_sg sg{};
    sg.transaction_data = call.tr;
    sg.buffers_size = call.buffersSize;
    out->add(BC_TRANSACTION_SG, sg);
  } else {
    out->add(BC_TRANSACTION, call.tr);
  }
}

}  // namespace

Answer Answer::ofStatus(int32_t status, size_t statusBytes) {
  Answer answer;
  answer.statusCode = true;
  std::vector<uint8_t>& bytes = answer.parcel.mutableData();
  bytes.resize(std::max(statusBytes, sizeof(status)), 0);
  std::memcpy(bytes.data(), &status, sizeof(status));
  bytes.resize(statusBytes);
  return answer;
}

Outgoing outgoing(uint32_t handle, uint32_t code, const Parcel& parcel, uint32_t flags) {
  Outgoing call;
  call.tr.target.handle = handle;
  call.tr.code = code;
  call.tr.flags = flags | TF_ACCEPT_FDS;
  call.tr.data_size = parcel.data().size();
  call.tr.offsets_size = parcel.offsets().size() * sizeof(binder_size_t);
  call.tr.data.ptr.buffer = reinterpret_cast<binder_uintptr_t>(parcel.data().data());
  call.tr.data.ptr.offsets = reinterpret_cast<binder_uintptr_t>(parcel.offsets().data());
  return call;
}

Response transact(RawBinder& binder, const Outgoing& call, const CallOptions& options) {
  Commands out;
  addTransaction(&out, call);
  CallLoop loop(binder, options, (call.tr.flags & TF_ONE_WAY) != 0);
  return loop.run(&out);
}

OneWayBatch sendOneWays(RawBinder& binder, const std::vector<Outgoing>& calls, int timeoutMs) {
  Commands out;
  for (const Outgoing& call : calls) addTransaction(&out, call);
  OneWayBatch batch;
  std::vector<uint8_t> in;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The driver stops taking commands after one it refuses; what it did not take was not sent.
  const size_t total = out.bytes().size();
  int result = binder.writeRead(&out, &in, 0);
  size_t written = total - out.bytes().size();
  size_t sent = calls.empty() ? 0 : written / (total / calls.size());
  if (result != 0) {
    batch.refused = true;
    batch.refusal = "ioctl error " + std::to_string(result);
  }
  size_t outcomes = 0;
  while (outcomes < sent && !batch.refused && binder.waitReadable(remainingMs(deadline))) {
    Commands none;
    if (binder.writeRead(&none, &in, kReadSize) != 0) break;
    Returns returns(in);
    uint32_t command = 0;
    const uint8_t* payload = nullptr;
    while (returns.next(&command, &payload)) {
      if (command == BR_TRANSACTION_COMPLETE || command == BR_ONEWAY_SPAM_SUSPECT) {
        ++batch.delivered;
        ++outcomes;
      } else if (command == BR_FAILED_REPLY || command == BR_DEAD_REPLY ||
                 command == BR_FROZEN_REPLY || command == BR_ERROR) {
        batch.refused = true;
        batch.refusal = returnName(command);
        ++outcomes;
      }
    }
  }
  if (!batch.refused && batch.delivered < calls.size()) {
    batch.refused = true;
    batch.refusal = outcomes < sent ? "no outcome in time" : "the driver stopped taking commands";
  }
  return batch;
}

void acquireHandle(RawBinder& binder, uint32_t handle) {
  Commands out;
  out.add(BC_INCREFS, handle);
  out.add(BC_ACQUIRE, handle);
  binder.writeAll(&out);
}

void releaseHandle(RawBinder& binder, uint32_t handle) {
  Commands out;
  out.add(BC_RELEASE, handle);
  out.add(BC_DECREFS, handle);
  binder.writeAll(&out);
}

void freeBuffer(RawBinder& binder, binder_uintptr_t buffer) {
  Commands out;
  out.add(BC_FREE_BUFFER, buffer);
  binder.writeAll(&out);
}

std::string statusName(int32_t status) {
  switch (status) {
    case 0:
      return "STATUS_OK";
    case -1:
      return "STATUS_PERMISSION_DENIED";
    case -2:
      return "STATUS_NAME_NOT_FOUND";
    case -12:
      return "STATUS_NO_MEMORY";
    case -22:
      return "STATUS_BAD_VALUE";
    case -32:
      return "STATUS_DEAD_OBJECT";
    case -38:
      return "STATUS_INVALID_OPERATION";
    case -61:
      return "STATUS_NOT_ENOUGH_DATA";
    case -74:
      return "STATUS_UNKNOWN_TRANSACTION";
    case -75:
      return "STATUS_BAD_INDEX";
    case INT32_MIN:
      return "STATUS_UNKNOWN_ERROR";
    case INT32_MIN + 1:
      return "STATUS_BAD_TYPE";
    case INT32_MIN + 2:
      return "STATUS_FAILED_TRANSACTION";
    case INT32_MIN + 7:
      return "STATUS_FDS_NOT_ALLOWED";
    case INT32_MIN + 8:
      return "STATUS_UNEXPECTED_NULL";
    default:
      return std::to_string(status);
  }
}

std::string describe(const Response& response) {
  switch (response.came) {
    case Came::kReply:
      return "reply of " + std::to_string(response.data.size()) + " bytes";
    case Came::kStatus:
      return response.detail.empty() ? statusName(response.status) : response.detail;
    case Came::kFailedReply:
      return "BR_FAILED_REPLY";
    case Came::kDeadReply:
      return "BR_DEAD_REPLY";
    case Came::kDelivered:
      return "delivered (one-way)";
    case Came::kTimeout:
      return "no answer (timed out)";
    case Came::kDriverError:
      return "driver error " + std::to_string(response.status);
    case Came::kProtocol:
      return "protocol fault: " + response.detail;
  }
  return "?";
}

}  // namespace hostile
