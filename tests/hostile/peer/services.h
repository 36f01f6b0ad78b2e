// The two services under attack as a well-behaved raw client sees them: the registry (the context
// manager, handle 0) and the reference station service found through it, their normal calls with
// the answers the services must give, and the health check run after every attack.
//
// Calls use the calling thread's state only; a Target may be shared by threads once made.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "raw_binder.h"
#include "transaction.h"
#include "wire.h"

namespace hostile {

inline constexpr char kRegistryDescriptor[] = "android.os.IServiceManager";
inline constexpr char kStationDescriptor[] =
    "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIface";
inline constexpr char kP2pDescriptor[] =
    "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantP2pIface";
inline constexpr char kStationName[] =
    "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIface/default";
inline constexpr char kRegistryName[] = "manager";
inline constexpr uint32_t kRegistryHandle = 0;

enum : uint32_t {
  kGetService = 1,
  kCheckService = 2,
  kAddService = 3,
  kListServices = 4,
  kRegisterForNotifications = 5,
  kUnregisterForNotifications = 6,
  kIsDeclared = 7,
};
enum : uint32_t {
  kDoIntCommand = 1,
  kDoStringCommand = 2,
  kGetWifiGenerationStatus = 3,
  kRegisterMeskCallback = 4,
  kRegisterCommonCallback = 5,
  kGetMeskSignalPollResults = 6,
  kSetP2pAllowed = 7,
};
inline constexpr uint32_t kPingTransaction = 0x5f504e47;       // '_PNG'
inline constexpr uint32_t kDumpTransaction = 0x5f444d50;       // '_DMP'
inline constexpr uint32_t kInterfaceTransaction = 0x5f4e5446;  // '_NTF'
inline constexpr uint32_t kShellCommandTransaction = 0x5f434d44;
inline constexpr uint32_t kGetInterfaceVersion = 0x00ffffff;
inline constexpr uint32_t kGetInterfaceHash = 0x00fffffe;
inline constexpr int32_t kInterfaceVersion = 2;
inline constexpr char kInterfaceHash[] = "a51c0e9f27b8d4603e1f95ca07d2b8e4f16c3a59";

// The station's state string when nothing is registered and peer-to-peer is not allowed.
inline constexpr char kCleanStationState[] =
    "p2pAllowed=false meskCallback=no commonCallback=no p2pCallback=no";

// A status header and what follows it, read from a data reply.
struct StatusHeader {
  int32_t exception = 0;
  std::string message;
  int32_t serviceCode = 0;
};
// False when the reply does not start with a readable status header.
bool readStatusHeader(ParcelReader* reader, StatusHeader* header);
// "EX_NONE", "EX_ILLEGAL_ARGUMENT \"...\"", "EX_SERVICE_SPECIFIC 5 \"...\"".
std::string describe(const StatusHeader& header);

// A connection of its own with the station's handle held.
struct Target {
  std::unique_ptr<RawBinder> binder;
  uint32_t station = 0;
};

// Opens a connection and finds the station through the registry; `mapSize` is its receive space.
std::optional<Target> connect(std::string* error, size_t mapSize = RawBinder::kDefaultMapSize);

// checkService(name): the binder object of the reply (a handle is not acquired: it lives only as
// long as the reply), or nullopt for a null binder. `failed` and `problem` say when the call
// itself went wrong.
std::optional<flat_binder_object> checkService(RawBinder& binder, const std::string& name,
                                               bool* failed, std::string* problem);

// Requests with a correct token and arguments, for attacks to start from or cut.
Parcel stationRequest();
Parcel registryRequest();
Parcel doIntCommandRequest(const std::string& command, const std::string& argument);
Parcel doStringCommandRequest(const std::string& command, const std::string& argument);

// The call and its checked answer: the int or string, or nullopt with `problem` set.
std::optional<int32_t> doIntCommand(const Target& target, const std::string& command,
                                    const std::string& argument, std::string* problem);
std::optional<std::string> doStringCommand(const Target& target, const std::string& command,
                                           const std::string& argument, std::string* problem);
// The int answer to a reply (EX_NONE then an int32); `problem` otherwise.
std::optional<int32_t> intAnswer(const Response& response, std::string* problem);
std::optional<std::string> stringAnswer(const Response& response, std::string* problem);

// The processes under attack and the counts they must come back to.
struct Victims {
  pid_t registry = 0;
  pid_t station = 0;
  size_t registryFds = 0;
  size_t stationFds = 0;
};

// Records the descriptor counts; false (and why) when either process cannot be read.
bool takeBaseline(Victims* victims, std::string* problem);

// Both services answer their normal calls correctly, the station is in its clean state, both
// processes still run and their descriptor counts come back to the baseline. "" when healthy,
// else what is wrong.
std::string checkHealth(const Target& observer, const Victims& victims);

}  // namespace hostile
