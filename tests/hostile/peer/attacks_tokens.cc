// Requests whose interface token is wrong, cut or missing: refused with STATUS_BAD_TYPE before any
// argument is read.
#include "attack_helpers.h"

namespace hostile {

namespace {

// Shared by all the attacks below, for both services: the answer must be a bare status, not a
// reply with an exception.
Judge badType() {
  return [](const Response& response) { return expectStatus(response, kBadType); };
}

// Adds the two strings that doIntCommand takes, so that a request with a bad token is complete in
// every other way and can be refused only for its token.
Parcel withArguments(Parcel parcel) {
  parcel.string("HOSTILE").string("peer");
  return parcel;
}

// The station's token with its descriptor's count as given and the descriptor's first `units`.
Parcel tokenWithCount(int32_t count, size_t units) {
  // The count and the units are independent, so the count can promise more than follows. `units`
  // must not be larger than the descriptor's length, because the range is cut from it unchecked.
  Parcel parcel;
  std::string descriptor = kStationDescriptor;
  parcel.int32(kStrictModePolicy).int32(kWorkSourceUnset).int32(kTokenHeader);
  // Each char becomes one UTF-16 unit, which holds for a plain ASCII descriptor. With a count of
  // INT32_MAX, the size including a terminator is 0x80000000 units of two bytes, or 2^32 bytes; in
  // 32-bit arithmetic that wraps to 0 and would seem to fit.
  return parcel.stringUnits(count, std::u16string(descriptor.begin(), descriptor.begin() + units));
}

}  // namespace

std::vector<Attack> tokenAttacks() {
  // The lambdas below run long after this function has returned, so they capture this string and
  // its length by copy.
  const std::string station = kStationDescriptor;
  const int32_t length = static_cast<int32_t>(station.size());
  return {
      singleRequest(
          Victim::kStation, "missing token", "doIntCommand with no data at all", "STATUS_BAD_TYPE",
          kDoIntCommand, [] { return Parcel(); }, badType()),
      singleRequest(
          Victim::kStation, "token cut after one word", "doIntCommand: the strict-mode word only",
          "STATUS_BAD_TYPE", kDoIntCommand, [] { return Parcel().int32(kStrictModePolicy); },
          badType()),
      singleRequest(
          Victim::kStation, "token cut in the descriptor",
          "doIntCommand: descriptor count " + std::to_string(length) + ", data ends after 10 units",
          "STATUS_BAD_TYPE", kDoIntCommand,
          [=] {
            Parcel parcel = tokenWithCount(length, 10);
            // Keeps the three words before the descriptor (12 bytes), its count (4) and ten units
            // of two bytes (20), 36 bytes in all, and drops whatever was written after them. No
            // arguments are added here, since their bytes would fill the gap and the descriptor
            // would no longer run out of data.
            parcel.mutableData().resize(12 + 4 + 20);
            return parcel;
          },
          badType()),
      singleRequest(
          Victim::kStation, "token of another interface",
          "doIntCommand with the peer-to-peer interface's token", "STATUS_BAD_TYPE", kDoIntCommand,
          [] { return withArguments(Parcel().token(kP2pDescriptor)); }, badType()),
      singleRequest(
          Victim::kStation, "descriptor one letter off",
          "doIntCommand, token ...IMeskSupplicantStaIfacf", "STATUS_BAD_TYPE", kDoIntCommand,
          [=] {
            std::string wrong = station;
            // The length stays the same, so a check of the count alone would let this token pass;
            // the units have to be compared to the last one.
            wrong.back() = 'f';
            return withArguments(Parcel().token(wrong));
          },
          badType()),
      singleRequest(
          Victim::kStation, "wrong header word",
          "doIntCommand, token header 'TSYS' in place of 'SYST'", "STATUS_BAD_TYPE", kDoIntCommand,
          [=] {
            Parcel parcel;
            // The bytes 54 53 59 53 spell TSYS. The words around it and the descriptor are right,
            // so only a check of the header word can refuse this request.
            parcel.int32(kStrictModePolicy).int32(kWorkSourceUnset).int32(0x54535953);
            return withArguments(parcel.string(station));
          },
          badType()),
      singleRequest(
          Victim::kStation, "null descriptor", "doIntCommand, descriptor count -1",
          "STATUS_BAD_TYPE", kDoIntCommand,
          [] {
            Parcel parcel;
            parcel.int32(kStrictModePolicy).int32(kWorkSourceUnset).int32(kTokenHeader);
            // A null string has a count and no units, so the arguments follow at once. The reader
            // has to handle -1 before it uses the count as a length.
            return withArguments(parcel.nullString());
          },
          badType()),
      singleRequest(
          Victim::kStation, "huge descriptor count",
          "doIntCommand, descriptor count 0x7fffffff and the real units", "STATUS_BAD_TYPE",
          kDoIntCommand, [=] { return withArguments(tokenWithCount(INT32_MAX, station.size())); },
          badType()),
      singleRequest(
          Victim::kStation, "meta-transaction without token",
          "getInterfaceVersion (0x00ffffff) with no data", "STATUS_BAD_TYPE", kGetInterfaceVersion,
          [] { return Parcel(); }, badType()),
      singleRequest(
          Victim::kRegistry, "missing token", "checkService with the name alone (no token)",
          "STATUS_BAD_TYPE", kCheckService, [] { return Parcel().string(kStationName); },
          badType()),
      singleRequest(
          Victim::kRegistry, "token of another interface", "checkService with the station's token",
          "STATUS_BAD_TYPE", kCheckService,
          [] { return Parcel().token(kStationDescriptor).string(kStationName); }, badType()),
      singleRequest(
          Victim::kRegistry, "token cut in the descriptor",
          "addService: token with descriptor count 26 and 4 units, then nothing", "STATUS_BAD_TYPE",
          kAddService,
          [] {
            Parcel parcel;
            parcel.int32(kStrictModePolicy).int32(kWorkSourceUnset).int32(kTokenHeader);
            // The count asks for 52 bytes of units and only four units, 8 bytes, are given. No
            // name or binder follows, so nothing else can be read in their place.
            parcel.stringUnits(26, u"andr");
            return parcel;
          },
          badType()),
  };
}

}  // namespace hostile
