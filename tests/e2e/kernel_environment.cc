// The environment over the kernel binder driver: binder-servicemanager as a child of the suite,
// the service as a child forked from the zygote with a binder connection of its own, and the
// suite's own process as the client.
#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "child_roles.h"
#include "environment.h"
#include "patience.h"
#include "zygote.h"

namespace mesk_e2e {

namespace {

constexpr uint32_t kClientThreads = 4;
constexpr char kServiceManagerReady[] = "serving on";

std::atomic<int> gRuns{0};

// The daemon, started once for the whole suite and killed when the suite's process ends.
struct ServiceManagerDaemon {
  std::string path;
  std::once_flag started;
  std::string error;  // why it could not start
  pid_t pid = -1;
};

ServiceManagerDaemon& daemon() {
  static auto* instance = new ServiceManagerDaemon();
  return *instance;
}

void stopDaemon() {
  if (daemon().pid > 0) kill(daemon().pid, SIGKILL);
}

// Copies the daemon's messages to our standard error once it is up.
void forward(int from) {
  char buffer[512];
  ssize_t n;
  while ((n = read(from, buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0 && write(STDERR_FILENO, buffer, static_cast<size_t>(n)) < 0) break;
  }
  close(from);
}

// Reads the daemon's standard error until it says it serves; false when it ends first or never
// says so.
bool awaitReady(int from, std::string* said) {
  auto deadline = std::chrono::steady_clock::now() + kEventPatience;
  while (said->find(kServiceManagerReady) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{from, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[256];
    ssize_t n = read(from, buffer, sizeof(buffer));
    if (n <= 0) return false;
    said->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

void startDaemon() {
  ServiceManagerDaemon& d = daemon();
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    d.error = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    execl(d.path.c_str(), d.path.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "cannot run %s: %s\n", d.path.c_str(), std::strerror(errno));
    _exit(127);
  }
  close(pipeFds[1]);
  if (child < 0) {
    d.error = std::string("fork: ") + std::strerror(errno);
    close(pipeFds[0]);
    return;
  }
  d.pid = child;
  std::atexit(stopDaemon);
  std::string said;
  if (!awaitReady(pipeFds[0], &said)) {
    d.error = d.path + " did not start serving; it said: " + said;
    close(pipeFds[0]);
    return;
  }
  std::fputs(said.c_str(), stderr);
  std::thread(forward, pipeFds[0]).detach();
}

// The suite's process is the client: its thread pool receives the callbacks.
void startClientPool() {
  static std::once_flag once;
  std::call_once(once, [] {
    ABinderProcess_setThreadPoolMaxThreadCount(kClientThreads);
    ABinderProcess_startThreadPool();
  });
}

// True once every name is registered; false if the service died or never registered them.
bool awaitPublished(const ServiceNames& names) {
  return eventually([&] {
    ndk::SpAIBinder last(AServiceManager_checkService(names.p2pUnknown.c_str()));
    return last.get() != nullptr;
  });
}

class KernelEnvironment : public Environment {
 public:
  ~KernelEnvironment() override { killService(); }

  std::string start() override {
    Zygote* zygote = Zygote::get();
    if (zygote == nullptr) return "the zygote was not started before the tests";
    std::call_once(daemon().started, startDaemon);
    if (!daemon().error.empty()) return daemon().error;
    mNames = ServiceNames::withSuffix("k" + std::to_string(getpid()) + "." +
                                      std::to_string(gRuns.fetch_add(1)));
    mService =
        zygote->spawn("service", {mNames.sta, mNames.p2p, mNames.staUnknown, mNames.p2pUnknown});
    if (mService <= 0) return "the service process could not be forked";
    startClientPool();
    if (!awaitPublished(mNames)) return "the service did not publish its binders";
    return "";
  }

  Driver driver() const override { return Driver::kKernel; }
  void enterClient() override {}
  void leaveClient() override {}
  pid_t clientPid() const override { return getpid(); }
  uid_t clientUid() const override { return geteuid(); }
  pid_t servicePid() const override { return mService; }

  void killService() override {
    if (mService <= 0) return;
    kill(mService, SIGKILL);
    Zygote::get()->wait(mService);
    mService = -1;
  }

  int runDyingClient() override {
    Zygote* zygote = Zygote::get();
    pid_t child = zygote->spawn("dying-client",
                                {mNames.sta, mNames.p2p, mNames.staUnknown, mNames.p2pUnknown});
    if (child <= 0) return -1;
    int status = zygote->wait(child);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::optional<ABinderMemoryDeviceStats> deviceStats() override { return std::nullopt; }
  ABinderMemoryDevice* memoryDevice() override { return nullptr; }

 private:
  pid_t mService = -1;
};

}  // namespace

std::unique_ptr<Environment> newKernelEnvironment() {
  return std::make_unique<KernelEnvironment>();
}

bool prepareKernelDriver(const std::string& serviceManager, std::string* error) {
  daemon().path = serviceManager;
  return Zygote::start(runChildRole, error);
}

}  // namespace mesk_e2e
