// Transactions whose offsets array or buffers lie: the driver must refuse them (BR_FAILED_REPLY)
// before the service sees anything.
#include <vector>

#include "attack_helpers.h"

namespace hostile {

namespace {

// A user address that no mapping covers.
constexpr binder_uintptr_t kUnmapped = 0x1000;

// The one judge for all attacks here: an error answer from the service would not do, since it
// would mean that the driver had let the transaction through.
Judge failedReply() {
  return [](const Response& response) { return expectFailedReply(response); };
}

// doIntCommand("HOSTILE", "peer") followed by a binder of the attacker's own.
Parcel withObject() {
  // This parcel is well formed, with one object listed after the arguments, so offsets()[0] is
  // that object's position. Each attack then spoils one thing, and the refusal can be traced to
  // it.
  Parcel parcel = doIntCommandRequest("HOSTILE", "peer");
  return parcel.binder(localBinderObject(newNodeId()), kStabilityVintf);
}

// The parcel's offsets replaced, for the lifetime of the attack's call.
Attack withOffsets(Victim victim, std::string name, std::string sent,
                   std::function<std::vector<binder_size_t>(const Parcel&)> offsets) {
  // `offsets` is called on the finished parcel each time the request is made, so it can work from
  // the real data size and the object's real position.
  return singleRequest(
      victim, std::move(name), std::move(sent), "BR_FAILED_REPLY",
      victim == Victim::kStation ? uint32_t{kDoIntCommand} : uint32_t{kCheckService},
      [=] {
        Parcel parcel =
            victim == Victim::kStation ? withObject() : registryRequest().string("hostile.none");
        // The registry's request carries no object of its own, so one is added here; withObject()
        // has already done so for the station.
        if (victim == Victim::kRegistry) {
          parcel.binder(localBinderObject(newNodeId()), kStabilityVintf);
        }
        // The whole list is replaced, not added to, so the number of offsets sent is the size of
        // the returned vector. The data stays as it was.
        parcel.mutableOffsets() = offsets(parcel);
        return parcel;
      },
      failedReply());
}

}  // namespace

// withOffsets changes the parcel, while the lambdas that take an Outgoing change the finished
// transaction. An offsets_size of 4 is half of one 8-byte offset. For the cut object, the data
// ends with a 24-byte object and its 4-byte stability word, 28 bytes in all; taking off 16 leaves
// 12 bytes of the object.
std::vector<Attack> offsetAttacks() {
  return {
      singleRequest(Victim::kStation, "offsets size not whole",
                    "doIntCommand with one object, offsets_size 4", "BR_FAILED_REPLY",
                    kDoIntCommand, withObject, failedReply(), 0,
                    [](Outgoing* call) { call->tr.offsets_size = 4; }),
      withOffsets(Victim::kStation, "offset past the data", "doIntCommand, offset = data size + 8",
                  [](const Parcel& p) { return std::vector<binder_size_t>{p.data().size() + 8}; }),
      withOffsets(Victim::kStation, "unaligned offset", "doIntCommand, offset of the object + 2",
                  [](const Parcel& p) { return std::vector<binder_size_t>{p.offsets()[0] + 2}; }),
      withOffsets(Victim::kStation, "offset at bytes that are no object",
                  "doIntCommand, offset 0 (the strict-mode word)",
                  [](const Parcel&) { return std::vector<binder_size_t>{0}; }),
      withOffsets(Victim::kStation, "same offset twice", "doIntCommand, the object listed twice",
                  [](const Parcel& p) {
                    // Each offset is valid by itself. The second is refused because an object must
                    // start at or after the end of the one listed before it.
                    return std::vector<binder_size_t>{p.offsets()[0], p.offsets()[0]};
                  }),
      withOffsets(Victim::kStation, "offsets out of order",
                  "doIntCommand, the object's offset then offset 0",
                  [](const Parcel& p) {
                    // Offset 0 is aligned and within the data, but it goes back to before the
                    // object just listed.
                    return std::vector<binder_size_t>{p.offsets()[0], 0};
                  }),
      singleRequest(Victim::kStation, "object cut by the end of the data",
                    "doIntCommand, data_size ends 12 bytes into the listed object",
                    "BR_FAILED_REPLY", kDoIntCommand, withObject, failedReply(), 0,
                    [](Outgoing* call) { call->tr.data_size -= 16; }),
      singleRequest(Victim::kStation, "offsets array unmapped",
                    "doIntCommand, offsets pointer 0x1000", "BR_FAILED_REPLY", kDoIntCommand,
                    withObject, failedReply(), 0,
                    [](Outgoing* call) { call->tr.data.ptr.offsets = kUnmapped; }),
      singleRequest(Victim::kStation, "data unmapped", "doIntCommand, data pointer 0x1000",
                    "BR_FAILED_REPLY", kDoIntCommand, withObject, failedReply(), 0,
                    [](Outgoing* call) { call->tr.data.ptr.buffer = kUnmapped; }),
      singleRequest(
          Victim::kStation, "more data than the receiver's space", "doIntCommand padded to 2 MiB",
          "BR_FAILED_REPLY", kDoIntCommand,
          [] {
            // The arguments are valid and no object is listed, so the size is the only reason to
            // refuse this call.
            Parcel parcel = doIntCommandRequest("HOSTILE", "peer");
            return parcel.zeros(2 * 1024 * 1024);
          },
          failedReply()),
      withOffsets(Victim::kRegistry, "offset past the data",
                  "checkService with an object, offset = data size + 8",
                  [](const Parcel& p) { return std::vector<binder_size_t>{p.data().size() + 8}; }),
  };
}

}  // namespace hostile
