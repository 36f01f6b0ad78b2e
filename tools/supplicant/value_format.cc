/*
 * Renders supplicant records in two steps: toJson lists a record's fields in order, and format
 * walks that list to build one line of text. A field is therefore added or renamed in toJson
 * alone. Nothing is kept between calls.
 */
#include "value_format.h"

#include <cstdio>

#include "status_text.h"

namespace mesk_tools {

namespace {

using aidl::vendor::mesk::hardware::wifi::supplicant::MeskP2pIfaceStateChangeData;
using aidl::vendor::mesk::hardware::wifi::supplicant::MeskSignalPollResult;
using aidl::vendor::mesk::hardware::wifi::supplicant::WifiGenerationStatus;

template <typename Bytes>
Json byteArray(const Bytes& bytes) {
  // Starts as an explicit array, so an empty input still prints as [] and not as some other kind
  // of value.
  Json array = Json::array();
  // Each byte is read as signed, so 0xff is stored as -1; appendValue turns it back into ff.
  for (int8_t byte : bytes) array.push(Json(static_cast<int>(byte)));
  return array;
}

// Text of one field value: numbers and booleans as they are, byte arrays as hex bytes.
void appendValue(const Json& value, std::string* text) {
  if (!value.isArray()) {
    value.dumpTo(text);
    return;
  }
  *text += "[";
  for (size_t i = 0; i < value.size(); ++i) {
    // Room for a space, two digits and the terminator.
    char hex[4];
    // The mask keeps a negative byte to two digits: -1 would otherwise print as ffffffff and be
    // cut short. The values 10 and -1 give [0a ff].
    std::snprintf(hex, sizeof(hex), "%s%02x", i > 0 ? " " : "",
                  static_cast<unsigned>(value[i].asInt()) & 0xffu);
    *text += hex;
  }
  *text += "]";
}

// "{name=value, ...}" from the record's JSON object, so that text and JSON show the same fields.
std::string fieldsText(const Json& record) {
  std::string text = "{";
  for (size_t i = 0; i < record.members().size(); ++i) {
    if (i > 0) text += ", ";
    text += record.members()[i].first + "=";
    appendValue(record.members()[i].second, &text);
  }
  return text + "}";
}

}  // namespace

std::string describe(const ndk::ScopedAStatus& status) { return statusText(status.get()); }

Json toJson(const WifiGenerationStatus& r) {
  return Json::object({{"value", r.value}, {"flag1", r.flag1}, {"flag2", r.flag2}});
}

Json toJson(const MeskSignalPollResult& r) {
  // The position here decides the field's name: index 0 becomes value1, index 13 becomes value14.
  // Keep the order when editing.
  const int32_t values[] = {r.value1,  r.value2,  r.value3,  r.value4, r.value5,
                            r.value6,  r.value7,  r.value8,  r.value9, r.value10,
                            r.value11, r.value12, r.value13, r.value14};
  Json record = Json::object();
  for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i) {
    record.set("value" + std::to_string(i + 1), values[i]);
  }
  return record;
}

Json toJson(const MeskP2pIfaceStateChangeData& r) {
  return Json::object({{"value1", r.value1},
                       {"value2", r.value2},
                       {"bytes", byteArray(r.bytes)},
                       {"fixedBytes", byteArray(r.fixedBytes)},
                       {"value3", r.value3},
                       {"value4", r.value4}});
}

std::string format(const WifiGenerationStatus& r) { return fieldsText(toJson(r)); }
std::string format(const MeskSignalPollResult& r) { return fieldsText(toJson(r)); }
std::string format(const MeskP2pIfaceStateChangeData& r) { return fieldsText(toJson(r)); }

std::string format(const std::vector<MeskSignalPollResult>& records) {
  // An empty list gives "0 records" with nothing after it.
  std::string text =
      std::to_string(records.size()) + (records.size() == 1 ? " record" : " records");
  for (const MeskSignalPollResult& record : records) text += " " + format(record);
  return text;
}

}  // namespace mesk_tools
