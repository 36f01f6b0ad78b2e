// Requests with a correct token and arguments that cannot be read: string counts that are huge,
// negative or past the data, invalid UTF-16, missing arguments, names the registry refuses, codes
// nobody serves and special transactions without what they need. Each gets an error answer and
// changes nothing.
#include <unistd.h>

#include "attack_helpers.h"

namespace hostile {

namespace {

// Judge for cases where the exact error is left open: expectRefusal decides which responses count
// as refused.
Judge refusal() {
  return [](const Response& response) { return expectRefusal(response); };
}
// Judge for one exact status. The lambda captures `expected` by value because the judge is kept in
// the Attack and runs long after this function has returned.
Judge status(int32_t expected) {
  return [=](const Response& response) { return expectStatus(response, expected); };
}
// Judge for one exact exception code, which binder carries inside the reply, unlike a status that
// takes the place of a reply.
Judge exception(int32_t expected) {
  return [=](const Response& response) { return expectException(response, expected); };
}

// doIntCommand's first string with the count given and three units.
Parcel commandWithCount(int32_t count) {
  // The count is written as given and is not checked against the units that follow, so INT32_MAX
  // announces far more data than the parcel holds. The second string is well formed, which leaves
  // the command's count as the only thing wrong.
  Parcel parcel = stationRequest();
  return parcel.stringUnits(count, u"abc").string("peer");
}

// Holds just the token and the name, which addService requests begin with too. Callers append the
// other arguments to it, or send it as it is to leave them missing.
Parcel checkServiceNamed(const std::string& name) { return registryRequest().string(name); }

// A special transaction with descriptors that the station must close again.
Attack specialWithFds(std::string name, std::string sent, uint32_t code, int fds, int32_t count,
                      int32_t expectedStatus) {
  // An `expectedStatus` of 0 means that any refusal will do, not that success is expected. Both
  // the expected text and the judge are derived from it, so the two cannot drift apart.
  Attack attack;
  attack.target = "station";
  attack.name = std::move(name);
  attack.sent = std::move(sent);
  attack.expected = expectedStatus != 0 ? statusName(expectedStatus) : "an error answer";
  attack.run = [=](const AttackContext& context) {
    // Made when the attack runs, not when the list is built, so that no descriptors stay open for
    // attacks that are still waiting. If it fails, the attack is reported as not run instead of as
    // a finding about the station.
    int pipe[2];
    if (::pipe(pipe) != 0) return notRun("pipe failed");
    Parcel parcel;
    // Every descriptor is the same write end, listed `fds` times. With 0 the loop adds nothing and
    // the count below becomes the first thing in the parcel, which is the case of a dump without a
    // descriptor.
    for (int i = 0; i < fds; ++i) parcel.fd(pipe[1]);
    parcel.int32(count);
    // Both pipe ends must stay open until this returns, because the driver looks up the
    // descriptors in this process while it takes the transaction.
    Finding finding = sendOnce(context, Victim::kStation, code, parcel,
                               expectedStatus != 0 ? status(expectedStatus) : refusal());
    ::close(pipe[0]);
    ::close(pipe[1]);
    return finding;
  };
  return attack;
}

}  // namespace

// Lists the station's cases first, then the registry's. For singleRequest the expected text and
// the judge are separate arguments that must be kept in step: "an error answer" goes with
// refusal(), a named status or exception with the judge for that code. The parcels are built by
// lambdas, so each is made afresh when its attack runs.
std::vector<Attack> countAttacks() {
  return {
      singleRequest(
          Victim::kStation, "huge string count", "doIntCommand, command count 0x7fffffff",
          "an error answer", kDoIntCommand, [] { return commandWithCount(INT32_MAX); }, refusal()),
      singleRequest(
          Victim::kStation, "negative string count", "doIntCommand, command count -2",
          "an error answer", kDoIntCommand, [] { return commandWithCount(-2); }, refusal()),
      singleRequest(
          Victim::kStation, "most negative string count", "doIntCommand, command count INT32_MIN",
          "an error answer", kDoIntCommand, [] { return commandWithCount(INT32_MIN); }, refusal()),
      singleRequest(
          Victim::kStation, "null string argument", "doIntCommand, command count -1 (null)",
          "an error answer", kDoIntCommand,
          [] { return stationRequest().nullString().string("peer"); }, refusal()),
      singleRequest(
          Victim::kStation, "string count past the data",
          "doStringCommand, argument count 4, the data ends after 2 units", "an error answer",
          kDoStringCommand,
          [] {
            Parcel parcel = stationRequest().string("PING").stringUnits(4, u"abc");
            // Cuts off 4 bytes, the size of two UTF-16 units, so that "a" and "b" remain behind a
            // count of 4. The count itself is plausible, and only a check against the bytes left
            // can catch it.
            parcel.mutableData().resize(parcel.data().size() - 4);
            return parcel;
          },
          refusal()),
      singleRequest(
          Victim::kStation, "invalid UTF-16",
          "doStringCommand, command with an unpaired surrogate (0xd800)", "STATUS_BAD_VALUE",
          kDoStringCommand,
          [] { return stationRequest().stringUnits(3, u"a\xd800z").string("peer"); },
          status(kBadValue)),
      singleRequest(
          Victim::kStation, "missing argument", "doIntCommand, the command string and no argument",
          "an error answer", kDoIntCommand, [] { return stationRequest().string("HOSTILE"); },
          refusal()),
      singleRequest(
          Victim::kStation, "one-way method, two-way, no argument",
          "setP2pAllowedWhenInfraStaDisabled as a two-way call without its bool", "an error answer",
          kSetP2pAllowed, [] { return stationRequest(); }, refusal()),
      singleRequest(
          Victim::kStation, "huge count, record method",
          "getMeskSignalPollResults, argument count 0x40000000", "an error answer",
          kGetMeskSignalPollResults,
          [] { return stationRequest().stringUnits(0x40000000, u"abcd"); }, refusal()),
      singleRequest(
          Victim::kStation, "unknown code", "code 100 with the station's token",
          "STATUS_UNKNOWN_TRANSACTION", 100, [] { return stationRequest(); },
          status(kUnknownTransaction)),
      singleRequest(
          Victim::kStation, "code beyond the user range", "code 0x7fffffff with no data",
          "STATUS_UNKNOWN_TRANSACTION", 0x7fffffff, [] { return Parcel(); },
          status(kUnknownTransaction)),
      specialWithFds("dump without a descriptor", "_DMP with only an argument count of 0",
                     kDumpTransaction, 0, 0, 0),
      specialWithFds("dump with a huge argument count",
                     "_DMP with a pipe and an argument count of 0x7fffffff", kDumpTransaction, 1,
                     INT32_MAX, kBadValue),
      specialWithFds("shell command with one descriptor of three",
                     "_CMD with one pipe and an argument count of 0", kShellCommandTransaction, 1,
                     0, 0),
      singleRequest(
          Victim::kRegistry, "huge name count", "checkService, name count 0x7fffffff",
          "an error answer", kCheckService,
          [] { return registryRequest().stringUnits(INT32_MAX, u"name"); }, refusal()),
      singleRequest(
          Victim::kRegistry, "negative name count", "getService, name count -7", "an error answer",
          kGetService, [] { return registryRequest().stringUnits(-7, u"name"); }, refusal()),
      singleRequest(
          Victim::kRegistry, "empty name", "checkService(\"\")", "EX_ILLEGAL_ARGUMENT",
          kCheckService, [] { return checkServiceNamed(""); }, exception(kIllegalArgument)),
      singleRequest(
          Victim::kRegistry, "overlong name", "checkService of a 200-byte name",
          "EX_ILLEGAL_ARGUMENT", kCheckService,
          [] { return checkServiceNamed(std::string(200, 'n')); }, exception(kIllegalArgument)),
      singleRequest(
          Victim::kRegistry, "control byte in a name",
          "addService(\"evil\\nname\", own binder, false, 8)", "EX_ILLEGAL_ARGUMENT", kAddService,
          [] {
            // The newline is the only fault in this request: the binder and both integers are
            // there, so the refusal has to come from the check of the name and not from missing
            // arguments.
            Parcel parcel = checkServiceNamed("evil\nname");
            // A fresh node id keeps this binder distinct from those that other attacks hand out.
            parcel.binder(localBinderObject(newNodeId()), kStabilityVintf);
            // These are the false and the 8 of the description above, in the order in which
            // addService reads them after the binder.
            return parcel.int32(0).int32(8);
          },
          exception(kIllegalArgument)),
      singleRequest(
          Victim::kRegistry, "addService without its binder",
          "addService: the name, then the data ends", "an error answer", kAddService,
          [] { return checkServiceNamed("hostile.no.binder"); }, refusal()),
      singleRequest(
          Victim::kRegistry, "listServices without its mask",
          "listServices: the token, then the data ends", "an error answer", kListServices,
          [] { return registryRequest(); }, refusal()),
  };
}

}  // namespace hostile
