// Multi-process fuzzer: three binder processes on one in-memory device, the service registry,
// the reference supplicant (both services) and a client, exchange the transactions the input
// makes the client send: typed calls through the library's proxies (commands that make the
// service call back into the client's callbacks, one-way and two-way, included), registry
// lookups, and raw transactions of any code, flags, token and payload, binders and file
// descriptors included, to the services and to the registry.
//
// Typed calls must give the reference service's answers. After each input the client drops what
// it made and the service its callbacks, and then the device must come back to its steady state:
// every buffer given back, no node or reference more than before, no file descriptor left open,
// and every object the client made gone. After an input whose request left the registry holding a
// binder (a registration it answered ok), the client starts anew, and its death makes the registry
// let go.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <binder_private.h>
#include <service_manager_protocol.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_values.h"
#include "interface_table.h"
#include "memory_world.h"
#include "package_binders.h"
#include "parcel_items.h"
#include "reference_answers.h"
#include "reference_service.h"

namespace mesk_fuzz {

namespace {

using StaTable = InterfaceTable<supplicant::IMeskSupplicantStaIface>;
using StaMethods = decltype(std::tuple_cat(StaTable::Methods{},
                                           MetaMethods<supplicant::IMeskSupplicantStaIface>{}));
using P2pTable = InterfaceTable<supplicant::IMeskSupplicantP2pIface>;
using P2pMethods = decltype(std::tuple_cat(P2pTable::Methods{},
                                           MetaMethods<supplicant::IMeskSupplicantP2pIface>{}));

// What one input's client holds: its callback objects and a stub of a service interface (which
// the service must take for no callback), the binders it may put into parcels, and the remote
// ones it may send transactions to.
struct Client {
  explicit Client(const MemoryWorld& world) {
    keep(ndk::SharedRefBase::make<FuzzStaCallback>());
    keep(ndk::SharedRefBase::make<FuzzCommonCallback>());
    keep(ndk::SharedRefBase::make<FuzzP2pCallback>());
    keep(ndk::SharedRefBase::make<FuzzStaIface>());
    for (const ndk::SpAIBinder* remote : {&world.sta(), &world.p2p(), &world.registry()}) {
      addRemote(*remote);
    }
  }

  template <typename Stub>
  void keep(std::shared_ptr<Stub> stub) {
    binders.push_back(stub->asBinder());
    objects.push_back(std::move(stub));
  }
  void addRemote(const ndk::SpAIBinder& remote) {
    binders.push_back(remote);
    remotes.push_back(remote);
  }

