#include "services.h"

#include <chrono>
#include <thread>

#include "process_stats.h"

namespace hostile {

namespace {

constexpr int32_t kExceptionServiceSpecific = -8;
// Descriptors close when a service gives a buffer back, which may be a moment after the answer.
constexpr std::chrono::milliseconds kFdSettleTime{3000};

const char* exceptionName(int32_t exception) {
  switch (exception) {
    case 0:
      return "EX_NONE";
    case -1:
      return "EX_SECURITY";
    case -2:
      return "EX_BAD_PARCELABLE";
    case -3:
      return "EX_ILLEGAL_ARGUMENT";
    case -4:
      return "EX_NULL_POINTER";
    case -5:
      return "EX_ILLEGAL_STATE";
    case -7:
      return "EX_UNSUPPORTED_OPERATION";
    case -8:
      return "EX_SERVICE_SPECIFIC";
    default:
      return nullptr;
  }
}

// Waits for a descriptor count to come back to `baseline`; the last count seen.
size_t settledFds(pid_t pid, size_t baseline) {
  auto deadline = std::chrono::steady_clock::now() + kFdSettleTime;
  size_t count = 0;
  for (;;) {
    count = fdCount(pid);
    if (count == baseline || std::chrono::steady_clock::now() >= deadline) return count;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

bool readStatusHeader(ParcelReader* reader, StatusHeader* header) {
  if (!reader->int32(&header->exception)) return false;
  if (header->exception == 0) return true;
  int32_t noTrace = 0;
  if (!reader->string(&header->message) || !reader->int32(&noTrace)) return false;
  if (header->exception == kExceptionServiceSpecific) return reader->int32(&header->serviceCode);
  return true;
}

std::string describe(const StatusHeader& header) {
  const char* name = exceptionName(header.exception);
  std::string text = name != nullptr ? name : "exception " + std::to_string(header.exception);
  if (header.exception == kExceptionServiceSpecific) {
    text += " " + std::to_string(header.serviceCode);
  }
  if (!header.message.empty()) text += " \"" + header.message + "\"";
  return text;
}

Parcel stationRequest() {
  Parcel parcel;
  parcel.token(kStationDescriptor);
  return parcel;
}

Parcel registryRequest() {
  Parcel parcel;
  parcel.token(kRegistryDescriptor);
  return parcel;
}

Parcel doIntCommandRequest(const std::string& command, const std::string& argument) {
  Parcel parcel = stationRequest();
  parcel.string(command).string(argument);
  return parcel;
}

Parcel doStringCommandRequest(const std::string& command, const std::string& argument) {
  return doIntCommandRequest(command, argument);
}

namespace {

// A checkService call and what its reply carries. With `keep`, the reply's buffer is left to the
// caller (response.buffer), so that a handle in it can be acquired before it goes.
struct LookUp {
  Response response;
  bool failed = true;
  std::string problem;
  std::optional<flat_binder_object> object;  // nullopt for a null binder
};

LookUp lookUp(RawBinder& binder, const std::string& name, bool keep) {
  LookUp result;
  Parcel request = registryRequest();
  request.string(name);
  CallOptions options;
  options.keepBuffer = keep;
  result.response = transact(binder, outgoing(kRegistryHandle, kCheckService, request), options);
  const std::string call = "checkService(" + name + "): ";
  if (result.response.came != Came::kReply) {
    result.problem = call + describe(result.response);
    return result;
  }
  ParcelReader reader(result.response.data, result.response.offsets);
  StatusHeader header;
  flat_binder_object object{};
  int32_t stability = 0;
  if (!readStatusHeader(&reader, &header) || header.exception != 0) {
    result.problem = call + describe(header);
  } else if (!reader.binder(&object, &stability)) {
    result.problem = call + "no binder in the reply";
  } else {
    result.failed = false;
    if (object.hdr.type != BINDER_TYPE_BINDER || object.binder != 0) result.object = object;
  }
  return result;
}

}  // namespace

std::optional<flat_binder_object> checkService(RawBinder& binder, const std::string& name,
                                               bool* failed, std::string* problem) {
  LookUp result = lookUp(binder, name, /*keep=*/false);
  *failed = result.failed;
  *problem = result.problem;
  return result.object;
}

std::optional<Target> connect(std::string* error, size_t mapSize) {
  Target target;
  target.binder = RawBinder::open(mapSize, error);
  if (target.binder == nullptr) return std::nullopt;
  // The handle must be held before the reply that carries it is given back.
  LookUp station = lookUp(*target.binder, kStationName, /*keep=*/true);
  bool found = station.object && station.object->hdr.type == BINDER_TYPE_HANDLE;
  if (found) acquireHandle(*target.binder, station.object->handle);
  if (station.response.buffer != 0) freeBuffer(*target.binder, station.response.buffer);
  if (!found) {
    *error = station.failed ? station.problem : "the registry does not know the station service";
    return std::nullopt;
  }
  target.station = station.object->handle;
  return target;
}

namespace {

// The value after an EX_NONE status header, read by `read`; `problem` otherwise.
template <typename Value>
std::optional<Value> answer(const Response& response, bool (ParcelReader::*read)(Value*),
                            const char* what, std::string* problem) {
  if (response.came != Came::kReply) {
    *problem = describe(response);
    return std::nullopt;
  }
  ParcelReader reader(response.data, response.offsets);
  StatusHeader header;
  Value value{};
  if (!readStatusHeader(&reader, &header)) {
    *problem = "a reply without a status header";
  } else if (header.exception != 0) {
    *problem = describe(header);
  } else if (!(reader.*read)(&value)) {
    *problem = std::string("EX_NONE without the ") + what;
  } else {
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int32_t> intAnswer(const Response& response, std::string* problem) {
  return answer(response, &ParcelReader::int32, "int", problem);
}

std::optional<std::string> stringAnswer(const Response& response, std::string* problem) {
  return answer(response, &ParcelReader::string, "string", problem);
}

std::optional<int32_t> doIntCommand(const Target& target, const std::string& command,
                                    const std::string& argument, std::string* problem) {
  Parcel request = doIntCommandRequest(command, argument);
  return intAnswer(transact(*target.binder, outgoing(target.station, kDoIntCommand, request)),
                   problem);
}

std::optional<std::string> doStringCommand(const Target& target, const std::string& command,
                                           const std::string& argument, std::string* problem) {
  Parcel request = doStringCommandRequest(command, argument);
  return stringAnswer(transact(*target.binder, outgoing(target.station, kDoStringCommand, request)),
                      problem);
}

bool takeBaseline(Victims* victims, std::string* problem) {
  for (auto [pid, count, who] : {std::tuple{victims->registry, &victims->registryFds, "registry"},
                                 std::tuple{victims->station, &victims->stationFds, "station"}}) {
    if (!isRunning(pid)) {
      *problem = std::string("the ") + who + " (pid " + std::to_string(pid) + ") is not running";
      return false;
    }
    *count = fdCount(pid);
  }
  return true;
}

std::string checkHealth(const Target& observer, const Victims& victims) {
  std::string problem;
  bool failed = false;
  std::optional<flat_binder_object> station =
      checkService(*observer.binder, kStationName, &failed, &problem);
  if (failed) return "registry: " + problem;
  if (!station || station->hdr.type != BINDER_TYPE_HANDLE || station->handle != observer.station) {
    return "registry: checkService(station) names another binder";
  }
  std::optional<flat_binder_object> registry =
      checkService(*observer.binder, kRegistryName, &failed, &problem);
  if (failed) return "registry: " + problem;
  if (!registry) return "registry: checkService(manager) is null";

  std::optional<int32_t> length = doIntCommand(observer, "HOSTILE", "peer", &problem);
  if (length != 7)
    return "station: doIntCommand(HOSTILE, peer): " + (length ? std::to_string(*length) : problem);
  std::optional<std::string> echo = doStringCommand(observer, "PING", "hostile", &problem);
  if (echo != "PING:hostile")
    return "station: doStringCommand(PING, hostile): " + (echo ? *echo : problem);
  std::optional<std::string> state = doStringCommand(observer, "STATE", "", &problem);
  if (state != kCleanStationState) return "station: STATE: " + (state ? *state : problem);

  for (auto [pid, baseline, who] : {std::tuple{victims.registry, victims.registryFds, "registry"},
                                    std::tuple{victims.station, victims.stationFds, "station"}}) {
    if (!isRunning(pid)) return std::string(who) + ": the process is gone";
    size_t fds = settledFds(pid, baseline);
    if (fds != baseline) {
      return std::string(who) + ": " + std::to_string(fds) + " descriptors open, baseline " +
             std::to_string(baseline);
    }
  }
  return "";
}

}  // namespace hostile
