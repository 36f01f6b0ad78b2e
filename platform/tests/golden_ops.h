// The item types of the golden wire files (data/golden/*.golden, format in
// data/golden/README.md), and the hook through which a test file adds more.
//
// A test file adds a type with a static registration:
//   const bool kRegistered = golden::registerItemType("binder", {writeBinder, readBinder});
// Registration happens during static initialisation; files run later, so
// the order of registrations does not matter.
#pragma once

#include <android/binder_parcel.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace golden {

// One value of a line: 12, -3, 0x80000000, 1.5, "text", null, a bare name
// (true, EX_SECURITY, STATUS_DEAD_OBJECT, local...), or a [list].
struct Value {
  enum class Kind { kNumber, kString, kName, kNull, kList };
  Kind kind = Kind::kNull;
  std::string text;          // the literal of a number or a name; the decoded bytes of a string
  std::vector<Value> items;  // of a list

  bool isNull() const { return kind == Kind::kNull; }
  bool isName(const char* name) const { return kind == Kind::kName && text == name; }
  // A number as its 64-bit pattern: 0x... literals are unsigned, others signed.
  int64_t asInt() const;
  double asDouble() const;
  // What the value was written as, for messages.
  std::string describe() const;
};

using Values = std::vector<Value>;

struct ItemType {
  // Writes the item the values describe; returns the write's status.
  std::function<binder_status_t(AParcel* parcel, const Values& values)> write;
  // Reads one item. When the read succeeds and `expected` is not empty, it
  // compares what it read with `expected` and describes any difference in
  // *mismatch (left empty when they agree).
  std::function<binder_status_t(const AParcel* parcel, const Values& expected,
                                std::string* mismatch)>
      read;
};

// Adds a type under the name the files use; returns true. A second
// registration of a name is a test bug and fails the run.
bool registerItemType(const std::string& name, ItemType type);

}  // namespace golden
