// Dispatcher fuzzer of one interface (MESK_FUZZ_INTERFACE names it): a real stub of the interface
// gets one transaction through the platform's transaction path, AIBinder_transact on its local
// binder, which checks the interface token and then runs the dispatcher. The input picks the code
// (the interface's methods, the meta-transactions, the special ones, neighbours and any other),
// the flags, the token (right, another interface's, missing or forged) and the payload: the
// method's own arguments (some cut short), free-form items with binders and file descriptors, or
// raw bytes. The implementation checks what reaches it and answers with statuses and outputs
// from the input.
//
// After each input it checks the dispatcher kept its promises: a wrong token or an unknown code
// never reaches the implementation, an argument that cannot be read stops the call before it, a
// call that is made is made once with exactly the arguments sent, the reply is the status header
// and the result the implementation gave, the meta-transactions answer the package's constants,
// and nothing the input made (binders, objects, file descriptors) outlives it.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_values.h"
#include "interface_table.h"
#include "package_binders.h"
#include "parcel_items.h"

#ifndef MESK_FUZZ_INTERFACE
#error "MESK_FUZZ_INTERFACE names the interface whose dispatcher is fuzzed"
#endif

namespace mesk_fuzz {

namespace {

using Interface = supplicant::MESK_FUZZ_INTERFACE;
using Table = InterfaceTable<Interface>;
constexpr transaction_code_t kMethodCount = std::tuple_size_v<Table::Methods>;

using mesk_tools::kDumpCode;
using mesk_tools::kInterfaceCode;
using mesk_tools::kPingCode;
using mesk_tools::kShellCommandCode;
constexpr binder_flags_t kAllowedFlags = FLAG_ONEWAY | FLAG_CLEAR_BUF | FLAG_PRIVATE_VENDOR;

constexpr transaction_code_t kOtherCodes[] = {
    0,
    kMethodCount + 1,
    0xfffffd,
    0x1000000,
    0xffffffff,
    kPingCode,
    kInterfaceCode,
    kDumpCode,
    kShellCommandCode,
    kDumpCode,
    kShellCommandCode,
};

transaction_code_t takeCode(FuzzInput& in) {
  switch (in.below(6)) {
    case 0:
    case 1:
    case 2:
      return FIRST_CALL_TRANSACTION + static_cast<transaction_code_t>(in.below(kMethodCount));
    case 3:
      return in.flag() ? kGetInterfaceVersion : kGetInterfaceHash;
    case 4:
      return in.pick(kOtherCodes);
    default:
      return in.number<uint32_t>();
  }
}

bool isMethod(transaction_code_t code) {
  return code >= FIRST_CALL_TRANSACTION && code < FIRST_CALL_TRANSACTION + kMethodCount;
}

bool isOneWayMethod(transaction_code_t code) {
  bool oneWay = false;
  if (isMethod(code)) {
    visitMethodAt<Table::Methods>(code - FIRST_CALL_TRANSACTION,
                                  [&](auto method) { oneWay = decltype(method)::kOneWay; });
  }
  return oneWay;
}

binder_flags_t takeFlags(FuzzInput& in, transaction_code_t code) {
  constexpr binder_flags_t kOthers[] = {
      0, FLAG_ONEWAY, FLAG_CLEAR_BUF, kAllowedFlags, kTwoWayFlags, kOneWayFlags};
  switch (in.below(6)) {
    case 0:
      return in.pick(kOthers);
    case 1:
      return in.number<uint32_t>();
    default:
      return isOneWayMethod(code) ? kOneWayFlags : kTwoWayFlags;
  }
}

// The interface token the request starts with: the right one, another interface's, none, or
// forged word by word.
void writeToken(FuzzInput& in, const PackageBinders& binders, AIBinder* target,
                ndk::ScopedAParcel* request) {
  switch (in.below(8)) {
    case 0:
      request->set(AParcel_create());
      return;
    case 1: {
      // Any binder of the pool with a class: its own interface's token.
      AIBinder* other = binders.all()[1 + in.below(binders.all().size() - 1)].get();
      if (AIBinder_prepareTransaction(other, request->getR()) != STATUS_OK) {
        request->set(AParcel_create());
      }
      return;
    }
    case 2: {
      request->set(AParcel_create());
      std::string descriptor = Interface::descriptor;
      switch (in.below(4)) {
        case 0:
          descriptor.back() = static_cast<char>(in.byte());
          break;
        case 1:
          descriptor.pop_back();
          break;
        case 2:
          descriptor.push_back(static_cast<char>(in.byte()));
          break;
        default:
          break;
      }
      (void)AParcel_writeInt32(request->get(), in.number<int32_t>());  // strict-mode policy
      (void)AParcel_writeInt32(request->get(), in.number<int32_t>());  // work source
      (void)AParcel_writeInt32(request->get(), in.flag() ? kTokenHeader : in.number<int32_t>());
      (void)writeWire(request->get(), descriptor);
      return;
    }
    default:
      if (AIBinder_prepareTransaction(target, request->getR()) != STATUS_OK) {
        broken("no request can be prepared for the stub's own binder");
      }
      return;
  }
}

// The arguments of method M, each written to the request and kept as the implementation should
// see it: a binder of another interface arrives as an empty callback.
template <typename T>
binder_status_t takeArgument(FuzzInput& in, const PackageBinders&, T* value, AParcel* request) {
  take(in, value);
  return writeWire(request, *value);
}

template <typename Callback>
binder_status_t takeArgument(FuzzInput& in, const PackageBinders& binders,
                             std::shared_ptr<Callback>* value, AParcel* request) {
  const ndk::SpAIBinder& binder = binders.all()[in.below(binders.all().size())];
  *value = Callback::fromBinder(binder);
  return AParcel_writeStrongBinder(request, binder.get());
}

// What the request was built to be.
struct Request {
  ndk::ScopedAParcel parcel;
  // Only the method's arguments follow the token, all written; `arguments` is how they arrive.
  bool wellFormed = false;
  // The arguments were cut short.
  bool truncated = false;
  Wire arguments;
};

template <typename M>
void writeArguments(FuzzInput& in, const PackageBinders& binders, Request* request) {
  typename M::Arguments values{};
  binder_status_t status = STATUS_OK;
  std::apply(
      [&](auto&... value) {
        ((status = status == STATUS_OK ? takeArgument(in, binders, &value, request->parcel.get())
                                       : status),
         ...);
        request->arguments = wireOf(value...);
      },
      values);
  request->wellFormed = status == STATUS_OK && request->arguments.status == STATUS_OK;
}

Request makeRequest(FuzzInput& in, const PackageBinders& binders, AIBinder* target,
                    transaction_code_t code, int fd) {
  Request request;
  const ItemSources sources{&binders.all(), fd};
  switch (in.below(4)) {
    case 0: {
      request.parcel.set(AParcel_create());
      const std::vector<uint8_t> raw = in.rest();
      (void)AParcel_unmarshal(request.parcel.get(), raw.data(), raw.size());
      return request;
    }
    case 1:
      writeToken(in, binders, target, &request.parcel);
      writeItems(in, sources, request.parcel.get());
      return request;
    default:
      break;
  }
  writeToken(in, binders, target, &request.parcel);
  if (!isMethod(code)) {
    writeItems(in, sources, request.parcel.get());
    return request;
  }
  const int32_t argumentsStart = AParcel_getDataSize(request.parcel.get());
  visitMethodAt<Table::Methods>(code - FIRST_CALL_TRANSACTION, [&](auto method) {
    writeArguments<decltype(method)>(in, binders, &request);
  });
  const int32_t end = AParcel_getDataSize(request.parcel.get());
  if (request.wellFormed && end > argumentsStart && in.below(4) == 0) {
    // Whole words: a copy is padded to a word with zeros, which may be what was cut.
    const int32_t cut =
        argumentsStart + 4 * static_cast<int32_t>(in.below((end - argumentsStart) / 4));
    request.parcel = truncatedCopy(request.parcel.get(), cut);
    request.truncated = true;
  } else if (in.flag()) {
    // Bytes after the arguments, which a reader must ignore; written apart, as the items may
    // write back over what comes before them.
    ndk::ScopedAParcel trailing(AParcel_create());
    writeItems(in, sources, trailing.get(), 4);
    (void)AParcel_appendFrom(trailing.get(), request.parcel.get(), 0,
                             AParcel_getDataSize(trailing.get()));
  }
  return request;
}

std::vector<uint8_t> bytesOf(const AParcel* reply) {
  return reply != nullptr ? parcelBytes(reply) : std::vector<uint8_t>();
}

void expectNoCall(const std::vector<Served>& served, const char* why) {
  FUZZ_EXPECT(served.empty(), "%s reached the implementation (code %u)", why,
              served.empty() ? 0 : served[0].code);
}

void expectReply(const AParcel* reply, binder_flags_t flags, const std::vector<uint8_t>& expected,
                 const char* what) {
  const std::vector<uint8_t> bytes = bytesOf(reply);
  if ((flags & FLAG_ONEWAY) != 0) {
    FUZZ_EXPECT(bytes.empty(), "a one-way %s left a reply of %zu bytes", what, bytes.size());
    return;
  }
  FUZZ_EXPECT(
      bytes == expected && AParcel_getDataSize(reply) == static_cast<int32_t>(expected.size()),
      "the reply to %s is not what was answered (%zu bytes, %zu expected)", what, bytes.size(),
      expected.size());
}

// The reply a two-way method's dispatcher writes for what the implementation answered, and the
// status it returns.
binder_status_t answerOf(const Served& served, std::vector<uint8_t>* reply) {
  ndk::ScopedAParcel header(AParcel_create());
  binder_status_t status = AParcel_writeStatusHeader(header.get(), served.status.get());
  if (status != STATUS_OK) return status;
  *reply = parcelBytes(header.get());
  if (!served.status.isOk()) return STATUS_OK;
  if (served.output.status != STATUS_OK) return served.output.status;
  reply->insert(reply->end(), served.output.bytes.begin(), served.output.bytes.end());
  return STATUS_OK;
}

void checkMethod(transaction_code_t code, binder_flags_t flags, const Request& request,
                 binder_status_t status, const AParcel* reply, const std::vector<Served>& served) {
  if (served.empty()) {
    FUZZ_EXPECT(status != STATUS_OK, "method %u answered ok without calling the implementation",
                code);
    FUZZ_EXPECT(!request.wellFormed || request.truncated,
                "a well-formed request for method %u was refused with %d", code, status);
    return;
  }
  FUZZ_EXPECT(served.size() == 1 && served[0].code == code,
              "method %u made %zu calls, the first of method %u", code, served.size(),
              served[0].code);
  FUZZ_EXPECT(!request.truncated, "a request for method %u cut short reached the implementation",
              code);
  if (request.wellFormed) {
    FUZZ_EXPECT(served[0].arguments.bytes == request.arguments.bytes,
                "method %u got other arguments than were sent", code);
  }
  if (isOneWayMethod(code)) {
    FUZZ_EXPECT(status == STATUS_OK, "one-way method %u answered %d", code, status);
    expectReply(reply, FLAG_ONEWAY, {}, "one-way method");
    return;
  }
  std::vector<uint8_t> expected;
  const binder_status_t answered = answerOf(served[0], &expected);
  FUZZ_EXPECT(status == answered, "method %u returned %d for an answer of %s (expected %d)", code,
              status, describe(served[0].status.get()).c_str(), answered);
  if (status == STATUS_OK) expectReply(reply, flags, expected, "a method");
}

std::vector<uint8_t> metaAnswer(transaction_code_t code) {
  ndk::ScopedAParcel expected(AParcel_create());
  const ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  (void)AParcel_writeStatusHeader(expected.get(), ok.get());
  if (code == kGetInterfaceVersion) {
    (void)writeWire(expected.get(), Interface::version);
  } else {
    (void)writeWire(expected.get(), Interface::hash);
  }
  return parcelBytes(expected.get());
}

void checkSpecial(transaction_code_t code, binder_flags_t flags, binder_status_t status,
                  const AParcel* reply, const std::vector<Served>& served) {
  for (const Served& call : served) {
    FUZZ_EXPECT(call.code == kDumpCall || call.code == kShellCommandCall,
                "special transaction %#x called method %u", code, call.code);
  }
  switch (code) {
    case kPingCode:
      FUZZ_EXPECT(status == STATUS_OK, "a ping answered %d", status);
      expectReply(reply, flags, {}, "ping");
      return;
    case kInterfaceCode:
      FUZZ_EXPECT(status == STATUS_OK, "a descriptor request answered %d", status);
      expectReply(reply, flags, wireOf(std::string(Interface::descriptor)).bytes,
                  "a descriptor request");
      return;
    case kDumpCode:
    case kShellCommandCode:
      FUZZ_EXPECT(served.size() <= 1, "one dump made %zu calls", served.size());
      if (!served.empty()) {
        FUZZ_EXPECT(status == AStatus_getStatus(served[0].status.get()),
                    "a dump returned %d, not its implementation's %d", status,
                    AStatus_getStatus(served[0].status.get()));
      }
      return;
    default:
      FUZZ_EXPECT(status == STATUS_UNKNOWN_TRANSACTION, "unknown code %#x answered %d", code,
                  status);
      expectNoCall(served, "an unknown code");
      return;
  }
}

void check(transaction_code_t code, binder_flags_t flags, bool tokenOk, const Request& request,
           binder_status_t status, const AParcel* reply, const std::vector<Served>& served) {
  if ((flags & ~kAllowedFlags) != 0) {
    FUZZ_EXPECT(status == STATUS_BAD_VALUE, "flags %#x were taken (%d)", flags, status);
    expectNoCall(served, "a request with unknown flags");
    return;
  }
  if (code < FIRST_CALL_TRANSACTION || code > LAST_CALL_TRANSACTION) {
    checkSpecial(code, flags, status, reply, served);
    return;
  }
  if (!tokenOk) {
    FUZZ_EXPECT(status == STATUS_BAD_TYPE, "a request without the right token answered %d", status);
    expectNoCall(served, "a request without the right token");
    return;
  }
  if (code == kGetInterfaceVersion || code == kGetInterfaceHash) {
    FUZZ_EXPECT(status == STATUS_OK, "meta-transaction %#x answered %d", code, status);
    expectNoCall(served, "a meta-transaction");
    expectReply(reply, flags, metaAnswer(code), "a meta-transaction");
    return;
  }
  if (isMethod(code)) {
    checkMethod(code, flags, request, status, reply, served);
    return;
  }
  FUZZ_EXPECT(status == STATUS_UNKNOWN_TRANSACTION, "code %u past the methods answered %d", code,
              status);
  expectNoCall(served, "a code past the methods");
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
    std::shared_ptr<Table::Implementation> stub = ndk::SharedRefBase::make<Table::Implementation>();
    const ndk::SpAIBinder binder = stub->asBinder();
    watch.watch(binders);
    watch.watch(binder);
    watch.watch(stub);

    const transaction_code_t code = takeCode(in);
    const binder_flags_t flags = takeFlags(in, code);
    Request request = makeRequest(in, binders, binder.get(), code, fd);
    const bool tokenOk = startsWithToken(request.parcel.get(), Interface::descriptor);

    stub->attach(&in);
    AParcel* reply = nullptr;
    const binder_status_t status =
        AIBinder_transact(binder.get(), code, request.parcel.getR(), &reply, flags);
    const ndk::ScopedAParcel replyOwner(reply);
    stub->attach(nullptr);
    FUZZ_EXPECT(request.parcel.get() == nullptr, "the transaction did not take the request");
    FUZZ_EXPECT((status == STATUS_OK) == (reply != nullptr),
                "a transaction answered %d with%s a reply", status, reply != nullptr ? "" : "out");
    check(code, flags, tokenOk, request, status, reply, stub->takeServed());
  }
  watch.checkAllGone();
  return 0;
}
