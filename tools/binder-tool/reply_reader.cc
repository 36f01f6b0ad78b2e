/*
 * Turns a reply parcel into hex words, a list of the objects in it, and typed values. Decoding
 * needs the object list first, since that is how a plain read notices that its bytes belong to an
 * object. The two scanning functions move the parcel's position and put it back; decoding starts
 * at that position and does not restore it. Lengths and counts are checked against the bytes left
 * before they are used, and the first failure ends decoding with a message while the earlier
 * values are kept.
 */
#include "reply_reader.h"

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel_utils.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "binder_calls.h"
#include "status_text.h"
#include "terminal_text.h"

namespace mesk_tools {

namespace {

// Bytes an object is taken to cover: objectIn uses it to find overlaps, and findObjects stops
// probing where fewer are left.
constexpr size_t kObjectSize = 24;
constexpr std::chrono::milliseconds kDescriptorPatience{1000};

size_t dataSize(const AParcel* parcel) {
  int32_t size = AParcel_getDataSize(parcel);
  return size > 0 ? static_cast<size_t>(size) : 0;
}

size_t position(const AParcel* parcel) {
  int32_t at = AParcel_getDataPosition(parcel);
  return at > 0 ? static_cast<size_t>(at) : 0;
}

Json realJson(double value) {
  if (std::isnan(value)) return Json("nan");
  if (std::isinf(value)) return Json(value > 0 ? "inf" : "-inf");
  return Json(value);
}

std::string realText(double value) {
  char text[40];
  // Seventeen significant digits are enough to recover any double exactly. A float is widened
  // first, so 0.1f shows as 0.10000000149011612.
  std::snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// One value at the reply's position, or the reason there is none.
class ValueReader {
 public:
  // Keeps a reference to the object list and a bare pointer to the reply, so both must outlive the
  // reader.
  ValueReader(const AParcel* reply, const std::vector<ReplyObject>& objects)
      : mReply(reply), mObjects(objects) {}

  bool read(const TypeWord& type, Json* value, std::string* text, std::string* error) {
    if (type.array) return readArray(type, value, text, error);
    return readOne(type.type, value, text, error);
  }

 private:
  size_t left() const {
    size_t size = dataSize(mReply);
    size_t at = position(mReply);
    return at < size ? size - at : 0;
  }

  // An object listed inside [at, at + size), where a plain value was expected.
  const ReplyObject* objectIn(size_t at, size_t size) const {
    for (const ReplyObject& object : mObjects) {
      // The ranges are half-open: an object at 8 covers bytes 8 to 31, so a 4-byte value at 28
      // touches it and one at 32 does not.
      if (object.offset < at + size && object.offset + kObjectSize > at) return &object;
    }
    return nullptr;
  }

  // Runs before a read and moves nothing, so the message can name the byte where the value should
  // start. Too few bytes are reported ahead of an overlapping object.
  bool plain(size_t size, const char* word, std::string* error) {
    size_t at = position(mReply);
    if (left() < size) {
      *error = std::string(word) + " at byte " + std::to_string(at) + ": the reply ends after " +
               std::to_string(left()) + " more bytes";
      return false;
    }
    if (const ReplyObject* object = objectIn(at, size)) {
      *error = std::string("a ") + object->kind + " object at byte " +
               std::to_string(object->offset) + " where " + word + " was expected";
      return false;
    }
    return true;
  }

  bool failed(binder_status_t status, const char* word, size_t at, std::string* error) {
    *error = std::string(word) + " at byte " + std::to_string(at) +
             " cannot be read: " + statusName(status);
    return false;
  }

  // The length is read on its own first, so a bad one gets a precise message before the platform's
  // string reader sees it.
  bool readString(Json* value, std::string* text, std::string* error) {
    size_t at = position(mReply);
    if (!plain(4, "s16", error)) return false;
    int32_t units = 0;
    AParcel_readInt32(mReply, &units);
    if (units == -1) {
      *value = Json();
      *text = "null";
      return true;
    }
    // The units, a 16-bit terminator, padded to a word.
    uint64_t needed = units < 0 ? 0 : ((static_cast<uint64_t>(units) + 1) * 2 + 3) / 4 * 4;
    // Three units need (3 + 1) * 2 = 8 bytes; four need 10, padded to 12. The sum is done in 64
    // bits, so a length of INT32_MAX cannot wrap and slip under the limit.
    if (units < -1 || needed > left()) {
      *error = "s16 at byte " + std::to_string(at) + ": a length of " + std::to_string(units) +
               " code units does not fit the " + std::to_string(left()) + " bytes left";
      return false;
    }
    if (objectIn(at, 4 + needed) != nullptr) return plain(4 + needed, "s16", error);
    // Back to the length, because AParcel_readString reads it itself.
    AParcel_setDataPosition(mReply, static_cast<int32_t>(at));
    std::string read;
    binder_status_t status = AParcel_readString(mReply, &read, ndk::AParcel_stdStringAllocator);
    if (status != STATUS_OK) {
      *error =
          "s16 at byte " + std::to_string(at) + " is not valid UTF-16 (" + statusName(status) + ")";
      return false;
    }
    *value = Json(read);
    *text = quoted(read);
    return true;
  }

  // Skips the plain check, which would refuse the very object wanted here. A peer that does not
  // give its descriptor is not a read failure: the binder was read, and the reason goes into the
  // value.
  bool readBinder(Json* value, std::string* text, std::string* error) {
    size_t at = position(mReply);
    AIBinder* raw = nullptr;
    binder_status_t status = AParcel_readStrongBinder(mReply, &raw);
    if (status != STATUS_OK) return failed(status, "binder", at, error);
    // Takes over the reference that the read acquired, so every return path below drops it.
    ndk::SpAIBinder binder(raw);
    if (binder.get() == nullptr) {
      *value = Json();
      *text = "null";
      return true;
    }
    std::string descriptor;
    binder_status_t asked = fetchDescriptorWithin(binder, kDescriptorPatience, &descriptor);
    Json object = Json::object({{"remote", AIBinder_isRemote(binder.get())}});
    if (asked == STATUS_OK) {
      object.set("descriptor", descriptor);
      *text = "a binder of " + shown(descriptor);
    } else {
      object.set("descriptorError", statusName(asked));
      *text = "a binder that does not say its descriptor (" + statusName(asked) + ")";
    }
    *value = std::move(object);
    return true;
  }

  bool readOne(ValueType type, Json* value, std::string* text, std::string* error) {
    size_t at = position(mReply);
    switch (type) {
      case ValueType::kInt32:
      case ValueType::kBool: {
        const char* word = type == ValueType::kBool ? "bool" : "i32";
        if (!plain(4, word, error)) return false;
        int32_t number = 0;
        binder_status_t status = AParcel_readInt32(mReply, &number);
        if (status != STATUS_OK) return failed(status, word, at, error);
        // A bool takes a whole word and any nonzero number counts as true, so 2 reads as true.
        if (type == ValueType::kBool) {
          *value = Json(number != 0);
          *text = number != 0 ? "true" : "false";
        } else {
          *value = Json(number);
          *text = std::to_string(number);
        }
        return true;
      }
      case ValueType::kInt64: {
        if (!plain(8, "i64", error)) return false;
        int64_t number = 0;
        binder_status_t status = AParcel_readInt64(mReply, &number);
        if (status != STATUS_OK) return failed(status, "i64", at, error);
        *value = Json(static_cast<long long>(number));
        *text = std::to_string(number);
        return true;
      }
      case ValueType::kFloat: {
        if (!plain(4, "f", error)) return false;
        float number = 0;
        binder_status_t status = AParcel_readFloat(mReply, &number);
        if (status != STATUS_OK) return failed(status, "f", at, error);
        *value = realJson(number);
        *text = realText(number);
        return true;
      }
      case ValueType::kDouble: {
        if (!plain(8, "d", error)) return false;
        double number = 0;
        binder_status_t status = AParcel_readDouble(mReply, &number);
        if (status != STATUS_OK) return failed(status, "d", at, error);
        *value = realJson(number);
        *text = realText(number);
        return true;
      }
      case ValueType::kString:
        return readString(value, text, error);
      case ValueType::kBinder:
        return readBinder(value, text, error);
      case ValueType::kNullString:
        break;
    }
    *error = "not a type a reply holds";
    return false;
  }

  // Elements go through readOne, so each gets its own checks and arrays cannot nest. The value and
  // text stay unset if an element fails.
  bool readArray(const TypeWord& type, Json* value, std::string* text, std::string* error) {
    size_t at = position(mReply);
    std::string word = typeWordText(type);
    if (!plain(4, word.c_str(), error)) return false;
    int32_t count = 0;
    AParcel_readInt32(mReply, &count);
    if (count == -1) {
      *value = Json();
      *text = "null";
      return true;
    }
    // Every element takes at least a word.
    if (count < -1 || static_cast<uint64_t>(count) * 4 > left()) {
      *error = word + " at byte " + std::to_string(at) + ": a count of " + std::to_string(count) +
               " elements does not fit the " + std::to_string(left()) + " bytes left";
      return false;
    }
    Json elements = Json::array();
    std::string shown = "[";
    for (int32_t i = 0; i < count; ++i) {
      Json element;
      std::string elementText;
      std::string elementError;
      // One word per element is only a lower bound: two i64 with 12 bytes left pass the count
      // check (8 <= 12), and the second is refused here with 4 left.
      if (!readOne(type.type, &element, &elementText, &elementError)) {
        *error = word + " element " + std::to_string(i) + ": " + elementError;
        return false;
      }
      elements.push(std::move(element));
      shown += (i > 0 ? ", " : "") + elementText;
    }
    *value = std::move(elements);
    *text = shown + "]";
    return true;
  }

  const AParcel* mReply;
  const std::vector<ReplyObject>& mObjects;
};

}  // namespace

std::vector<ReplyObject> findObjects(const AParcel* reply) {
  std::vector<ReplyObject> objects;
  size_t size = dataSize(reply);
  // A parcel without objects marshals; one with them refuses.
  std::vector<uint8_t> probe(size);
  if (AParcel_marshal(reply, probe.data(), 0, size) == STATUS_OK) return objects;
  // Each probe moves the position, and decodeReply starts from it, so it is put back at the end.
  size_t saved = position(reply);
  for (size_t at = 0; at + kObjectSize <= size; at += 4) {
    AParcel_setDataPosition(reply, static_cast<int32_t>(at));
    AIBinder* binder = nullptr;
    if (AParcel_readStrongBinder(reply, &binder) == STATUS_OK && binder != nullptr) {
      // A successful read hands over a reference; only the offset is wanted, so it is released at
      // once.
      AIBinder_decStrong(binder);
      objects.push_back({at, "binder"});
      continue;
    }
    AParcel_setDataPosition(reply, static_cast<int32_t>(at));
    int fd = -1;
    if (AParcel_readParcelFileDescriptor(reply, &fd) == STATUS_OK) {
      ::close(fd);
      objects.push_back({at, "fd"});
    }
  }
  AParcel_setDataPosition(reply, static_cast<int32_t>(saved));
  return objects;
}

std::vector<uint32_t> replyWords(const AParcel* reply) {
  std::vector<uint32_t> words;
  size_t size = dataSize(reply);
  size_t saved = position(reply);
  for (size_t at = 0; at + 4 <= size; at += 4) {
    AParcel_setDataPosition(reply, static_cast<int32_t>(at));
    int32_t word = 0;
    // A failed read ends the list early; leaving by break still reaches the line that restores the
    // position.
    if (AParcel_readInt32(reply, &word) != STATUS_OK) break;
    words.push_back(static_cast<uint32_t>(word));
  }
  AParcel_setDataPosition(reply, static_cast<int32_t>(saved));
  return words;
}

std::vector<std::string> hexLines(const std::vector<uint32_t>& words) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < words.size(); i += 8) {
    char offset[16];
    // The index counts words and the label counts bytes, so the second line, at word 8, starts
    // with 0020.
    std::snprintf(offset, sizeof(offset), "%04zx:", i * 4);
    std::string line = offset;
    for (size_t k = i; k < words.size() && k < i + 8; ++k) {
      char word[12];
      std::snprintf(word, sizeof(word), " %08x", words[k]);
      line += word;
    }
    lines.push_back(line);
  }
  return lines;
}

DecodedReply decodeReply(const AParcel* reply, const std::vector<TypeWord>& types,
                         const std::vector<ReplyObject>& objects) {
  DecodedReply decoded;
  ValueReader reader(reply, objects);
  for (const TypeWord& type : types) {
    Json value;
    std::string text;
    // The failing type adds nothing, so values and texts stay the same length.
    if (!reader.read(type, &value, &text, &decoded.error)) break;
    decoded.values.push_back(std::move(value));
    decoded.texts.push_back(typeWordText(type) + " " + text);
  }
  size_t size = dataSize(reply);
  size_t at = position(reply);
  // Measured from where reading stopped: position 12 in a 20-byte reply leaves 8. After a failure
  // that is wherever the failed read left the position, not always the start of the bad value.
  decoded.leftover = at < size ? size - at : 0;
  return decoded;
}

}  // namespace mesk_tools
