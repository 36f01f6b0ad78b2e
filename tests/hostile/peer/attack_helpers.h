// Machinery the attacks share: one request on a fresh connection, the station's one-way drain,
// callback registration, and attacker processes that can be killed mid-call.
//
// Helpers run on the attack's thread; a ChildProcess belongs to the thread that made it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "attack.h"

namespace hostile {

enum class Victim { kRegistry, kStation };

using Judge = std::function<Finding(const Response&)>;
using Forge = std::function<void(Outgoing*)>;
using MakeParcel = std::function<Parcel()>;

// The run of an attack that needs a connection of its own (with the station's handle); without
// one, the attack is not run.
std::function<Finding(const AttackContext&)> withConnection(
    std::function<Finding(const Target&)> run);

// Sends a one-way call, again while the driver refuses it for want of the receiver's one-way
// space (up to 10 s).
Response sendOneWayWhenRoom(RawBinder& binder, const Outgoing& call);

// Sends one request over a fresh attacker connection and judges the response.
Finding sendOnce(const AttackContext& context, Victim victim, uint32_t code, const Parcel& parcel,
                 const Judge& judge, uint32_t flags = 0, const Forge& forge = {});

// An attack that is one request: `make` builds it, `forge` may bend the transaction.
Attack singleRequest(Victim victim, std::string name, std::string sent, std::string expected,
                     uint32_t code, MakeParcel make, Judge judge, uint32_t flags = 0,
                     Forge forge = {});

// A node id of this process no other attack uses.
binder_uintptr_t newNodeId();

inline constexpr char kMeskCallbackDescriptor[] =
    "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIfaceCallback";

// Serves what a service asks of a mesk callback binder of the attacker's while a call of the
// attacker's waits: its descriptor (_NTF, which a service asks before it takes the binder as a
// callback), ping, version and hash. `answer` may answer any call first.
Server callbackServer(std::function<std::optional<Answer>(const Incoming&)> answer = {});

// registerMeskCallback with `binder` as the argument's bytes (an object, a forgery, null...);
// calls back into the attacker are served by `options.serve`, else by callbackServer().
Response registerMeskCallback(const Target& target, const Parcel& binder, CallOptions options = {});
Parcel ownCallback(binder_uintptr_t node, int32_t stability = kStabilityVintf);

// Waits until the station has served every one-way call sent to it before: one more one-way call
// (a dump carrying a pipe) is served after them, and the pipe reads end-of-file once the station
// has given that call's buffer and descriptor back. `problem` when that does not happen in time.
bool drainStation(const Target& target, std::string* problem);

// Puts the station back in its clean state after an attack changed it: no callbacks, peer-to-peer
// not allowed. False (and why) when it cannot.
bool restoreStation(const Target& target, std::string* problem);

// A process running `body` with a connection of its own, which it opens itself. It says when it
// has reached the point to be killed at (ready()), and is killed by kill() or its destructor.
class ChildProcess {
 public:
  // `body` gets a function that tells the parent it is ready; it may block forever after.
  explicit ChildProcess(std::function<void(const std::function<void()>& ready)> body);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // True when the child said it was ready within `timeoutMs`.
  bool waitReady(int timeoutMs);
  // SIGKILL and reap; the child's exit status text.
  std::string kill();

 private:
  pid_t mPid = -1;
  int mReady = -1;
};

}  // namespace hostile
