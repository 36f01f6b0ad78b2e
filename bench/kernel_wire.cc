/*
 * Spells out both ends of the benchmark calls: the request parcels, the answers of a hand-written
 * server and the checks a client makes on what comes back. The answer functions validate a request
 * before they write to the reply, and return 0 or an error status. Replies to the station's two
 * commands begin with an exception word, those of the sink do not, and the checks read them
 * accordingly.
 */
#include "kernel_wire.h"

namespace kbench {

namespace {

constexpr int32_t kBadValue = -22;

bool skipString(Reader* reader) {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  return reader->string16(&bytes, &size);
}

}  // namespace

Parcel doIntCommandRequest() {
  Parcel request;
  request.interfaceToken(kStationDescriptor).string16(kIface).string16(kCommand);
  return request;
}

Parcel doStringCommandRequest(const std::string& text) {
  Parcel request;
  request.interfaceToken(kStationDescriptor).string16(kIface).string16(text);
  return request;
}

Parcel takeBindersRequest(const std::vector<binder_uintptr_t>& nodes) {
  Parcel request;
  // The token takes 64 bytes and the count 4, so the first object starts at 68 and, at 24 bytes
  // plus a 4-byte stability word, the next at 96.
  request.interfaceToken(kBinderSinkDescriptor).int32(static_cast<int32_t>(nodes.size()));
  for (binder_uintptr_t node : nodes) request.binder(node, kLocalStability);
  return request;
}

Parcel addServiceRequest(const std::string& name, binder_uintptr_t node) {
  Parcel request;
  request.interfaceToken(kServiceManagerDescriptor).string16(name);
  request.binder(node, kLocalStability);
  request.int32(0);       // not for isolated processes
  request.int32(1 << 3);  // dump priority: default
  return request;
}

Parcel checkServiceRequest(const std::string& name) {
  Parcel request;
  request.interfaceToken(kServiceManagerDescriptor).string16(name);
  return request;
}

int32_t answerStation(uint32_t code, Reader request, Parcel* reply) {
  if (code == kInterfaceTransaction) {
    reply->string16(kStationDescriptor);
    return 0;
  }
  if (code != kDoIntCommand && code != kDoStringCommand) return kUnknownTransaction;
  const uint8_t* second = nullptr;
  size_t size = 0;
  if (!request.skipInterfaceToken() || !skipString(&request) || !request.string16(&second, &size)) {
    return kBadValue;
  }
  reply->int32(0);  // no exception
  if (code == kDoIntCommand) {
    reply->int32(kIntAnswer);
  } else {
    // Count, units and padding are copied undecoded: "abc" is 12 bytes on the wire, which makes a
    // 16-byte reply.
    reply->raw(second, size);
  }
  return 0;
}

int32_t answerBinderSink(uint32_t code, size_t objectCount, Reader request, Parcel* reply) {
  if (code != kTakeBinders) return kUnknownTransaction;
  int32_t count = 0;
  // The objects are not read; the count only has to match the number the driver's offsets list. A
  // negative count turns into a huge size_t and fails.
  if (!request.skipInterfaceToken() || !request.int32(&count) ||
      static_cast<size_t>(count) != objectCount) {
    return kBadValue;
  }
  reply->int32(count);
  return 0;
}

bool isIntAnswer(const Received& reply) {
  Reader reader = reply.reader();
  int32_t exception = -1, value = 0;
  return reader.int32(&exception) && exception == 0 && reader.int32(&value) && value == kIntAnswer;
}

bool isStringAnswer(const Received& reply, size_t length) {
  Reader reader = reply.reader();
  int32_t exception = -1, units = 0;
  // The count is in UTF-16 units, which for ASCII text equals its length in characters.
  return reader.int32(&exception) && exception == 0 && reader.int32(&units) &&
         static_cast<size_t>(units) == length;
}

bool isCountAnswer(const Received& reply, size_t count) {
  Reader reader = reply.reader();
  int32_t value = -1;
  return reader.int32(&value) && static_cast<size_t>(value) == count;
}

}  // namespace kbench
