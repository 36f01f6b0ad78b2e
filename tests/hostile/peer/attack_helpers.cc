/*
 * Opens attacker connections, sends requests over them and turns the responses into findings. The
 * single-request path runs from singleRequest, which packs a case into an Attack, to sendOnce,
 * which connects, lets a Forge alter the call, transacts and hands the response to a Judge.
 * Callbacks follow another path: registerMeskCallback sends a binder and serves the calls that
 * come back while it waits. restoreStation ends with drainStation, so one-way work sent earlier is
 * waited for as well. ChildProcess stands apart and reports over a pipe of its own.
 */
#include "attack_helpers.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace hostile {

namespace {

uint32_t handleOf(const Target& target, Victim victim) {
  return victim == Victim::kStation ? target.station : kRegistryHandle;
}

}  // namespace

std::function<Finding(const AttackContext&)> withConnection(
    std::function<Finding(const Target&)> run) {
  return [run](const AttackContext& context) {
    std::string problem;
    std::optional<Target> attacker = context.attacker(&problem);
    if (!attacker) return notRun(problem);
    return run(*attacker);
  };
}

Response sendOneWayWhenRoom(RawBinder& binder, const Outgoing& call) {
  Response sent;
  // 200 attempts 50 ms apart make the 10 s limit. Only kFailedReply is tried again; when it
  // persists, the last such response is what the caller gets.
  for (int attempt = 0; attempt < 200; ++attempt) {
    sent = transact(binder, call);
    if (sent.came != Came::kFailedReply) break;
    ::usleep(50 * 1000);
  }
  return sent;
}

Finding sendOnce(const AttackContext& context, Victim victim, uint32_t code, const Parcel& parcel,
                 const Judge& judge, uint32_t flags, const Forge& forge) {
  std::string problem;
  std::optional<Target> attacker = context.attacker(&problem);
  if (!attacker) return notRun(problem);
  Outgoing call = outgoing(handleOf(*attacker, victim), code, parcel, flags);
  // Runs after outgoing() has filled the call, so a forge can overwrite any field of it. An empty
  // std::function tests false here; calling it would throw.
  if (forge) forge(&call);
  return judge(transact(*attacker->binder, call));
}

Attack singleRequest(Victim victim, std::string name, std::string sent, std::string expected,
                     uint32_t code, MakeParcel make, Judge judge, uint32_t flags, Forge forge) {
  Attack attack;
  attack.target = victim == Victim::kStation ? "station" : "registry";
  attack.name = std::move(name);
  attack.sent = std::move(sent);
  attack.expected = std::move(expected);
  attack.run = [=](const AttackContext& context) {
    Parcel parcel = make();
    return sendOnce(context, victim, code, parcel, judge, flags, forge);
  };
  return attack;
}

binder_uintptr_t newNodeId() {
  // fetch_add returns the old value, so callers get 0x10000, then 0x10100, and two threads never
  // share an id.
  static std::atomic<binder_uintptr_t> next{0x10000};
  return next.fetch_add(0x100);
}

Parcel ownCallback(binder_uintptr_t node, int32_t stability) {
  Parcel parcel;
  parcel.binder(localBinderObject(node), stability);
  return parcel;
}

Server callbackServer(std::function<std::optional<Answer>(const Incoming&)> answer) {
  return [answer](const Incoming& incoming) {
    if (answer) {
      // An `answer` that returns nullopt leaves the call to the well-formed defaults below, so it
      // can also just observe calls.
      if (std::optional<Answer> given = answer(incoming)) return std::move(*given);
    }
    Answer reply;
    switch (incoming.tr.code) {
      case kInterfaceTransaction:
        reply.parcel.string(kMeskCallbackDescriptor);
        return reply;
      case kPingTransaction:
        return reply;
      case kGetInterfaceVersion:
        reply.parcel.int32(0).int32(kInterfaceVersion);
        return reply;
      case kGetInterfaceHash:
        reply.parcel.int32(0).string(kInterfaceHash);
        return reply;
      default:
        return Answer::ofStatus(kUnknownTransaction);
    }
  };
}

