#include "dying_client.h"

#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <string>
#include <vector>

#include "client_callbacks.h"
#include "patience.h"

namespace mesk_e2e {

namespace {

struct Holdings {
  std::shared_ptr<supplicant::IMeskSupplicantStaIface> sta;
  std::shared_ptr<supplicant::IMeskSupplicantP2pIface> p2p;
  std::shared_ptr<PowerCallback> power = ndk::SharedRefBase::make<PowerCallback>();
  std::shared_ptr<CommonCallback> common = ndk::SharedRefBase::make<CommonCallback>();
  std::shared_ptr<P2pCallback> p2pCallback = ndk::SharedRefBase::make<P2pCallback>();
};

}  // namespace

int registerCallbacksAndStay(const ServiceNames& names, std::shared_ptr<void>* held) {
  // The service asks the callbacks for their descriptor when they arrive, the one-way
  // registration's included: a thread must be there to answer.
  ABinderProcess_startThreadPool();
  auto holdings = std::make_shared<Holdings>();
  *held = holdings;
  holdings->sta = supplicant::IMeskSupplicantStaIface::fromBinder(
      ndk::SpAIBinder(AServiceManager_checkService(names.sta.c_str())));
  holdings->p2p = supplicant::IMeskSupplicantP2pIface::fromBinder(
      ndk::SpAIBinder(AServiceManager_checkService(names.p2p.c_str())));
  if (holdings->sta == nullptr || holdings->p2p == nullptr) return 1;
  if (!holdings->sta->registerMeskCallback(holdings->power).isOk()) return 2;
  if (!holdings->sta->registerCommonCallback(holdings->common).isOk()) return 3;
  if (!holdings->p2p->registerMeskP2pIfaceCallback(holdings->p2pCallback).isOk()) return 4;
  std::vector<supplicant::MeskSignalPollResult> results;
  if (!holdings->sta->getMeskSignalPollResults("3", &results).isOk()) return 5;
  // The one-way registration is ordered only with later one-way calls, so ask until it shows.
  bool failed = false;
  bool allHeld = eventually([&] {
    int32_t count = 0;
    failed = !holdings->sta->doIntCommand("callbacks-held", "", &count).isOk();
    return failed || count == 3;
  });
  if (failed) return 6;
  return allHeld ? 0 : 7;
}

}  // namespace mesk_e2e
