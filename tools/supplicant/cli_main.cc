// mesk-supplicant-cli: calls the supplicant's services from the command line, one method per
// command (see usageText in cli_args.cc).
#include <aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h>
#include <android/binder_manager.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli_args.h"
#include "printing_callbacks.h"
#include "reference_service.h"
#include "service_registry.h"
#include "value_format.h"

namespace mesk_tools {
namespace {

using supplicant::ICommonSupplicantStaIfaceCallback;
using supplicant::IMeskSupplicantP2pIface;
using supplicant::IMeskSupplicantP2pIfaceCallback;
using supplicant::IMeskSupplicantStaIface;
using supplicant::IMeskSupplicantStaIfaceCallback;

enum ExitCode : int {
  kExitOk = 0,
  kExitCallFailed = 1,
  kExitUsage = 2,
  kExitUnreachable = 3,
};

void complain(const std::string& message) {
  std::fprintf(stderr, "mesk-supplicant-cli: %s\n", message.c_str());
}

int callFailed(const char* method, const ndk::ScopedAStatus& status) {
  complain(std::string(method) + " failed: " + describe(status));
  return kExitCallFailed;
}

std::string devicePath() {
  const char* path = std::getenv("BINDER_DEVICE");
  return path != nullptr && path[0] != '\0' ? path : "/dev/binder";
}

template <typename Interface>
std::shared_ptr<Interface> findService(const std::string& name) {
  ndk::SpAIBinder binder(AServiceManager_getService(name.c_str()));
  if (binder.get() == nullptr) {
    if (access(devicePath().c_str(), R_OK | W_OK) != 0) {
      complain("no binder driver at " + devicePath() + " (set BINDER_DEVICE for another device)");
    } else {
      complain("service \"" + name +
               "\" is not available (do binder-servicemanager and mesk-supplicant-service run?)");
    }
    return nullptr;
  }
  std::shared_ptr<Interface> service = Interface::fromBinder(binder);
  if (service == nullptr) complain("service \"" + name + "\" is not a " + Interface::descriptor);
  return service;
}

void listenFor(int seconds) {
  printLine("listening for events for " + std::to_string(seconds) + " s");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

int registerStationCallbacks(IMeskSupplicantStaIface& sta, int seconds) {
  ABinderProcess_startThreadPool();
  std::shared_ptr<IMeskSupplicantStaIfaceCallback> mesk = newPrintingMeskCallback();
  std::shared_ptr<ICommonSupplicantStaIfaceCallback> common = newPrintingCommonCallback();
  ndk::ScopedAStatus status = sta.registerMeskCallback(mesk);
  if (!status.isOk()) return callFailed("registerMeskCallback", status);
  status = sta.registerCommonCallback(common);
  if (!status.isOk()) return callFailed("registerCommonCallback", status);
  listenFor(seconds);
  // Leaving the service with callbacks into a process that is about to exit would only
  // make its next events fail.
  status = sta.registerMeskCallback(nullptr);
  if (!status.isOk()) return callFailed("registerMeskCallback(null)", status);
  status = sta.registerCommonCallback(nullptr);
  if (!status.isOk()) return callFailed("registerCommonCallback(null)", status);
  return kExitOk;
}

int registerP2pCallback(IMeskSupplicantP2pIface& p2p, int seconds) {
  ABinderProcess_startThreadPool();
  std::shared_ptr<IMeskSupplicantP2pIfaceCallback> callback = newPrintingP2pCallback();
  ndk::ScopedAStatus status = p2p.registerMeskP2pIfaceCallback(callback);
  if (!status.isOk()) return callFailed("registerMeskP2pIfaceCallback", status);
  listenFor(seconds);
  status = p2p.registerMeskP2pIfaceCallback(nullptr);
  if (!status.isOk()) return callFailed("registerMeskP2pIfaceCallback(null)", status);
  return kExitOk;
}

template <typename Interface>
int printVersionOrHash(const std::string& instance, bool hash) {
  const std::string name = std::string(Interface::descriptor) + "/" + instance;
  std::shared_ptr<Interface> service = findService<Interface>(name);
  if (service == nullptr) return kExitUnreachable;
  std::string text;
  ndk::ScopedAStatus status;
  if (hash) {
    status = service->getInterfaceHash(&text);
  } else {
    int32_t version = 0;
    status = service->getInterfaceVersion(&version);
    text = std::to_string(version);
  }
  if (!status.isOk()) return callFailed(hash ? "getInterfaceHash" : "getInterfaceVersion", status);
  std::printf("%s %s\n", Interface::descriptor, text.c_str());
  return kExitOk;
}

int printVersionsOrHashes(const std::string& instance, bool hash) {
  int sta = printVersionOrHash<IMeskSupplicantStaIface>(instance, hash);
  if (sta != kExitOk) return sta;
  return printVersionOrHash<IMeskSupplicantP2pIface>(instance, hash);
}

// A class that only gives our requests to the registry their interface token.
void* requestOnlyCreate(void* args) { return args; }
void requestOnlyDestroy(void* /*userData*/) {}
binder_status_t requestOnlyTransact(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_UNKNOWN_TRANSACTION;
}

// The registry's own listServices request: AServiceManager_* has no listing.
int listServices() {
  ndk::SpAIBinder registry(AServiceManager_checkService(servicemanager::kRegistryServiceName));
  if (registry.get() == nullptr) {
    complain("the service manager does not publish itself as \"" +
             std::string(servicemanager::kRegistryServiceName) + "\"");
    return kExitUnreachable;
  }
  static const AIBinder_Class* clazz =
      AIBinder_Class_define(servicemanager::kServiceManagerDescriptor, requestOnlyCreate,
                            requestOnlyDestroy, requestOnlyTransact);
  // The platform's own client may have bound the proxy to its class of the same interface.
  const AIBinder_Class* bound = AIBinder_getClass(registry.get());
  bool usable = AIBinder_associateClass(registry.get(), clazz) ||
                (bound != nullptr && std::strcmp(AIBinder_Class_getDescriptor(bound),
                                                 servicemanager::kServiceManagerDescriptor) == 0);
  if (!usable) {
    complain("\"manager\" is not a service manager");
    return kExitUnreachable;
  }
  AParcel* request = nullptr;
  binder_status_t sent = AIBinder_prepareTransaction(registry.get(), &request);
  if (sent == STATUS_OK) sent = AParcel_writeInt32(request, servicemanager::kDumpPriorityAll);
  ndk::ScopedAParcel reply;
  if (sent == STATUS_OK) {
    sent = AIBinder_transact(registry.get(), servicemanager::kListServicesTransaction, &request,
                             reply.getR(), 0);
  } else {
    AParcel_delete(request);
  }
  if (sent != STATUS_OK) return callFailed("listServices", ndk::ScopedAStatus::fromStatus(sent));
  ndk::ScopedAStatus status;
  binder_status_t read = AParcel_readStatusHeader(reply.get(), status.getR());
  if (read != STATUS_OK) return callFailed("listServices", ndk::ScopedAStatus::fromStatus(read));
  if (!status.isOk()) return callFailed("listServices", status);
  std::vector<std::string> names;
  read = ndk::AParcel_readData(reply.get(), &names);
  if (read != STATUS_OK) return callFailed("listServices", ndk::ScopedAStatus::fromStatus(read));
  for (const std::string& name : names) std::printf("%s\n", quoted(name).c_str());
  return kExitOk;
}

int runStationCommand(const CliRequest& request) {
  std::shared_ptr<IMeskSupplicantStaIface> sta =
      findService<IMeskSupplicantStaIface>(staServiceName(request.instance));
  if (sta == nullptr) return kExitUnreachable;
  const std::vector<std::string>& data = request.data;
  ndk::ScopedAStatus status;
  switch (request.command) {
    case CliCommand::kIntCommand: {
      int32_t result = 0;
      status = sta->doIntCommand(data[0], data[1], &result);
      if (!status.isOk()) return callFailed("doIntCommand", status);
      std::printf("%d\n", result);
      return kExitOk;
    }
    case CliCommand::kStringCommand: {
      std::string result;
      status = sta->doStringCommand(data[0], data[1], &result);
      if (!status.isOk()) return callFailed("doStringCommand", status);
      std::printf("%s\n", quoted(result).c_str());
      return kExitOk;
    }
    case CliCommand::kGenerationStatus: {
      supplicant::WifiGenerationStatus result;
      status = sta->getWifiGenerationStatus(&result);
      if (!status.isOk()) return callFailed("getWifiGenerationStatus", status);
      std::printf("%s\n", format(result).c_str());
      return kExitOk;
    }
    case CliCommand::kSignalPoll: {
      std::vector<supplicant::MeskSignalPollResult> results;
      status = sta->getMeskSignalPollResults(data[0], &results);
      if (!status.isOk()) return callFailed("getMeskSignalPollResults", status);
      std::printf("%zu %s\n", results.size(), results.size() == 1 ? "record" : "records");
      for (const auto& result : results) std::printf("%s\n", format(result).c_str());
      return kExitOk;
    }
    case CliCommand::kSetP2pAllowed:
      status = sta->setP2pAllowedWhenInfraStaDisabled(request.allowed);
      if (!status.isOk()) return callFailed("setP2pAllowedWhenInfraStaDisabled", status);
      return kExitOk;
    case CliCommand::kRegisterCallbacks:
      return registerStationCallbacks(*sta, request.seconds);
    default:
      complain("internal error: not a station command");
      return kExitUsage;
  }
}

int run(const CliRequest& request) {
  switch (request.command) {
    case CliCommand::kHelp:
      std::fputs(usageText().c_str(), stdout);
      return kExitOk;
    case CliCommand::kVersion:
      return printVersionsOrHashes(request.instance, false);
    case CliCommand::kHash:
      return printVersionsOrHashes(request.instance, true);
    case CliCommand::kList:
      return listServices();
    case CliCommand::kP2pRegister: {
      std::shared_ptr<IMeskSupplicantP2pIface> p2p =
          findService<IMeskSupplicantP2pIface>(p2pServiceName(request.instance));
      if (p2p == nullptr) return kExitUnreachable;
      return registerP2pCallback(*p2p, request.seconds);
    }
    default:
      return runStationCommand(request);
  }
}

}  // namespace
}  // namespace mesk_tools

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  mesk_tools::CliParse parse = mesk_tools::parseCommandLine(words);
  if (!parse.ok) {
    std::fprintf(stderr, "mesk-supplicant-cli: %s\n\n%s", parse.error.c_str(),
                 mesk_tools::usageText().c_str());
    return mesk_tools::kExitUsage;
  }
  return mesk_tools::run(parse.request);
}
