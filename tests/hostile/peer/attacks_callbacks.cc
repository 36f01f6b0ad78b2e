// A callback that answers the station badly: the attacker registers a binder of its own as the
// station's callback and asks for CALLBACK_INFO, which makes the station call that binder's
// getInterfaceVersion and getInterfaceHash; the attacker answers those calls with malformed
// replies. The station must report the callback as failed (or read a well-formed part), never
// crash, hang or keep a descriptor.
#include <unistd.h>

#include "attack_helpers.h"

namespace hostile {

namespace {

const std::string kMeskCallback = kMeskCallbackDescriptor;
const std::string kOtherCallbacksNone =
    " vendor.mesk.hardware.wifi.supplicant.ICommonSupplicantStaIfaceCallback=none"
    " vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantP2pIfaceCallback=none";

Answer versionAnswer() {
  Answer answer;
  answer.parcel.int32(0).int32(kInterfaceVersion);
  return answer;
}

// The well-formed answers of a callback, with `bad` in place of the one for `code`.
Server answering(uint32_t code, std::function<Answer()> bad) {
  return callbackServer([=](const Incoming& incoming) -> std::optional<Answer> {
    if (incoming.tr.code == code) return bad();
    return std::nullopt;
  });
}

// What CALLBACK_INFO answers when the mesk callback is `info` and no other callback is set.
bool isCallbackInfo(const std::string& answer, const std::string& info, bool prefixOnly) {
  std::string expected = kMeskCallback + "=" + info;
  if (!prefixOnly) return answer == expected + kOtherCallbacksNone;
  return answer.rfind(expected, 0) == 0 && answer.size() > kOtherCallbacksNone.size() &&
         answer.compare(answer.size() - kOtherCallbacksNone.size(), std::string::npos,
                        kOtherCallbacksNone) == 0;
}

// Registers a callback of the attacker's, asks for CALLBACK_INFO while serving the station's
// calls with `serve`, then clears the callback.
Attack badCallback(std::string name, std::string sent, uint32_t code, std::function<Answer()> bad,
                   bool answerStaysValid = false) {
  Attack attack;
  attack.target = "station";
  attack.name = std::move(name);
  attack.sent = std::move(sent);
  attack.expected = answerStaysValid ? "CALLBACK_INFO \"...=2/<hash> ...\"; fds closed"
                                     : "CALLBACK_INFO \"...=failed(...) ...\"";
  attack.run = withConnection([=](const Target& attacker) {
    std::string problem;
    Finding registered = expectOk(registerMeskCallback(attacker, ownCallback(newNodeId())));
    if (!registered.asExpected) return Finding{"registration: " + registered.cameBack, false};
    Parcel request = doStringCommandRequest("CALLBACK_INFO", "");
    CallOptions options;
    options.serve = answering(code, bad);
    Response response =
        transact(*attacker.binder, outgoing(attacker.station, kDoStringCommand, request), options);
    std::optional<std::string> answer = stringAnswer(response, &problem);
    Finding cleared = expectOk(registerMeskCallback(attacker, Parcel().nullBinder()));
    if (!answer) return Finding{problem, false};
    bool asExpected =
        answerStaysValid
            ? isCallbackInfo(*answer, std::to_string(kInterfaceVersion) + "/" + kInterfaceHash,
                             false)
            : isCallbackInfo(*answer, "failed(", true);
    std::string shown = answer->substr(kMeskCallback.size() + 1);
    shown = shown.substr(0, shown.find(" vendor."));
    return Finding{"EX_NONE, callback " + shown +
                       (cleared.asExpected ? "" : "; clearing: " + cleared.cameBack),
                   asExpected && cleared.asExpected};
  });
  return attack;
}

// While the station calls the attacker's callback, the attacker calls the station again with
// CALLBACK_INFO, which calls the callback again, down to kNestingDepth: the station serves each
// call on the thread that waits for the attacker, and every level must answer right.
constexpr int kNestingDepth = 8;

Attack nestedCalls() {
  Attack attack;
  attack.target = "station";
  attack.name = "calls nested 8 deep";
  attack.sent =
      "CALLBACK_INFO; each getInterfaceVersion it makes is served by calling "
      "CALLBACK_INFO again, 8 levels deep";
  attack.expected = "every level answers \"...=2/<hash> ...\"";
  attack.run = withConnection([](const Target& attacker) {
    std::string problem;
    Finding registered = expectOk(registerMeskCallback(attacker, ownCallback(newNodeId())));
    if (!registered.asExpected) return Finding{"registration: " + registered.cameBack, false};
    const std::string info = std::to_string(kInterfaceVersion) + "/" + kInterfaceHash;
    int depth = 0;
    int rightLevels = 0;
    std::function<Response()> callInfo;
    CallOptions options;
    options.serve = callbackServer([&](const Incoming& incoming) -> std::optional<Answer> {
      if (incoming.tr.code != kGetInterfaceVersion || depth >= kNestingDepth) return std::nullopt;
      std::string nestedProblem;
      std::optional<std::string> nested = stringAnswer(callInfo(), &nestedProblem);
      if (nested && isCallbackInfo(*nested, info, false)) ++rightLevels;
      return std::nullopt;
    });
    Parcel request = doStringCommandRequest("CALLBACK_INFO", "");
    callInfo = [&] {
      ++depth;
      Response response = transact(*attacker.binder,
                                   outgoing(attacker.station, kDoStringCommand, request), options);
      --depth;
      return response;
    };
    std::optional<std::string> top = stringAnswer(callInfo(), &problem);
    Finding cleared = expectOk(registerMeskCallback(attacker, Parcel().nullBinder()));
    bool topRight = top && isCallbackInfo(*top, info, false);
    std::string text = std::to_string(rightLevels + (topRight ? 1 : 0)) + " of " +
                       std::to_string(kNestingDepth) + " levels answered right" +
                       (top ? "" : "; top: " + problem);
    return Finding{text, topRight && rightLevels == kNestingDepth - 1 && cleared.asExpected};
  });
  return attack;
}

}  // namespace

std::vector<Attack> callbackAttacks() {
  return {
      badCallback("empty reply", "getInterfaceVersion answered with no data at all",
                  kGetInterfaceVersion, [] { return Answer(); }),
      badCallback("bare status that says ok", "getInterfaceVersion answered TF_STATUS_CODE 0",
                  kGetInterfaceVersion, [] { return Answer::ofStatus(0); }),
      badCallback("bare status cut short", "getInterfaceVersion answered TF_STATUS_CODE, 0 bytes",
                  kGetInterfaceVersion, [] { return Answer::ofStatus(0, 0); }),
      badCallback("forged transaction-failed header",
                  "getInterfaceVersion answered exception -129 (EX_TRANSACTION_FAILED)",
                  kGetInterfaceVersion,
                  [] {
                    Answer answer;
                    answer.parcel.int32(-129).string("forged").int32(0);
                    return answer;
                  }),
      badCallback("reply header larger than the reply",
                  "getInterfaceVersion answered EX_HAS_REPLY_HEADER of size 0x7ffffff0",
                  kGetInterfaceVersion,
                  [] {
                    Answer answer;
                    answer.parcel.int32(-128).int32(0x7ffffff0).int32(kInterfaceVersion);
                    return answer;
                  }),
      badCallback("huge hash count", "getInterfaceHash answered EX_NONE, string count 0x7fffffff",
                  kGetInterfaceHash,
                  [] {
                    Answer answer;
                    answer.parcel.int32(0).stringUnits(INT32_MAX, u"a51c");
                    return answer;
                  }),
      badCallback(
          "descriptors in a reply", "getInterfaceVersion answered EX_NONE, 2, then 16 fds",
          kGetInterfaceVersion,
          [] {
            Answer answer = versionAnswer();
            for (int i = 0; i < 16; ++i) answer.parcel.fd(STDERR_FILENO);
            return answer;
          },
          /*answerStaysValid=*/true),
      nestedCalls(),
  };
}

}  // namespace hostile