Response registerMeskCallback(const Target& target, const Parcel& binder, CallOptions options) {
  if (!options.serve) options.serve = callbackServer();
  Parcel request = stationRequest();
  // Object offsets in `binder` count from its own start. Appended after `base` bytes they all
  // shift: with a base of 80, an object at 0 is listed at 80.
  size_t base = request.data().size();
  request.raw(binder.data().data(), binder.data().size());
  for (binder_size_t offset : binder.offsets()) request.list(base + offset);
  return transact(*target.binder, outgoing(target.station, kRegisterMeskCallback, request),
                  options);
}

bool drainStation(const Target& target, std::string* problem) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    *problem = "pipe failed";
    return false;
  }
  Parcel dump;
  dump.fd(pipe[1]).int32(0);
  // The call may be refused while the station's one-way space is still full.
  Response sent = sendOneWayWhenRoom(*target.binder,
                                     outgoing(target.station, kDumpTransaction, dump, TF_ONE_WAY));
  ::close(pipe[1]);
  bool drained = false;
  if (sent.came != Came::kDelivered) {
    *problem = "the drain call was not taken: " + describe(sent);
  } else {
    // End-of-file can only come once no write end is open, which is why this process closed its
    // own copy first. Bytes read are discarded, and each poll waits up to 20 s anew.
    pollfd p{pipe[0], POLLIN, 0};
    char byte;
    while (::poll(&p, 1, 20000) > 0) {
      ssize_t got = ::read(pipe[0], &byte, 1);
      if (got == 0) {
        drained = true;
        break;
      }
      if (got < 0) break;
    }
    if (!drained) *problem = "the station did not give the drain call's descriptor back";
  }
  ::close(pipe[0]);
  return drained;
}

bool restoreStation(const Target& target, std::string* problem) {
  Parcel notAllowed = stationRequest().int32(0);
  transact(*target.binder, outgoing(target.station, kSetP2pAllowed, notAllowed, TF_ONE_WAY));
  Parcel none = stationRequest().nullBinder();
  for (uint32_t code : {kRegisterMeskCallback, kRegisterCommonCallback}) {
    Finding cleared = expectOk(transact(*target.binder, outgoing(target.station, code, none)));
    if (!cleared.asExpected) {
      *problem = "clearing a callback: " + cleared.cameBack;
      return false;
    }
  }
  return drainStation(target, problem);
}

ChildProcess::ChildProcess(std::function<void(const std::function<void()>& ready)> body) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return;
  // Buffered output would be copied into the child by fork and could be printed twice.
  std::fflush(stdout);
  mPid = ::fork();
  if (mPid == 0) {
    ::close(pipe[0]);
    int readyFd = pipe[1];
    body([readyFd] {
      char byte = 1;
      (void)!::write(readyFd, &byte, 1);
    });
    ::_exit(0);
  }
  ::close(pipe[1]);
  mReady = pipe[0];
}

ChildProcess::~ChildProcess() {
  kill();
  if (mReady >= 0) ::close(mReady);
}

bool ChildProcess::waitReady(int timeoutMs) {
  if (mReady < 0) return false;
  pollfd p{mReady, POLLIN, 0};
  char byte;
  // poll also wakes when the child dies and its pipe end closes; the read then gives 0, not 1, and
  // the child counts as not ready.
  return ::poll(&p, 1, timeoutMs) > 0 && ::read(mReady, &byte, 1) == 1;
}

std::string ChildProcess::kill() {
  // Also keeps -1 from reaching ::kill, where it would signal every process this one may signal.
  if (mPid <= 0) return "not running";
  ::kill(mPid, SIGKILL);
  int status = 0;
  ::waitpid(mPid, &status, 0);
  // Makes a second kill(), such as the destructor's, a no-op instead of a signal to a reused pid.
  mPid = -1;
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exited " + std::to_string(WEXITSTATUS(status));
}

}  // namespace hostile
