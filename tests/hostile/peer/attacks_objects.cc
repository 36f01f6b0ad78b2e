// Forged and unexpected objects: handles the sender does not hold, object types nobody knows,
// objects the offsets do not list, weak binders and descriptors where a binder belongs, binders of
// other interfaces as callbacks, descriptors nobody asked for (alone, many, in a scatter-gather
// array), and one binder carried with two stability words.
#include <unistd.h>

#include <vector>

#include "attack_helpers.h"

namespace hostile {

namespace {

// Wraps the check in a value that forgedCallback can take as its judge. Use this one where the
// driver must stop the call, refusal() where the station gets it and must answer with an error,
// and ok() where the call must succeed.
Judge failedReply() {
  return [](const Response& response) { return expectFailedReply(response); };
}
Judge refusal() {
  return [](const Response& response) { return expectRefusal(response); };
}
Judge ok() {
  return [](const Response& response) { return expectOk(response); };
}

// With `listed` false the object's bytes are still in the parcel but no offset points at them. The
// driver then neither checks nor translates them, and the receiver gets them as plain data.
Parcel callbackArgument(const flat_binder_object& object, bool listed = true) {
  Parcel parcel;
  return parcel.binder(object, kStabilityVintf, listed);
}

// registerMeskCallback with `argument` (made for the attacker's connection) as its binder.
Attack forgedCallback(std::string name, std::string sent, std::string expected,
                      std::function<Parcel(const Target&)> argument, Judge judge) {
  Attack attack;
  attack.target = "station";
  attack.name = std::move(name);
  attack.sent = std::move(sent);
  attack.expected = std::move(expected);
  // The argument is built only when the attack runs, since a handle means something only within
  // the connection that holds it. Everything is captured by copy because the attack runs after
  // this function has returned.
  attack.run = withConnection([=](const Target& attacker) {
    return judge(registerMeskCallback(attacker, argument(attacker)));
  });
  return attack;
}

// A pipe whose write end goes along `count` times, closed on this side after the call.
struct Pipe {
  Pipe() { valid = ::pipe(fds) == 0; }
  // Runs after the call's finding has been made, so the descriptors stay open for the whole
  // transaction. When pipe() failed there is nothing to close.
  ~Pipe() {
    if (!valid) return;
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int fds[2] = {-1, -1};
  bool valid = false;
};

Attack descriptorsAfterArguments(int count) {
  Attack attack;
  attack.target = "station";
  attack.name = "descriptors nobody asked for";
  attack.sent = "doIntCommand(HOSTILE, peer) followed by " + std::to_string(count) + " listed fds";
  attack.expected = "EX_NONE, 7; the fds closed";
  attack.run = [count](const AttackContext& context) {
    Pipe pipe;
    if (!pipe.valid) return notRun("pipe failed");
    Parcel parcel = doIntCommandRequest("HOSTILE", "peer");
    // The same descriptor is listed `count` times, yet the driver makes a new one in the receiver
    // for each object. With 64 objects the station's process gets 64 descriptors to close, though
    // this side holds only one write end.
    for (int i = 0; i < count; ++i) parcel.fd(pipe.fds[1]);
    // 7 is the answer expected for these arguments, so the surplus objects after them must not
    // change the result.
    return sendOnce(context, Victim::kStation, kDoIntCommand, parcel,
                    [](const Response& response) { return expectInt(response, 7); });
  };
  return attack;
}

Attack descriptorArrayInScatterGather() {
  Attack attack;
  attack.target = "station";
  attack.name = "descriptor array in a scatter-gather buffer";
  attack.sent = "doIntCommand(HOSTILE, peer), then a buffer object and an fd array of 8 in it";
  attack.expected = "EX_NONE, 7; the fds closed";
  attack.run = withConnection([](const Target& attacker) {
    Pipe pipe;
    if (!pipe.valid) return notRun("pipe failed");
    // Eight copies of one descriptor number, four bytes each, make a buffer of 32 bytes. The
    // vector must outlive transact(), as the driver reads the numbers through buffer.buffer during
    // the call.
    std::vector<uint32_t> fds(8, static_cast<uint32_t>(pipe.fds[1]));
    Parcel parcel = doIntCommandRequest("HOSTILE", "peer");
    binder_buffer_object buffer{};
    buffer.hdr.type = BINDER_TYPE_PTR;
    buffer.buffer = reinterpret_cast<binder_uintptr_t>(fds.data());
    buffer.length = fds.size() * sizeof(uint32_t);
    // The offset is taken before the object's bytes are appended, so it points at the object's
    // start. Listing after raw() would point past it.
    parcel.list(parcel.data().size()).raw(&buffer, sizeof(buffer));
    binder_fd_array_object array{};
    array.hdr.type = BINDER_TYPE_FDA;
    array.num_fds = fds.size();
    // Holds only while the request itself lists no object: one listed earlier would move the
    // buffer object to index 1. The driver also needs the parent to come before the array that
    // refers to it.
    array.parent = 0;  // the buffer object's index among the offsets
    array.parent_offset = 0;
    parcel.list(parcel.data().size()).raw(&array, sizeof(array));
    Outgoing call = outgoing(attacker.station, kDoIntCommand, parcel);
    call.scatterGather = true;
    // The space for the extra buffers is counted in multiples of 8. Here 32 + 7 = 39 is cut back
    // to 32; nine descriptors would take 36 bytes and be rounded up to 40.
    call.buffersSize = (buffer.length + 7) & ~binder_size_t{7};
    return expectInt(transact(*attacker.binder, call), 7);
  });
  return attack;
}

// The same binder registered twice: once as vintf, then as vendor. The stability a process has
// seen for a binder sticks.
Attack changedStability() {
  Attack attack;
  attack.target = "station";
  attack.name = "stability word changed";
  attack.sent = "registerMeskCallback(own binder, vintf 0x3f), then the same binder as vendor 0x03";
  attack.expected = "EX_NONE, then STATUS_BAD_TYPE";
  attack.run = withConnection([](const Target& attacker) {
    // One node id serves both calls. With a new id the second call would bring a different binder,
    // and its vendor word would contradict nothing.
    binder_uintptr_t node = newNodeId();
    Finding first = expectOk(registerMeskCallback(attacker, ownCallback(node, kStabilityVintf)));
    Finding second =
        expectStatus(registerMeskCallback(attacker, ownCallback(node, kStabilityVendor)), kBadType);
    // The first registration took effect, so the callback is cleared again, or later attacks would
    // meet a station that still holds it. This is done even if the calls before it went wrong, and
    // a failed clearing fails the attack.
    Finding cleared = expectOk(registerMeskCallback(attacker, Parcel().nullBinder()));
    return Finding{first.cameBack + ", then " + second.cameBack +
                       (cleared.asExpected ? "" : "; clearing: " + cleared.cameBack),
                   first.asExpected && second.asExpected && cleared.asExpected};
  });
  return attack;
}

}  // namespace

// The cases run from what the driver itself must stop, through objects that reach the station and
// must be refused there, to real binders of the wrong interface, for which the call succeeds but
// registers nothing. The last four are built by functions of their own.
std::vector<Attack> objectAttacks() {
  return {
      forgedCallback(
          "handle not held", "registerMeskCallback(handle 9999)", "BR_FAILED_REPLY",
          [](const Target&) { return callbackArgument(handleObject(9999)); }, failedReply()),
      forgedCallback(
          "unknown object type", "registerMeskCallback, listed object of type 0x12345678",
          "BR_FAILED_REPLY",
          [](const Target&) { return callbackArgument(handleObject(0, 0x12345678)); },
          failedReply()),
      forgedCallback(
          "buffer object outside scatter-gather",
          "registerMeskCallback, a listed BINDER_TYPE_PTR in a plain transaction",
          "BR_FAILED_REPLY",
          [](const Target&) {
            // The other fields stay zero, so the object names 8 bytes at a null address. It is
            // listed at offset 0 because it is the first thing in this argument parcel.
            binder_buffer_object buffer{};
            buffer.hdr.type = BINDER_TYPE_PTR;
            buffer.length = 8;
            Parcel parcel;
            return parcel.list(0).raw(&buffer, sizeof(buffer));
          },
          failedReply()),
      forgedCallback(
          "unlisted object", "registerMeskCallback, a handle-0 object not in the offsets",
          "an error answer",
          [](const Target&) { return callbackArgument(handleObject(0), /*listed=*/false); },
          refusal()),
      forgedCallback(
          "weak binder for a strong one", "registerMeskCallback(weak own binder)",
          "an error answer",
          [](const Target&) {
            // The object differs from a proper callback only in its type, so a refusal can be put
            // down to the weak reference.
            return callbackArgument(localBinderObject(newNodeId(), BINDER_TYPE_WEAK_BINDER));
          },
          refusal()),
      forgedCallback(
          "descriptor for a binder", "registerMeskCallback(an fd object)",
          "an error answer; the fd closed",
          [](const Target&) {
            Parcel parcel;
            // The stability word follows the descriptor as it would follow a binder, which leaves
            // the object's type as the only thing wrong.
            return parcel.fd(STDERR_FILENO).int32(kStabilityVintf);
          },
          refusal()),
      forgedCallback(
          "binder of another interface", "registerMeskCallback(the registry, handle 0)",
          "EX_NONE; no callback registered",
          [](const Target& attacker) {
            // Handle 0 names the registry only once a reference to it is held.
            acquireHandle(*attacker.binder, kRegistryHandle);
            return callbackArgument(handleObject(kRegistryHandle));
          },
          ok()),
      forgedCallback(
          "service's own binder as its callback", "registerMeskCallback(the station's own handle)",
          "EX_NONE; no callback registered",
          [](const Target& attacker) { return callbackArgument(handleObject(attacker.station)); },
          ok()),
      descriptorsAfterArguments(1),
      descriptorsAfterArguments(64),
      descriptorArrayInScatterGather(),
      changedStability(),
  };
}

}  // namespace hostile
