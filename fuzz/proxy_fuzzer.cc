// Proxy fuzzer of one interface (MESK_FUZZ_INTERFACE names it): the library's proxy over a
// stand-in remote (a local binder of another class with the interface's descriptor, which the
// library treats as remote) makes a run of calls, its methods and the two meta operations, with
// arguments from the input. The input also answers for the remote: the transport status, and a
// reply that is well formed (a status header of any kind, then the result, some cut short),
// free-form items, or raw bytes. The interface's default implementation is none, the package's,
// or one that answers from the input.
//
// After each call it checks the proxy kept its promises: one transaction with the method's code
// and flags and exactly its arguments behind the interface token, none for a meta operation
// already cached; STATUS_UNKNOWN_TRANSACTION goes to the default implementation with the same
// arguments, any other transport failure comes back as it was; a status in the reply comes back
// with the output untouched; an ok reply gives exactly the result sent; a reply cut short never
// reads as ok. And nothing the input made outlives it.

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_values.h"
#include "interface_table.h"
#include "package_binders.h"
#include "parcel_items.h"
#include "scripted_remote.h"
#include "transaction_log.h"

#ifndef MESK_FUZZ_INTERFACE
#error "MESK_FUZZ_INTERFACE names the interface whose proxy is fuzzed"
#endif

namespace mesk_fuzz {

namespace {

using Interface = supplicant::MESK_FUZZ_INTERFACE;
using Table = InterfaceTable<Interface>;
using AllMethods = decltype(std::tuple_cat(Table::Methods{}, MetaMethods<Interface>{}));

enum class DefaultKind { kNone, kPackage, kFuzzed };

// How the remote answered one transaction.
struct Answer {
  bool reached = false;
  binder_status_t transport = STATUS_OK;
  // A well-formed reply: `header` in a status header, then `result` when it is ok.
  bool wellFormed = false;
  ndk::ScopedAStatus header;
  Wire result;
  // The reply was cut short: inside the status header, or after it.
  bool cutInHeader = false;
  bool cutInResult = false;
};

// The state one input's calls share.
struct Session {
  Session(FuzzInput& input, const PackageBinders& pool, mesk_test::ScriptedRemote& standIn)
      : in(input), binders(pool), remote(standIn), proxy(Interface::fromBinder(standIn.binder())) {}

