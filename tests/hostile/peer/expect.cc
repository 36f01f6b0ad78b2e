// How the attacks judge what came back.
#include "attack.h"

namespace hostile {

namespace {

// `header` may be used only after true, which is why the callers test this first and look at the
// exception behind the &&.
bool readHeader(const Response& response, StatusHeader* header) {
  if (response.came != Came::kReply) return false;
  ParcelReader reader(response.data, response.offsets);
  return readStatusHeader(&reader, header);
}

}  // namespace

std::string describeReply(const Response& response) {
  if (response.came != Came::kReply) return describe(response);
  ParcelReader reader(response.data, response.offsets);
  StatusHeader header;
  // An empty reply is told apart first, since it would otherwise be reported as one whose status
  // header could not be read.
  if (response.data.empty()) return "empty reply";
  if (!readStatusHeader(&reader, &header)) return describe(response) + ", no status header";
  std::string text = describe(header);
  if (header.exception == 0) {
    // A string answer reads as one; anything else shows its first word.
    std::string string;
    int32_t number = 0;
    // The string is tried on a copy of the reader, so a failed try leaves the position unchanged
    // for the number. Even an empty string takes 8 bytes, its count and a padded terminator, so an
    // answer of 4 bytes is always shown as a number.
    if (reader.remaining() >= 8 && ParcelReader(reader).string(&string)) {
      text += " \"" + string + "\"";
    } else if (reader.int32(&number)) {
      text += ", " + std::to_string(number);
    }
  }
  return text;
}

Finding notRun(const std::string& why) { return Finding{"not run: " + why, false}; }

// The status must come alone: one that arrives with any detail does not pass, even if the number
// is right.
Finding expectStatus(const Response& response, int32_t status) {
  return Finding{describeReply(response), response.came == Came::kStatus &&
                                              response.detail.empty() && response.status == status};
}

Finding expectFailedReply(const Response& response) {
  return Finding{describeReply(response), response.came == Came::kFailedReply};
}

// For attacks where the kind of error is left open. A status of 0, a failed reply and a reply
// without a readable header do not count as refusals.
Finding expectRefusal(const Response& response) {
  StatusHeader header;
  bool refused = (response.came == Came::kStatus && response.status != 0) ||
                 (readHeader(response, &header) && header.exception != 0);
  return Finding{describeReply(response), refused};
}

Finding expectException(const Response& response, int32_t exception) {
  StatusHeader header;
  return Finding{describeReply(response),
                 readHeader(response, &header) && header.exception == exception};
}

// A missing answer is an empty optional, which equals no value, so it fails without a separate
// test.
Finding expectInt(const Response& response, int32_t value) {
  std::string problem;
  std::optional<int32_t> answer = intAnswer(response, &problem);
  return Finding{answer ? "EX_NONE, " + std::to_string(*answer) : problem, answer == value};
}

Finding expectString(const Response& response, const std::string& value) {
  std::string problem;
  std::optional<std::string> answer = stringAnswer(response, &problem);
  return Finding{answer ? "EX_NONE \"" + *answer + "\"" : problem, answer == value};
}

// Only the status header decides; what follows it is shown in the text but not judged.
Finding expectOk(const Response& response) {
  StatusHeader header;
  return Finding{describeReply(response), readHeader(response, &header) && header.exception == 0};
}

}  // namespace hostile
