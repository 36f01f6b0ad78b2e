/*
 * Runs the benchmark's servers as three child processes: a name registry, a server on raw ioctls
 * and one on the platform's binder library. The registry starts first because the other two
 * publish their services through it. Each child sends one line over a pipe, empty once it is ready
 * to serve and otherwise the reason it cannot, and the first error stops further starts. The
 * children count their ioctls in memory shared with the parent, which reads the totals through
 * writeReads.
 */
#include "kernel_fleet.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "kernel_ioctls.h"
#include "kernel_ours.h"
#include "kernel_raw.h"
#include "kernel_wire.h"

namespace kbench {

namespace {

// Node values are only labels: the driver returns them as the target of each incoming call, and
// answerRaw picks the service by them.
constexpr binder_uintptr_t kStationNode = 0x5100;
constexpr binder_uintptr_t kSinkNode = 0x5200;
constexpr int kRawLoopers = 8;
constexpr int kStartTimeoutMs = 20000;
constexpr int32_t kBadValue = -22;

void report(int ready, const std::string& error) {
  // An empty error still sends the newline, which readReport returns as an empty line, meaning
  // success.
  const std::string line = error + "\n";
  if (write(ready, line.data(), line.size()) < 0) _exit(1);
  close(ready);
}

// --- The registry: names and the handles published under them, as a service manager keeps
// them.

struct Entry {
  uint32_t handle;
  int32_t stability;
};
using Names = std::map<std::vector<uint8_t>, Entry>;

int32_t answerRegistry(Names* names, RawThread& thread, const Received& request, Parcel* reply) {
  Reader reader = request.reader();
  const uint8_t* name = nullptr;
  size_t size = 0;
  switch (request.tr.code) {
    case kInterfaceTransaction:
      reply->string16(kServiceManagerDescriptor);
      return 0;
    case kPingTransaction:
      return 0;
    case kAddService: {
      flat_binder_object object{};
      int32_t stability = 0;
      // The reads follow the layout of the request: token, name, binder, stability. Only a handle
      // is accepted, the form in which the driver delivers another process's binder.
      if (!reader.skipInterfaceToken() || !reader.string16(&name, &size) ||
          !reader.object(&object) || !reader.int32(&stability) ||
          object.hdr.type != BINDER_TYPE_HANDLE) {
        return kBadValue;
      }
      // Until now only the request's buffer holds the handle.
      thread.queue(BC_ACQUIRE, &object.handle, sizeof(object.handle));
      (*names)[std::vector<uint8_t>(name, name + size)] = {object.handle, stability};
      // Zero is the exception code for success, which clients check before reading further.
      reply->int32(0);
      return 0;
    }
    case kGetService:
    case kCheckService: {
      if (!reader.skipInterfaceToken() || !reader.string16(&name, &size)) return kBadValue;
      auto it = names->find(std::vector<uint8_t>(name, name + size));
      reply->int32(0);
      if (it == names->end()) {
        // An unknown name is a successful answer holding a null binder, not an error.
        reply->nullBinder();
      } else {
        reply->handle(it->second.handle, it->second.stability);
      }
      return 0;
    }
    default:
      return kUnknownTransaction;
  }
}

int serveRegistry(int ready, std::atomic<uint64_t>* writeReads) {
  countWriteReadsIn(writeReads);
  std::string error;
  std::unique_ptr<RawConnection> connection = RawConnection::open(&error);
  // The connection must be context manager before readiness is reported, because the next child
  // calls handle 0 as soon as it starts.
  if (connection == nullptr || !connection->becomeContextManager(&error)) {
    report(ready, error);
    return 1;
  }
  report(ready, "");
  Names names;
  RawThread thread(*connection);
  thread.serve([&names](RawThread& self, const Received& request, Parcel* reply) {
    return answerRegistry(&names, self, request, reply);
  });
  // Reached only if serve returns; the value becomes the child's exit code.
  return 1;
}

// --- The raw server: the floor's station and binder sink.

int32_t answerRaw(RawThread&, const Received& request, Parcel* reply) {
  if (request.tr.target.ptr == kStationNode) {
    return answerStation(request.tr.code, request.reader(), reply);
  }
  if (request.tr.target.ptr == kSinkNode) {
    return answerBinderSink(request.tr.code, request.objectCount(), request.reader(), reply);
  }
  return kUnknownTransaction;
}

int serveRaw(int ready, std::atomic<uint64_t>* writeReads) {
  countWriteReadsIn(writeReads);
  std::string error;
  std::unique_ptr<RawConnection> connection = RawConnection::open(&error);
  if (connection == nullptr) {
    report(ready, error);
    return 1;
  }
  RawThread main(*connection);
  Received reply;
  // Handle 0 is the context manager, here the registry child. Both nodes are published before the
  // report, so clients can look them up once the fleet is ready.
  if (!main.call(0, kAddService, addServiceRequest(kRawStation, kStationNode), &reply) ||
      !main.call(0, kAddService, addServiceRequest(kRawSink, kSinkNode), &reply)) {
    report(ready, "the raw server could not publish its nodes");
    return 1;
  }
  report(ready, "");
  std::vector<std::thread> loopers;
  // Counting starts at 1 because the main thread serves too: seven extra threads make eight.
  for (int i = 1; i < kRawLoopers; ++i) {
    loopers.emplace_back([&connection] { RawThread(*connection).serve(answerRaw); });
  }
  main.serve(answerRaw);
  return 1;
}

// --- Our server: the library's station and the platform's sink on the platform's threads.

int serveOurs(int ready, std::atomic<uint64_t>* writeReads) {
  countWriteReadsIn(writeReads);
  ndk::SpAIBinder station = makeStation()->asBinder();
  ndk::SpAIBinder sink(AIBinder_new(binderSinkClass(), nullptr));
  if (AServiceManager_addService(station.get(), kOursStation) != EX_NONE ||
      AServiceManager_addService(sink.get(), kOursSink) != EX_NONE) {
    report(ready, "our server could not publish its services");
    return 1;
  }
  ABinderProcess_startThreadPool();
  report(ready, "");
  // The main thread joins the pool and stays here, which keeps station and sink alive while they
  // are served.
  ABinderProcess_joinThreadPool();
  return 1;
}

// The line a child reported, or why there is none.
std::string readReport(int fd) {
  std::string line;
  pollfd wanted{fd, POLLIN, 0};
  char c = 0;
  // The timeout applies to each wait for a byte. A child that dies closes its end of the pipe,
  // which wakes poll, and the read then finds no data.
  while (poll(&wanted, 1, kStartTimeoutMs) == 1) {
    if (read(fd, &c, 1) != 1) return "exited before it served";
    if (c == '\n') return line;
    line += c;
  }
  return "did not start in time";
}

}  // namespace

// Made on a thread that never ends: a child's PR_SET_PDEATHSIG fires when the thread that forked
// it ends, and a benchmark run on several threads ends its threads after each run.
Fleet& Fleet::get() {
  static Fleet* fleet = [] {
    std::promise<Fleet*> made;
    std::future<Fleet*> fleet = made.get_future();
    std::thread([&made] {
      made.set_value(new Fleet());
      for (;;) pause();
    }).detach();
    // Waits until the constructor has finished, so callers get a fleet whose children have all
    // reported or whose error is set.
    return fleet.get();
  }();
  return *fleet;
}

Fleet::Fleet() {
  // A shared mapping survives fork as the same memory, so it has to exist before the first child
  // starts. A private one would leave the parent reading zeros.
  void* shared = mmap(nullptr, sizeof(std::atomic<uint64_t>) * 3, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    error_ = "no shared memory for the counts";
    return;
  }
  counts_ = new (shared) std::atomic<uint64_t>[3] {};
  start(Server::kRegistry, serveRegistry, "the registry");
  start(Server::kRaw, serveRaw, "the raw server");
  start(Server::kOurs, serveOurs, "our server");
  // The children also die with this process when it is killed (PR_SET_PDEATHSIG).
  std::atexit([] { Fleet::get().stop(); });
}

void Fleet::stop() {
  for (pid_t& child : children_) {
    if (child <= 0) continue;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // Clearing the entry makes a second stop harmless, as no process is signalled or waited for
    // twice.
    child = 0;
  }
}

void Fleet::start(Server server, Main main, const char* what) {
  if (!error_.empty()) return;
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    error_ = std::string(what) + ": no pipe";
    return;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, no death signal would ever come; the changed
    // parent id reveals that.
    if (getppid() != parent) _exit(1);
    // _exit skips the exit handlers and buffered output inherited from the parent.
    _exit(main(ready[1], &counts_[static_cast<int>(server)]));
  }
  // While the parent held this end open, a child's death would not show up as end of file.
  close(ready[1]);
  if (child < 0) {
    close(ready[0]);
    error_ = std::string(what) + ": fork failed";
    return;
  }
  // Recorded before the report is read, so stop also reaps a child that failed to start.
  children_[static_cast<int>(server)] = child;
  const std::string problem = readReport(ready[0]);
  close(ready[0]);
  if (!problem.empty()) error_ = std::string(what) + ": " + problem;
}

uint64_t Fleet::writeReads(Server server) const {
  return counts_ != nullptr ? counts_[static_cast<int>(server)].load() : 0;
}

}  // namespace kbench