  FuzzInput& in;
  const PackageBinders& binders;
  mesk_test::ScriptedRemote& remote;
  std::shared_ptr<Interface> proxy;
  DefaultKind defaultKind = DefaultKind::kNone;
  std::shared_ptr<Table::Implementation> fuzzedDefault;
  int fd = -1;
  // What the proxy must have cached: -1 and "-1" while nothing.
  int32_t cachedVersion = -1;
  std::string cachedHash = "-1";
};

template <typename T>
void takeArgument(Session& session, T* value) {
  take(session.in, value);
}

template <typename Callback>
void takeArgument(Session& session, std::shared_ptr<Callback>* value) {
  const std::vector<ndk::SpAIBinder>& all = session.binders.all();
  *value = Callback::fromBinder(all[session.in.below(all.size())]);
}

std::vector<uint8_t> tokenBytes(AIBinder* binder) {
  ndk::ScopedAParcel token;
  if (AIBinder_prepareTransaction(binder, token.getR()) != STATUS_OK) {
    broken("no request can be prepared for the stand-in remote");
  }
  return parcelBytes(token.get());
}

// Writes a reply whose result is of type Result (void: none).
template <typename Result>
binder_status_t writeWellFormed(Session& session, AParcel* reply, Answer* answer) {
  FuzzInput& in = session.in;
  answer->wellFormed = true;
  answer->header = takeStatus(in);
  ndk::ScopedAParcel full(AParcel_create());
  binder_status_t status = AParcel_writeStatusHeader(full.get(), answer->header.get());
  // As a dispatcher does: a status the header cannot carry is the transaction's failure.
  if (status != STATUS_OK) return status;
  const int32_t headerEnd = AParcel_getDataSize(full.get());
  if constexpr (!std::is_void_v<Result>) {
    if (answer->header.isOk()) {
      Result result{};
      take(in, &result);
      answer->result = wireOf(result);
      if (answer->result.status != STATUS_OK) return answer->result.status;
      (void)writeWire(full.get(), result);
    }
  }
  int32_t size = AParcel_getDataSize(full.get());
  if (size > 0 && in.below(4) == 0) {
    // Whole words: a copy is padded to a word with zeros, which may be what was cut.
    const int32_t cut = 4 * static_cast<int32_t>(in.below(static_cast<size_t>(size) / 4));
    answer->cutInHeader = cut < headerEnd;
    answer->cutInResult = !answer->cutInHeader;
    size = cut;
  }
  return AParcel_appendFrom(full.get(), reply, 0, size);
}

template <typename M>
binder_status_t answerCall(Session& session, const std::vector<uint8_t>& expectedRequest,
                           transaction_code_t code, const AParcel* request, AParcel* reply,
                           Answer* answer) {
  FUZZ_EXPECT(!answer->reached, "one call sent two transactions");
  answer->reached = true;
  FUZZ_EXPECT(code == M::kCode, "method %u went out as code %u", M::kCode, code);
  FUZZ_EXPECT(parcelBytes(request) == expectedRequest,
              "method %u sent other bytes than the token and its arguments", M::kCode);
  FuzzInput& in = session.in;
  if (in.below(4) == 0) {
    answer->transport = takeTransportStatus(in);
    if (answer->transport != STATUS_OK) return answer->transport;
  }
  const ItemSources sources{&session.binders.all(), session.fd};
  switch (in.below(4)) {
    case 0:
      writeItems(in, sources, reply);
      return STATUS_OK;
    case 1: {
      const std::vector<uint8_t> raw = in.bytes(256);
      (void)AParcel_unmarshal(reply, raw.data(), raw.size());
      return STATUS_OK;
    }
    default:
      answer->transport = writeWellFormed<typename M::Result>(session, reply, answer);
      return answer->transport;
  }
}

void setDefault(Session& session) {
  switch (session.in.below(3)) {
    case 0:
      Interface::default_impl = nullptr;
      return;
    case 1:
      session.defaultKind = DefaultKind::kPackage;
      Interface::default_impl = ndk::SharedRefBase::make<Table::Default>();
      return;
    default:
      session.defaultKind = DefaultKind::kFuzzed;
      session.fuzzedDefault = ndk::SharedRefBase::make<Table::Implementation>();
      session.fuzzedDefault->attach(&session.in);
      Interface::default_impl = session.fuzzedDefault;
      return;
  }
}

template <typename Result>
bool untouched(const Result& output, const Wire& before) {
  return wireOf(output).bytes == before.bytes;
}

// What the package's default answers: STATUS_UNKNOWN_TRANSACTION for a method, 0 and "" for the
// meta operations.
template <typename M, typename Result>
void checkPackageDefault(const ndk::ScopedAStatus& status, const Result* output,
                         const Wire& before) {
  if constexpr (M::kCode == kGetInterfaceVersion) {
    FUZZ_EXPECT(status.isOk() && *output == 0, "the default version came back as %s, %d",
                status.getDescription().c_str(), *output);
  } else if constexpr (M::kCode == kGetInterfaceHash) {
    FUZZ_EXPECT(status.isOk() && output->empty(), "the default hash came back as %s",
                status.getDescription().c_str());
  } else {
    FUZZ_EXPECT(status.getExceptionCode() == EX_TRANSACTION_FAILED &&
                    status.getStatus() == STATUS_UNKNOWN_TRANSACTION,
                "the package's default answered method %u with %s", M::kCode,
                status.getDescription().c_str());
    if constexpr (!std::is_void_v<Result>) {
      FUZZ_EXPECT(untouched(*output, before), "the package's default touched the output");
    }
  }
}

template <typename M, typename Result>
void checkFuzzedDefault(Session& session, const Wire& arguments, const ndk::ScopedAStatus& status,
                        const Result* output) {
  std::vector<Served> served = session.fuzzedDefault->takeServed();
  if constexpr (M::kCode == kGetInterfaceVersion || M::kCode == kGetInterfaceHash) {
    // A stub answers these itself, with the package's constants.
    FUZZ_EXPECT(served.empty() && status.isOk(), "the default's meta answer was %s",
                status.getDescription().c_str());
    if constexpr (M::kCode == kGetInterfaceVersion) {
      FUZZ_EXPECT(*output == Interface::version, "the default's version came back as %d", *output);
    } else {
      FUZZ_EXPECT(*output == Interface::hash, "the default's hash came back wrong");
    }
  } else {
    FUZZ_EXPECT(served.size() == 1 && served[0].code == M::kCode,
                "method %u fell back to %zu calls of the default", M::kCode, served.size());
    FUZZ_EXPECT(served[0].arguments.bytes == arguments.bytes,
                "the default got other arguments than the caller's");
    FUZZ_EXPECT(sameStatus(status.get(), served[0].status.get()),
                "the default answered %s, the caller got %s",
                describe(served[0].status.get()).c_str(), status.getDescription().c_str());
    if constexpr (!std::is_void_v<Result>) {
      FUZZ_EXPECT(wireOf(*output).bytes == served[0].output.bytes,
                  "the caller's output is not what the default left");
    }
  }
}

template <typename M, typename Result>
void rememberCached(Session& session, const Result* output) {
  if constexpr (M::kCode == kGetInterfaceVersion) {
    session.cachedVersion = *output;
  } else if constexpr (M::kCode == kGetInterfaceHash) {
    session.cachedHash = *output;
  }
}

template <typename M, typename Result>
bool cachedAnswer(Session& session, Result* expected) {
  if constexpr (M::kCode == kGetInterfaceVersion) {
    *expected = session.cachedVersion;
    return session.cachedVersion != -1;
  } else if constexpr (M::kCode == kGetInterfaceHash) {
    *expected = session.cachedHash;
    return session.cachedHash != "-1";
  } else {
    return false;
  }
}

template <typename M, typename Result>
void checkCall(Session& session, const Answer& answer, const Wire& arguments,
               const ndk::ScopedAStatus& status, const Result* output, const Wire& before) {
  auto expectUntouched = [&] {
    if constexpr (!std::is_void_v<Result>) {
      FUZZ_EXPECT(untouched(*output, before), "method %u touched the output of a failed call",
                  M::kCode);
    }
  };
  if (arguments.status != STATUS_OK) {
    // An argument the parcel refuses (a string that is not UTF-8): nothing goes out.
    FUZZ_EXPECT(!answer.reached, "method %u sent a request it could not write", M::kCode);
    FUZZ_EXPECT(status.getExceptionCode() == EX_TRANSACTION_FAILED &&
                    status.getStatus() == arguments.status,
                "an argument refused with %d came back as %s", arguments.status,
                status.getDescription().c_str());
    expectUntouched();
    return;
  }
  FUZZ_EXPECT(answer.reached, "method %u sent no transaction", M::kCode);
  const std::vector<mesk_test::SentTransaction> sent = mesk_test::sentTransactions();
  FUZZ_EXPECT(!sent.empty() && sent[0].code == M::kCode && sent[0].flags == M::kFlags,
              "method %u went out with flags %#x", M::kCode, sent.empty() ? 0 : sent[0].flags);
  if (answer.transport == STATUS_UNKNOWN_TRANSACTION && session.defaultKind != DefaultKind::kNone) {
    if (session.defaultKind == DefaultKind::kPackage) {
      checkPackageDefault<M>(status, output, before);
    } else {
      checkFuzzedDefault<M>(session, arguments, status, output);
    }
    return;
  }
  if (answer.transport != STATUS_OK) {
    FUZZ_EXPECT(status.getExceptionCode() == EX_TRANSACTION_FAILED &&
                    status.getStatus() == answer.transport,
                "transport status %d came back as %s", answer.transport,
                status.getDescription().c_str());
    expectUntouched();
    return;
  }
  if (M::kOneWay) {
    FUZZ_EXPECT(status.isOk(), "a one-way call taken by the remote came back as %s",
                status.getDescription().c_str());
    return;
  }
  if (!answer.wellFormed) {
    if (status.isOk()) rememberCached<M>(session, output);
    return;
  }
  if (answer.cutInHeader) {
    FUZZ_EXPECT(!status.isOk(), "a reply cut inside its status header read as ok");
    expectUntouched();
    return;
  }
  if (!answer.header.isOk()) {
    FUZZ_EXPECT(sameAsTravelled(status.get(), answer.header.get()),
                "the remote answered %s, the caller got %s", describe(answer.header.get()).c_str(),
                status.getDescription().c_str());
    expectUntouched();
    return;
  }
  if (answer.cutInResult) {
    FUZZ_EXPECT(!status.isOk(), "a reply cut inside its result read as ok");
    return;
  }
  FUZZ_EXPECT(status.isOk(), "an ok reply came back as %s", status.getDescription().c_str());
  if constexpr (!std::is_void_v<Result>) {
    FUZZ_EXPECT(wireOf(*output).bytes == answer.result.bytes,
                "method %u gave the caller another result than the remote sent", M::kCode);
    rememberCached<M>(session, output);
  }
}

template <typename M>
void call(Session& session) {
  using Result = typename M::Result;
  typename M::Arguments arguments{};
  std::apply([&](auto&... value) { (takeArgument(session, &value), ...); }, arguments);
  const Wire argumentWire =
      std::apply([](const auto&... value) { return wireOf(value...); }, arguments);
  std::vector<uint8_t> expectedRequest = tokenBytes(session.remote.binder().get());
  expectedRequest.insert(expectedRequest.end(), argumentWire.bytes.begin(),
                         argumentWire.bytes.end());

  Answer answer;
  session.remote.setScript([&](transaction_code_t code, const AParcel* request, AParcel* reply) {
    return answerCall<M>(session, expectedRequest, code, request, reply, &answer);
  });
  mesk_test::clearSentTransactions();
  if constexpr (std::is_void_v<Result>) {
    const ndk::ScopedAStatus status = std::apply(
        [&](const auto&... value) { return ((*session.proxy).*M::kPointer)(value...); }, arguments);
    checkCall<M, Result>(session, answer, argumentWire, status, nullptr, Wire{});
  } else {
    Result output{};
    take(session.in, &output);  // what the output holds before: a failed call leaves it so
    const Wire before = wireOf(output);
    Result cached{};
    const bool fromCache = cachedAnswer<M>(session, &cached);
    const ndk::ScopedAStatus status = std::apply(
        [&](const auto&... value) { return ((*session.proxy).*M::kPointer)(value..., &output); },
        arguments);
    if (fromCache) {
      FUZZ_EXPECT(!answer.reached, "a cached meta answer sent a transaction");
      FUZZ_EXPECT(status.isOk() && wireOf(output).bytes == wireOf(cached).bytes,
                  "the cached meta answer changed");
    } else {
      checkCall<M>(session, answer, argumentWire, status, &output, before);
    }
  }
  session.remote.setScript(nullptr);
}

}  // namespace

}  // namespace mesk_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mesk_fuzz;
  const int fd = nullDescriptor();
  LeakWatch watch;
  {
    FuzzInput in(data, size);
    PackageBinders binders;
    mesk_test::ScriptedRemote remote(Interface::descriptor);
    Session session(in, binders, remote);
    FUZZ_EXPECT(dynamic_cast<Table::Proxy*>(session.proxy.get()) != nullptr,
                "a binder of another class with the descriptor did not make a proxy");
    session.fd = fd;
    watch.watch(binders);
    watch.watch(remote.binder());
    watch.watch(session.proxy);
    setDefault(session);
    if (session.fuzzedDefault != nullptr) watch.watch(session.fuzzedDefault);

    const size_t calls = 1 + in.below(6);
    for (size_t i = 0; i < calls; ++i) {
      visitMethodAt<AllMethods>(in.below(std::tuple_size_v<AllMethods>),
                                [&](auto method) { call<decltype(method)>(session); });
    }
    Interface::default_impl = nullptr;
    if (session.fuzzedDefault != nullptr) session.fuzzedDefault->attach(nullptr);
  }
  watch.checkAllGone();
  return 0;
}
