// A JSON value for what the tools print (--json, trace files) and what they read back (trace
// files to merge, tests). Objects keep their keys in insertion order, so output is stable.
// Numbers keep 64-bit integers exact. A value is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace mesk_tools {

class Json {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  using Member = std::pair<std::string, Json>;

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool value) : mKind(Kind::kBool), mBool(value) {}
  Json(int value) : Json(static_cast<long long>(value)) {}
  Json(unsigned value) : Json(static_cast<long long>(value)) {}
  Json(long value) : Json(static_cast<long long>(value)) {}
  Json(long long value)
      : mKind(Kind::kNumber),
        mIntegral(true),
        mInteger(value),
        mNumber(static_cast<double>(value)) {}
  Json(unsigned long value) : Json(static_cast<unsigned long long>(value)) {}
  Json(unsigned long long value);
  Json(double value) : mKind(Kind::kNumber), mNumber(value) {}
  Json(const char* text) : mKind(Kind::kString), mString(text != nullptr ? text : "") {}
  Json(std::string text) : mKind(Kind::kString), mString(std::move(text)) {}

  static Json array(std::vector<Json> items = {});
  static Json object(std::initializer_list<Member> members = {});

  Kind kind() const { return mKind; }
  bool isNull() const { return mKind == Kind::kNull; }
  bool isBool() const { return mKind == Kind::kBool; }
  bool isNumber() const { return mKind == Kind::kNumber; }
  bool isString() const { return mKind == Kind::kString; }
  bool isArray() const { return mKind == Kind::kArray; }
  bool isObject() const { return mKind == Kind::kObject; }

  // The value, or the fallback when it is of another kind.
  bool asBool(bool fallback = false) const { return isBool() ? mBool : fallback; }
  double asNumber(double fallback = 0) const { return isNumber() ? mNumber : fallback; }
  // Integral numbers exactly; others truncated; the fallback for non-numbers.
  int64_t asInt(int64_t fallback = 0) const;
  const std::string& asString() const { return mString; }

  // Arrays: the elements; objects: the members in order.
  const std::vector<Json>& items() const { return mItems; }
  const std::vector<Member>& members() const { return mMembers; }
  size_t size() const { return isArray() ? mItems.size() : mMembers.size(); }
  const Json& operator[](size_t index) const { return mItems[index]; }
  // The member named `key`, or null when there is none (or this is no object).
  const Json* find(const std::string& key) const;
  // The member's value, or a null value.
  const Json& get(const std::string& key) const;

  // Appends to an array; sets (replacing) a member of an object.
  Json& push(Json value);
  Json& set(const std::string& key, Json value);

  // Compact text on one line. Strings are written as UTF-8; bytes that are not UTF-8 become
  // U+FFFD, control characters \uXXXX escapes.
  std::string dump() const;
  void dumpTo(std::string* out) const;

  // Parses one JSON text (RFC 8259, nesting at most kMaxDepth deep). False, with the reason and
  // the byte offset in `error`, for anything else.
  static constexpr int kMaxDepth = 200;
  static bool parse(const std::string& text, Json* value, std::string* error);

 private:
  Kind mKind = Kind::kNull;
  bool mBool = false;
  bool mIntegral = false;
  int64_t mInteger = 0;
  double mNumber = 0;
  std::string mString;
  std::vector<Json> mItems;
  std::vector<Member> mMembers;
};

// `text` as a JSON string literal, quotes included.
std::string jsonQuoted(const std::string& text);

}  // namespace mesk_tools
