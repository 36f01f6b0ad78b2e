// mesk-example-client: finds the station service, calls it, and receives one
// callback from it. Exit 0 when all of that worked.
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "power_listener.h"

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

// Runs on a binder thread, not in main, so it just reports; main learns of the death from the
// status of its next call.
void onServiceDied(void* /*cookie*/) {
  std::fprintf(stderr, "mesk-example-client: the service died\n");
}

// Returns the exit code, so main can report a failed call and leave in one statement.
int fail(const char* call, const ndk::ScopedAStatus& status) {
  std::fprintf(stderr, "mesk-example-client: %s: %s\n", call, status.getDescription().c_str());
  return 1;
}

int main(int argc, char** argv) {
  std::string instance = "default";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "usage: mesk-example-client [--instance NAME]\n"
          "Waits for the station service NAME (default \"default\"), calls it and\n"
          "receives one callback from it.\n");
      return 0;
    }
    // The name must follow: a trailing --instance without one falls through to the
    // unknown-argument error and exit code 2.
    if (std::strcmp(argv[i], "--instance") == 0 && i + 1 < argc) {
      instance = argv[++i];
      continue;
    }
    std::fprintf(stderr, "mesk-example-client: unknown argument '%s'; try --help\n", argv[i]);
    return 2;
  }

  ABinderProcess_startThreadPool();  // before any callback can arrive

  // Must match the name the service was published under, descriptor and instance joined by a
  // slash.
  const std::string name =
      std::string(supplicant::IMeskSupplicantStaIface::descriptor) + "/" + instance;
  // Blocks until the service is registered. The returned reference is owned by the SpAIBinder,
  // which releases it when main returns.
  ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
  std::shared_ptr<supplicant::IMeskSupplicantStaIface> station =
      supplicant::IMeskSupplicantStaIface::fromBinder(binder);
  if (station == nullptr) {
    std::fprintf(stderr, "mesk-example-client: no station service %s\n", name.c_str());
    return 1;
  }
  // Once the service's process dies, calls to it fail with STATUS_DEAD_OBJECT (-32).
  ndk::ScopedAIBinder_DeathRecipient death(AIBinder_DeathRecipient_new(onServiceDied));
  // The null cookie suits onServiceDied, which ignores it. The recipient has to stay in scope for
  // as long as the notice is wanted, because deleting it ends the link.
  AIBinder_linkToDeath(binder.get(), death.get(), nullptr);

  int32_t sum = 0;
  ndk::ScopedAStatus status = station->doIntCommand("add", "2 40", &sum);
  if (!status.isOk()) return fail("doIntCommand", status);
  std::printf("add 2 40 = %d\n", sum);

  // Binder objects must be made through SharedRefBase::make, which sets up the shared ownership
  // that the binder and its references rely on.
  auto listener = ndk::SharedRefBase::make<example::PowerListener>();
  status = station->registerMeskCallback(listener);
  if (!status.isOk()) return fail("registerMeskCallback", status);
  // Receives the answer to the command itself; the power value comes separately, through the
  // listener.
  int32_t sent = 0;
  status = station->doIntCommand("power", "7", &sent);
  if (!status.isOk()) return fail("doIntCommand", status);
  int32_t power = 0;
  // The callback may run after doIntCommand has returned, so main waits for it here, up to the
  // listener's ten seconds.
  if (!listener->await(&power)) {
    std::fprintf(stderr, "mesk-example-client: no callback arrived\n");
    return 1;
  }
  std::printf("onPowerValueDetected(%d)\n", power);
  // Lets the service drop its reference to the listener before this process ends. The status is
  // ignored because the outcome is already decided.
  station->registerMeskCallback(nullptr);
  // A successful call is not enough: 2 + 40 must have come back as 42 and the callback must have
  // carried the 7 that was sent.
  return sum == 42 && power == 7 ? 0 : 1;
}