  std::vector<std::shared_ptr<ndk::SharedRefBase>> objects;
  std::vector<ndk::SpAIBinder> binders{ndk::SpAIBinder()};
  std::vector<ndk::SpAIBinder> remotes;
  // The registry took a request that leaves it holding a binder.
  bool registered = false;
};

template <typename T>
void takeArgument(FuzzInput& in, const Client&, T* value) {
  take(in, value);
}

template <typename Callback>
void takeArgument(FuzzInput& in, const Client& client, std::shared_ptr<Callback>* value) {
  *value = Callback::fromBinder(client.binders[in.below(client.binders.size())]);
}

// The reference service's commands are words of capitals, digits and underscores; anything else
// it echoes.
bool looksLikeACommand(const std::string& text) {
  for (char c : text) {
    if ((c < 'A' || c > 'Z') && (c < '0' || c > '9') && c != '_') return false;
  }
  return !text.empty();
}

// doIntCommand and doStringCommand: a command and its argument.
template <typename Arguments>
constexpr bool kIsCommand = false;
template <>
constexpr bool kIsCommand<std::tuple<std::string, std::string>> = true;

// The reference service's answers, for arguments that could be sent.
template <typename M, typename Arguments, typename Result>
void checkAnswer(const Arguments& arguments, const ndk::ScopedAStatus& status,
                 const Result* result) {
  constexpr transaction_code_t code = M::kCode;
  const std::string described = status.getDescription();
  if constexpr (kIsCommand<Arguments>) {
    const auto& [command, argument] = arguments;
    if (command == mesk_tools::kFailCommand) {
      FUZZ_EXPECT(status.getServiceSpecificError() == mesk_tools::failureCode(argument),
                  "FAIL %s came back as %s", argument.c_str(), described.c_str());
      return;
    }
    FUZZ_EXPECT(status.isOk(), "command %u came back as %s", code, described.c_str());
    if constexpr (std::is_same_v<Result, int32_t>) {
      FUZZ_EXPECT(*result == mesk_tools::intCommandAnswer(command), "doIntCommand answered %d",
                  *result);
    } else if (!looksLikeACommand(command)) {
      FUZZ_EXPECT(*result == mesk_tools::stringCommandEcho(command, argument),
                  "doStringCommand did not echo what is no command: \"%s\" \"%s\" gave \"%s\"",
                  command.c_str(), argument.c_str(), result->c_str());
    }
    return;
  }
  FUZZ_EXPECT(status.isOk(), "method %u came back as %s", code, described.c_str());
  if constexpr (std::is_same_v<Result, supplicant::WifiGenerationStatus>) {
    FUZZ_EXPECT(mesk_tools::sameRecord(*result, mesk_tools::generationStatus()),
                "the generation status changed on the way");
  } else if constexpr (std::is_same_v<Result, std::vector<supplicant::MeskSignalPollResult>>) {
    FUZZ_EXPECT(
        mesk_tools::sameRecords(*result, mesk_tools::signalPollResultsFor(std::get<0>(arguments))),
        "the signal-poll results changed on the way");
  } else if constexpr (M::kCode == kGetInterfaceVersion) {
    FUZZ_EXPECT(*result == M::Interface::version, "the service reports version %d", *result);
  } else if constexpr (M::kCode == kGetInterfaceHash) {
    FUZZ_EXPECT(*result == M::Interface::hash, "the service reports another hash");
  }
}

template <typename M, typename Interface>
void typedCall(FuzzInput& in, const Client& client, Interface& proxy) {
  using Result = typename M::Result;
  typename M::Arguments arguments{};
  std::apply([&](auto&... value) { (takeArgument(in, client, &value), ...); }, arguments);
  const bool sendable =
      std::apply([](const auto&... value) { return wireOf(value...); }, arguments).status ==
      STATUS_OK;
  if constexpr (std::is_void_v<Result>) {
    const ndk::ScopedAStatus status =
        std::apply([&](const auto&... value) { return (proxy.*M::kPointer)(value...); }, arguments);
    if (sendable) checkAnswer<M>(arguments, status, static_cast<const int*>(nullptr));
  } else {
    Result result{};
    const ndk::ScopedAStatus status = std::apply(
        [&](const auto&... value) { return (proxy.*M::kPointer)(value..., &result); }, arguments);
    if (sendable) checkAnswer<M>(arguments, status, &result);
  }
}

// A command of the reference service, with an argument from the input.
void command(FuzzInput& in, supplicant::IMeskSupplicantStaIface& sta) {
  constexpr const char* kCommands[] = {
      mesk_tools::kHelpCommand,       mesk_tools::kEventCommand,
      mesk_tools::kEventPowerCommand, mesk_tools::kEventCommonCommand,
      mesk_tools::kEventP2pCommand,   mesk_tools::kStateCommand,
      mesk_tools::kCallerCommand,     mesk_tools::kCallbackInfoCommand,
      mesk_tools::kFailCommand};
  const std::string name = in.pick(kCommands);
  std::string argument;
  take(in, &argument);
  std::string answer;
  const ndk::ScopedAStatus status = sta.doStringCommand(name, argument, &answer);
  if (isValidUtf8(argument)) {
    checkAnswer<std::tuple_element_t<1, StaTable::Methods>>(std::make_tuple(name, argument), status,
                                                            &answer);
  }
}

constexpr transaction_code_t kRawCodes[] = {
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    0,
    kGetInterfaceVersion,
    kGetInterfaceHash,
    mesk_tools::kPingCode,
    mesk_tools::kInterfaceCode,
    mesk_tools::kDumpCode,
    mesk_tools::kShellCommandCode,
};

// Any code, flags, token and payload, to a service or the registry. A request to the registry
// that may leave it holding a binder goes two-way, so that its answer tells whether it does.
void rawTransaction(FuzzInput& in, Client* client, int fd) {
  const ndk::SpAIBinder& target = client->remotes[in.below(client->remotes.size())];
  const transaction_code_t code = in.flag() ? in.pick(kRawCodes) : in.number<uint32_t>();
  constexpr binder_flags_t kFlags[] = {kTwoWayFlags, kOneWayFlags, 0, FLAG_ONEWAY,
                                       FLAG_CLEAR_BUF | FLAG_ONEWAY};
  binder_flags_t flags = in.below(8) == 0 ? in.number<uint32_t>() : in.pick(kFlags);
  ndk::ScopedAParcel request;
  switch (in.below(3)) {
    case 0:
      request.set(AParcel_create());
      break;
    case 1: {
      const ndk::SpAIBinder& other = client->remotes[in.below(client->remotes.size())];
      (void)AIBinder_prepareTransaction(other.get(), request.getR());
      break;
    }
    default:
      (void)AIBinder_prepareTransaction(target.get(), request.getR());
      break;
  }
  if (request.get() == nullptr) request.set(AParcel_create());
  writeItems(in, ItemSources{&client->binders, fd}, request.get());
  const bool toRegistry = target != client->remotes[0] && target != client->remotes[1];
  // A registration, and a request for notifications, whose callback the registry keeps.
  const bool keeps = toRegistry && (code == binder::service_manager::kAddService ||
                                    code == binder::service_manager::kRegisterForNotifications);
  if (keeps) flags &= ~FLAG_ONEWAY;
  ndk::ScopedAParcel reply;
  if (AIBinder_transact(target.get(), code, request.getR(), reply.getR(), flags) != STATUS_OK ||
      (flags & FLAG_ONEWAY) != 0) {
    return;
  }
  ndk::ScopedAStatus status;
  if (AParcel_readStatusHeader(reply.get(), status.getR()) == STATUS_OK && keeps && status.isOk()) {
    client->registered = true;
  }
}

void lookUp(FuzzInput& in, Client* client) {
  std::string name;
  switch (in.below(4)) {
    case 0:
      name = mesk_tools::staServiceName(MemoryWorld::kInstance);
      break;
    case 1:
      name = binder::service_manager::kRegistryName;
      break;
    default:
      take(in, &name);
      break;
  }
  ndk::SpAIBinder found(AServiceManager_checkService(name.c_str()));
  if (found.get() != nullptr) client->addRemote(found);
}

void step(FuzzInput& in, const MemoryWorld& world, Client* client, int fd) {
  switch (in.below(6)) {
    case 0: {
      const auto sta = supplicant::IMeskSupplicantStaIface::fromBinder(world.sta());
      visitMethodAt<StaMethods>(in.below(std::tuple_size_v<StaMethods>), [&](auto method) {
        typedCall<decltype(method)>(in, *client, *sta);
      });
      return;
    }
    case 1: {
      const auto p2p = supplicant::IMeskSupplicantP2pIface::fromBinder(world.p2p());
      visitMethodAt<P2pMethods>(in.below(std::tuple_size_v<P2pMethods>), [&](auto method) {
        typedCall<decltype(method)>(in, *client, *p2p);
      });
      return;
    }
    case 2:
      command(in, *supplicant::IMeskSupplicantStaIface::fromBinder(world.sta()));
      return;
    case 3:
      lookUp(in, client);
      return;
    default:
      rawTransaction(in, client, fd);
      return;
  }
}

MemoryWorld& world() {
  static MemoryWorld instance;
  return instance;
}

// The client's calls of one input, on a thread of its own that acts for the client and ends when
// they are done; what they made is watched in `made`.
void runSteps(const uint8_t* data, size_t size, MemoryWorld& world,
              std::vector<std::weak_ptr<ndk::SharedRefBase>>* made, bool* registered) {
  std::thread([&] {
    ABinderMemoryProcess_bindThread(world.client());
    FuzzInput in(data, size);
    Client client(world);
    for (const auto& object : client.objects) made->push_back(object);
    const size_t steps = 1 + in.below(8);
    for (size_t i = 0; i < steps && !in.empty(); ++i) step(in, world, &client, nullDescriptor());
    *registered = client.registered;
  }).join();
}

}  // namespace

}  // namespace mesk_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mesk_fuzz;
  (void)nullDescriptor();
  MemoryWorld& steady = world();
  const std::vector<int> fds = openFds();
  std::vector<std::weak_ptr<ndk::SharedRefBase>> made;
  bool registered = false;
  runSteps(data, size, steady, &made, &registered);
  steady.letGo(registered);
  steady.expectSteady(made, fds);
  return 0;
}
