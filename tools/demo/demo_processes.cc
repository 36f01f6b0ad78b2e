/*
 * Sets up a service manager, a supplicant and a client as binder processes, runs the client body
 * it is given, then ends the supplicant and checks that its services disappear from the service
 * manager. One path does this inside a single OS process on the in-memory driver, the other with
 * two forked children and this process as the client. In both, the service manager must serve
 * before the supplicant publishes, and the supplicant must have published before the client runs.
 * Setup failures come back through the error string, while the teardown checks are recorded in the
 * transcript.
 */
#include "demo_processes.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <binder_host/memory_environment.h>
#include <binder_private.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "reference_service.h"
#include "service_registry.h"

namespace mesk_demo {

namespace {

// Identities of the in-memory processes: the usual system and Wi-Fi uids, an app's uid. The
// embedded service manager is pid 1, uid 1000.
constexpr pid_t kManagerPid = 1;
// The service manager's pid and uid are only printed and reported back here, never passed to the
// environment, so editing them does not change the identity it runs under.
constexpr uid_t kManagerUid = 1000;
constexpr pid_t kSupplicantPid = 202;
constexpr uid_t kSupplicantUid = 1010;
constexpr pid_t kClientPid = 303;
constexpr uid_t kClientUid = 10001;

constexpr uint32_t kManagerThreads = 4;
constexpr uint32_t kSupplicantThreads = 4;
// How long a forked process may take to start serving before the demo gives up on it.
constexpr int kStartWaitMs = 10000;

std::string processText(const char* role, pid_t pid, uid_t uid) {
  return std::string(role) + " pid " + std::to_string(pid) + " uid " + std::to_string(uid);
}

// Hosts the registry in the calling thread's process.
bool serveRegistry(const ndk::SpAIBinder& registry, std::string* error) {
  binder_status_t status = servicemanager::hostServiceRegistry(registry, kManagerThreads);
  // This status gets its own message because a binder device accepts one context manager at a
  // time, and the user can act on that by stopping the other one.
  if (status == STATUS_ALREADY_EXISTS) {
    *error = "another process is already the context manager (is binder-servicemanager running?)";
    return false;
  }
  if (status != STATUS_OK) {
    *error = "the service manager could not become the context manager (status " +
             std::to_string(status) + ")";
    return false;
  }
  return true;
}

// Acts on whichever binder process the calling thread belongs to: the forked child on the kernel
// driver, the bound process on the in-memory one. The thread limit is set before the pool starts,
// and the pool starts before publishing, so threads are there to answer as soon as a client can
// find the services.
bool serveSupplicant(const mesk_tools::ReferenceServices& services, std::string* error) {
  ABinderProcess_setThreadPoolMaxThreadCount(kSupplicantThreads);
  ABinderProcess_startThreadPool();
  std::string refused;
  binder_exception_t published =
      mesk_tools::publishReferenceServices(services, mesk_tools::kDefaultInstance, &refused);
  if (published != EX_NONE) {
    *error = "the supplicant could not publish " + refused + " (" + std::to_string(published) + ")";
    return false;
  }
  return true;
}

// Once the supplicant's process is gone, the service manager drops both its services: the
// death notification reaches the registry in its own time.
void checkServicesDropped(Transcript& transcript) {
  const std::string names[] = {mesk_tools::staServiceName(mesk_tools::kDefaultInstance),
                               mesk_tools::p2pServiceName(mesk_tools::kDefaultInstance)};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
  std::string listed;
  // Asks at least once and rebuilds the list each round, so the verdict rests on the latest
  // answers alone. If one service is still registered at the deadline, the transcript gets "still
  // lists" followed by that name.
  do {
    listed.clear();
    for (const std::string& name : names) {
      // checkService answers at once with null for a name that is not registered, which is the
      // outcome hoped for here. SpAIBinder takes over the returned reference and drops it at the
      // end of each pass, so the polling holds on to nothing.
      ndk::SpAIBinder binder(AServiceManager_checkService(name.c_str()));
      if (binder.get() != nullptr) listed += " " + name;
    }
    if (!listed.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (!listed.empty() && std::chrono::steady_clock::now() < deadline);
  transcript.check("service manager after the supplicant's process died",
                   listed.empty() ? "both services dropped" : "still lists" + listed,
                   listed.empty());
}

std::string statsText(const ABinderMemoryDeviceStats& stats) {
  return std::to_string(stats.nodes) + " nodes, " + std::to_string(stats.refs) + " references, " +
         std::to_string(stats.outstandingBuffers) + " received buffers not freed";
}

// The match is exact in both directions: with 12 nodes before and 11 now, the holdings differ just
// as they would with 13.
bool sameHoldings(const ABinderMemoryDeviceStats& a, const ABinderMemoryDeviceStats& b) {
  return a.nodes == b.nodes && a.refs == b.refs && a.outstandingBuffers == b.outstandingBuffers;
}

// Once the client let go of everything, the driver holds what it held before the client's first
// call. Releases travel as driver commands of their own, so they may still be on their way.
void checkClientLeftNothing(Transcript& transcript, ABinderMemoryDevice* device,
                            const ABinderMemoryDeviceStats& before) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
  ABinderMemoryDeviceStats now = ABinderMemoryDevice_stats(device);
  while (!sameHoldings(now, before) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    now = ABinderMemoryDevice_stats(device);
  }
  // Compared again because the loop can end on a match or on the deadline, and only the last
  // reading counts.
  bool same = sameHoldings(now, before);
  transcript.check(
      "in-memory driver after the client",
      statsText(now) + (same ? ", as before its first call" : "; before: " + statsText(before)),
      same);
}

// A forked child that serves until it is killed; it reports on a pipe once it serves.
class Child {
 public:
  Child() = default;
  // A copy would hold the same pid, and both destructors would then signal and wait for one
  // process.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Lets runOnKernelDriver return early at any point: children already started are stopped as the
  // locals go out of scope, the supplicant before the service manager.
  ~Child() { stop(); }

  // Runs `serve` in a new process; `serve` writes nothing on failure and then exits.
  bool start(const std::function<bool(std::string*)>& serve, std::string* error) {
    int ready[2];
    if (pipe(ready) != 0) {
      *error = std::string("pipe: ") + std::strerror(errno);
      return false;
    }
    mPid = fork();
    if (mPid < 0) {
      *error = std::string("fork: ") + std::strerror(errno);
      close(ready[0]);
      close(ready[1]);
      return false;
    }
    if (mPid == 0) {
      close(ready[0]);
      std::string childError;
      // The child has its own copy of memory after the fork, so it cannot fill in the parent's
      // error string; it prints the reason on stderr itself.
      if (!serve(&childError)) {
        std::fprintf(stderr, "mesk-demo: %s\n", childError.c_str());
        // _exit rather than exit: the child inherited a copy of the parent's unflushed stdout
        // buffer, and exit would print that text a second time.
        _exit(1);
      }
      char byte = 'R';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      close(ready[1]);
      ABinderProcess_joinThreadPool();
      _exit(0);
    }
    // The parent must drop its own copy of the write end. Then a child that dies before writing
    // closes the last one, and awaitReady sees end of file at once instead of sitting out the ten
    // seconds.
    close(ready[1]);
    bool started = awaitReady(ready[0]);
    close(ready[0]);
    if (!started) *error = "a child process did not start serving (see above)";
    return started;
  }

  pid_t pid() const { return mPid; }

  void stop() {
    // Makes a second stop harmless and keeps kill away from 0 and -1, which would signal a whole
    // process group or every process it may reach.
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    int status = 0;
    // Waits until the process is really gone, so the check that follows in runOnKernelDriver
    // starts after its death; the loop resumes a wait that a signal interrupted.
    while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
    }
    mPid = -1;
  }

 private:
  static bool awaitReady(int fd) {
    pollfd entry{fd, POLLIN, 0};
    int polled;
    do {
      polled = poll(&entry, 1, kStartWaitMs);
    } while (polled < 0 && errno == EINTR);
    char byte = 0;
    // poll also returns 1 when the pipe was merely closed, so the byte must really be read: end of
    // file makes read return 0, and the start counts as failed.
    return polled == 1 && read(fd, &byte, 1) == 1;
  }

  pid_t mPid = -1;
};

}  // namespace

bool runOnMemoryDriver(Transcript& transcript, const ClientBody& client, DemoPids* pids,
                       std::string* error) {
  using binder_host::MemoryEnvironment;
  *pids = DemoPids{kManagerPid, kSupplicantPid, kClientPid};
  MemoryEnvironment environment;
  transcript.section("setup: three binder processes on the in-memory driver, in one OS process");
  if (!environment.error().empty()) {
    *error = environment.error();
    return false;
  }
  transcript.note(processText("service manager", kManagerPid, kManagerUid));

  ABinderMemoryProcess* supplicant = environment.newProcess(kSupplicantPid, kSupplicantUid);
  if (supplicant == nullptr) {
    *error = environment.error();
    return false;
  }
  // bind chooses the process this thread acts for, so it must precede serveSupplicant, whose
  // thread pool and publishing calls name no process. The second bind below switches the same
  // thread to the client.
  MemoryEnvironment::bind(supplicant);
  auto services =
      std::make_shared<mesk_tools::ReferenceServices>(mesk_tools::makeReferenceServices());
  // The local pointer is declared after the environment and so is destroyed before it; handing the
  // services to the environment is meant to keep them from depending on that local.
  environment.keep(services);
  if (!serveSupplicant(*services, error)) return false;
  transcript.note(processText("reference supplicant", kSupplicantPid, kSupplicantUid));

  ABinderMemoryProcess* clientProcess = environment.startProcess(kClientPid, kClientUid);
  if (clientProcess == nullptr) {
    *error = environment.error();
    return false;
  }
  MemoryEnvironment::bind(clientProcess);
  transcript.note(processText("client", kClientPid, kClientUid));
  // Taken after the supplicant has published and the client process exists, but before the
  // client's first call, so what the setup itself holds is part of the baseline.
  ABinderMemoryDeviceStats before = environment.stats();
  client(ClientIdentity{kClientUid, kClientPid});

  transcript.section("teardown: the supplicant's process dies first");
  // Must run before the supplicant is killed, because its death changes the driver's counts for
  // reasons unrelated to the client.
  checkClientLeftNothing(transcript, environment.device(), before);
  environment.kill(supplicant);
  checkServicesDropped(transcript);
  return true;
}

bool runOnKernelDriver(Transcript& transcript, const ClientBody& client, DemoPids* pids,
                       std::string* error) {
  pids->client = getpid();
  transcript.section("setup: three OS processes over the kernel driver at " + kernelDevicePath());
  // The children are forked before this process touches the driver: a binder connection
  // must not be shared across a fork.
  Child manager;
  bool managerUp = manager.start(
      [](std::string* childError) {
        // Static because the child goes on serving in Child::start after this lambda has returned;
        // a local would be released at that point. The supplicant's services below are static for
        // the same reason.
        static ndk::SpAIBinder registry = servicemanager::newServiceRegistry();
        return serveRegistry(registry, childError);
      },
      error);
  if (!managerUp) return false;
  transcript.note(processText("service manager", manager.pid(), getuid()));
  pids->manager = manager.pid();

  Child supplicant;
  bool supplicantUp = supplicant.start(
      [](std::string* childError) {
        static mesk_tools::ReferenceServices services = mesk_tools::makeReferenceServices();
        return serveSupplicant(services, childError);
      },
      error);
  if (!supplicantUp) return false;
  transcript.note(processText("reference supplicant", supplicant.pid(), getuid()));
  pids->supplicant = supplicant.pid();

  // The client's first use of the driver, placed after both forks. The pool is needed because the
  // callbacks' events arrive on its threads.
  ABinderProcess_startThreadPool();
  transcript.note(processText("client", getpid(), getuid()));
  client(ClientIdentity{getuid(), getpid()});

  transcript.section("teardown: the supplicant's process dies first");
  // Stopped explicitly rather than by its destructor, since the service manager must still be
  // running to be asked what it lists.
  supplicant.stop();
  checkServicesDropped(transcript);
  return true;
}

std::string kernelDevicePath() {
  const char* path = std::getenv("BINDER_DEVICE");
  return path != nullptr && path[0] != '\0' ? path : "/dev/binder";
}

// Asks for read and write access, so a device that exists but is closed to this user also gives
// false. errno is left for the caller to report.
bool kernelDriverExists() { return access(kernelDevicePath().c_str(), R_OK | W_OK) == 0; }

}  // namespace mesk_demo
