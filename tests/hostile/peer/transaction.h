// Transactions over a RawBinder: one call from the calling thread and everything the driver hands
// that thread until the call's outcome is known (reference requests are acknowledged, transactions
// calling back into this process are served by a callback, death notices are confirmed).
//
// A call uses only the calling thread's state in the driver: threads may call at once over one
// RawBinder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "raw_binder.h"
#include "wire.h"

namespace hostile {

// How a transaction ended, as the driver told the sender.
enum class Came {
  kReply,        // a reply with data
  kStatus,       // a reply that is a bare status (TF_STATUS_CODE)
  kFailedReply,  // BR_FAILED_REPLY
  kDeadReply,    // BR_DEAD_REPLY
  kDelivered,    // a one-way transaction the driver took
  kTimeout,      // no outcome within the call's time
  kDriverError,  // the ioctl failed or the driver answered BR_ERROR
  kProtocol,     // a return that makes no sense here
};

struct Response {
  Came came = Came::kTimeout;
  int32_t status = 0;  // kStatus: the status word; kDriverError: the (negative) error
  std::vector<uint8_t> data;
  std::vector<binder_size_t> offsets;
  binder_uintptr_t buffer = 0;  // a kept reply's buffer, still the caller's to free
  std::string detail;           // kProtocol: what was unexpected; otherwise notes
};

// A transaction delivered to this process while it waited for its own reply.
struct Incoming {
  binder_transaction_data tr{};
  std::vector<uint8_t> data;
  std::vector<binder_size_t> offsets;
};

// What a served incoming transaction is answered with.
struct Answer {
  // A bare status reply of `statusBytes` bytes (the status word cut or padded to that size).
  static Answer ofStatus(int32_t status, size_t statusBytes = sizeof(int32_t));
  bool statusCode = false;
  Parcel parcel;
};

using Server = std::function<Answer(const Incoming&)>;

struct CallOptions {
  int timeoutMs = 20000;
  // Leaves a data reply's buffer unfreed (Response::buffer), as a caller that hoards them.
  bool keepBuffer = false;
  // Serves transactions calling back into this process; unset, they get
  // STATUS_UNKNOWN_TRANSACTION.
  Server serve;
};

// A transaction as the driver gets it: the data points into `parcel` unless an attack forges it.
struct Outgoing {
  binder_transaction_data tr{};
  bool scatterGather = false;
  binder_size_t buffersSize = 0;
};

// `parcel` must outlive the transaction.
Outgoing outgoing(uint32_t handle, uint32_t code, const Parcel& parcel, uint32_t flags = 0);

Response transact(RawBinder& binder, const Outgoing& call, const CallOptions& options = {});

// Several one-way transactions written at once; the driver takes them in order and stops at the
// first it refuses. How many it delivered, and the return that refused the next.
struct OneWayBatch {
  size_t delivered = 0;
  bool refused = false;
  std::string refusal;
};
OneWayBatch sendOneWays(RawBinder& binder, const std::vector<Outgoing>& calls, int timeoutMs);

// Reference commands for a handle this process holds, and buffer release.
void acquireHandle(RawBinder& binder, uint32_t handle);
void releaseHandle(RawBinder& binder, uint32_t handle);
void freeBuffer(RawBinder& binder, binder_uintptr_t buffer);

// "BR_FAILED_REPLY", "status -22 (STATUS_BAD_VALUE)", "reply of 12 bytes", ...
std::string describe(const Response& response);
std::string statusName(int32_t status);

}  // namespace hostile
