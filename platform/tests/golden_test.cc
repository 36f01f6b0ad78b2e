// The golden wire files: every file of data/golden builds or reads parcels
// as its lines say and checks the bytes and values byte for byte. The format
// is in data/golden/README.md; the item types are below (more may be added
// through golden_ops.h).
#include "golden_ops.h"

#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "golden_reader.h"
#include "parcel_test_util.h"
#include "status.h"

namespace golden {

// Runs each golden file as a test of its own, line by line against one parcel. Tokens become a
// Line in parseLine(), and Runner acts on its directive; `write` and `read` lines find their
// ItemType in the registry and pass it the line's values. The registry fills during static
// initialisation, from kBuiltInTypes here and from registerItemType() calls elsewhere.
// Neighbouring `input` or `expect` lines gather into one block, which takes effect when a
// different directive or the end of the file is reached. A last test checks that the files write
// and read every registered type.
int64_t Value::asInt() const {
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
    // Unsigned parsing keeps the full bit pattern: 0xffffffffffffffff becomes -1, where strtoll
    // would stop at the largest int64_t.
    return static_cast<int64_t>(std::strtoull(text.c_str(), nullptr, 16));
  }
  // Base 10 is fixed, so a leading zero does not mean octal: 010 is 10.
  return std::strtoll(text.c_str(), nullptr, 10);
}

// Goes by the text and not by the kind, so a bare word that strtod knows, such as inf, works as
// well.
double Value::asDouble() const { return std::strtod(text.c_str(), nullptr); }

std::string Value::describe() const {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kString: {
      std::string out = "\"";
      // The unsigned type matters: a byte such as 0xe9 would otherwise be negative and print as
      // more than two hex digits.
      for (unsigned char c : text) {
        // Quotes and backslashes are escaped too, as \x22 and \x5c, so the printed text has one
        // reading.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
          out += static_cast<char>(c);
        } else {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
          out += escaped;
        }
      }
      return out + "\"";
    }
    case Kind::kList: {
      std::string out = "[";
      // Nested lists come out nested, with one space between items, as in [1 [2 3]].
      for (size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i].describe();
      return out + "]";
    }
    default:
      return text;
  }
}

namespace {

// A local static is built on first use, so a registration from another file's static initialiser
// cannot come before the map exists.
std::map<std::string, ItemType>& registry() {
  static std::map<std::string, ItemType> types;
  return types;
}

}  // namespace

// emplace() leaves an existing entry alone, so a repeated name is noticed instead of replacing the
// first type. This runs before main(), when no test is there to fail, hence the abort.
bool registerItemType(const std::string& name, ItemType type) {
  if (!registry().emplace(name, std::move(type)).second) {
    std::fprintf(stderr, "golden item type %s registered twice\n", name.c_str());
    std::abort();
  }
  return true;
}

}  // namespace golden

namespace {

using golden::ItemType;
using golden::Value;
using golden::Values;

// ---------------------------------------------------------------------------
// Names of statuses and exceptions, both ways.

std::optional<binder_status_t> statusNamed(const std::string& name) {
  // A file can name just the statuses that kAllStatuses lists.
  for (binder_status_t status : parcel_test::kAllStatuses) {
    if (name == binder::internal::statusName(status)) return status;
  }
  return std::nullopt;
}

// Falls back to the number for a status without a name, so a message can show any value.
std::string statusText(binder_status_t status) {
  const char* name = binder::internal::statusName(status);
  return name != nullptr ? name : std::to_string(status);
}

// A number is taken as it stands, which lets a file use an exception code that has no name.
std::optional<binder_exception_t> exceptionNamed(const Value& value) {
  if (value.kind == Value::Kind::kNumber) return static_cast<binder_exception_t>(value.asInt());
  // Walks upward through the codes from EX_TRANSACTION_FAILED to EX_NONE; a code in between
  // without a name gives null and is passed over.
  for (binder_exception_t e = EX_TRANSACTION_FAILED; e <= EX_NONE; ++e) {
    const char* name = binder::internal::exceptionName(e);
    if (name != nullptr && value.text == name) return e;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Built-in item types.

template <typename T>
T valueAs(const Value& value) {
  if constexpr (std::is_same_v<T, bool>) {
    // Anything but the name true or a non-zero number counts as false, a misspelt name included.
    return value.isName("true") || (value.kind == Value::Kind::kNumber && value.asInt() != 0);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value.asDouble());
  } else {
    // For example, 300 as int8_t is 44, and 0x80000000 as int32_t is -2147483648.
    return static_cast<T>(value.asInt());  // two's complement truncation, as on the wire
  }
}

template <typename T>
std::string show(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<T>) {
    std::ostringstream out;
    // With 17 significant digits, two different doubles do not print alike, so a mismatch message
    // shows the difference.
    out.precision(17);
    out << value;
    return out.str();
  } else {
    // Characters and bytes show as numbers. A uint64_t with its top bit set shows as negative; the
    // largest one is -1.
    return std::to_string(static_cast<int64_t>(value));
  }
}

// An empty result means no problem, the same convention as *mismatch.
std::string needOneValue(const Values& values) {
  return values.size() == 1 ? "" : "expected exactly one value";
}

// Builds a type from a pair of NDK functions. The lambdas hold the function pointers by value,
// since they live on in the registry after this call returns.
template <typename T>
ItemType scalarType(binder_status_t (*write)(AParcel*, T),
                    binder_status_t (*read)(const AParcel*, T*)) {
  return {[write](AParcel* parcel, const Values& values) {
            EXPECT_EQ(values.size(), 1u) << "a scalar takes one value";
            // EXPECT_EQ does not stop the function, so a missing value is written as T{} instead
            // of reading past the end.
            return write(parcel, values.empty() ? T{} : valueAs<T>(values[0]));
          },
          [read](const AParcel* parcel, const Values& expected, std::string* mismatch) {
            T value{};
            binder_status_t status = read(parcel, &value);
            // A `read` line without values checks the status alone.
            if (status != STATUS_OK || expected.empty()) return status;
            *mismatch = needOneValue(expected);
            // The expected value is converted to T first, so 0.1 in a file is rounded to float
            // just like the value that was written. A NaN equals nothing and so does not match.
            if (mismatch->empty() && !(value == valueAs<T>(expected[0]))) {
              *mismatch = "read " + show(value) + ", expected " + expected[0].describe();
            }
            return status;
          }};
}

// What an array read produced: null, or the elements.
template <typename T>
struct ReadArray {
  // Kept apart from the elements, because a null array and an empty one both have none.
  bool isNull = false;
  std::vector<T> values;
};

template <typename T>
std::string showArray(const ReadArray<T>& array) {
  if (array.isNull) return "null";
  std::string out = "[";
  for (size_t i = 0; i < array.values.size(); ++i) out += (i ? " " : "") + show(array.values[i]);
  return out + "]";
}

template <typename T>
std::string compareArray(const ReadArray<T>& read, const Values& expected) {
  std::string problem = needOneValue(expected);
  if (!problem.empty()) return problem;
  const Value& want = expected[0];
  // So null does not match [], although both sides have no elements.
  bool same = read.isNull == want.isNull();
  if (same && !want.isNull()) {
    // The sizes must agree before the loop may index the expected items by the same i.
    same = read.values.size() == want.items.size();
    for (size_t i = 0; same && i < read.values.size(); ++i) {
      same = read.values[i] == valueAs<T>(want.items[i]);
    }
  }
  return same ? "" : "read " + showArray(read) + ", expected " + want.describe();
}

template <typename T>
std::vector<T> elementsOf(const Value& value) {
  // A value that is not a list has no items and gives an empty vector.
  std::vector<T> elements;
  for (const Value& item : value.items) elements.push_back(valueAs<T>(item));
  return elements;
}

// The allocator callback of the packed reads. A negative length stands for a null array and leaves
// no elements.
template <typename T>
bool allocateReadArray(void* data, int32_t length, T** buffer) {
  auto* array = static_cast<ReadArray<T>*>(data);
  array->isNull = length < 0;
  // The vector owns the memory that the read fills through *buffer, so it must not change size
  // until the read has returned.
  array->values.assign(length < 0 ? 0 : static_cast<size_t>(length), T{});
  *buffer = array->values.data();
  return true;
}

// For element types that the NDK copies as one block to and from plain memory.
template <typename T>
ItemType packedArrayType(binder_status_t (*write)(AParcel*, const T*, int32_t),
                         binder_status_t (*read)(const AParcel*, void*,
                                                 bool (*)(void*, int32_t, T**))) {
  return {[write](AParcel* parcel, const Values& values) {
            EXPECT_EQ(values.size(), 1u) << "an array takes one [list] or null";
            // A length of -1 marks a null array; an empty list goes on to the call below with
            // length 0.
            if (values.empty() || values[0].isNull()) return write(parcel, nullptr, -1);
            std::vector<T> elements = elementsOf<T>(values[0]);
            return write(parcel, elements.data(), static_cast<int32_t>(elements.size()));
          },
          [read](const AParcel* parcel, const Values& expected, std::string* mismatch) {
            ReadArray<T> array;
            binder_status_t status = read(parcel, &array, allocateReadArray<T>);
            if (status == STATUS_OK && !expected.empty()) *mismatch = compareArray(array, expected);
            return status;
          }};
}

// std::vector<bool> packs its elements and has no bool array to point at, so these calls get and
// set one element at a time through callbacks.
ItemType boolArrayType() {
  return {[](AParcel* parcel, const Values& values) {
            EXPECT_EQ(values.size(), 1u);
            if (values.empty() || values[0].isNull()) {
              return AParcel_writeBoolArray(parcel, nullptr, -1, nullptr);
            }
            std::vector<bool> elements = elementsOf<bool>(values[0]);
            return AParcel_writeBoolArray(
                parcel, &elements, static_cast<int32_t>(elements.size()),
                [](const void* data, size_t i) {
                  return (*static_cast<const std::vector<bool>*>(data))[i];
                });
          },
          [](const AParcel* parcel, const Values& expected, std::string* mismatch) {
            ReadArray<bool> array;
            binder_status_t status = AParcel_readBoolArray(
                parcel, &array,
                [](void* data, int32_t length) {
                  auto* a = static_cast<ReadArray<bool>*>(data);
                  a->isNull = length < 0;
                  // Sized here once, so the setter below can assign by index.
                  a->values.assign(length < 0 ? 0 : static_cast<size_t>(length), false);
                  return true;
                },
                [](void* data, size_t i, bool value) {
                  static_cast<ReadArray<bool>*>(data)->values[i] = value;
                });
            if (status == STATUS_OK && !expected.empty()) *mismatch = compareArray(array, expected);
            return status;
          }};
}

// A string read, null distinct from empty.
struct ReadString {
  bool isNull = false;
  // Holds the terminating zero as well, as the read delivers it; textOf() takes it off.
  std::string value;
};

bool allocateReadString(void* data, int32_t length, char** buffer) {
  auto* target = static_cast<ReadString*>(data);
  target->isNull = length < 0;
  // A string that is not null has at least the terminator, so an empty one comes with length 1 and
  // still gets a buffer.
  if (length <= 0) return true;
  // The filler is not zero, so a byte the read fails to write shows up in the comparison as \x7f.
  target->value.assign(static_cast<size_t>(length), '\x7f');
  *buffer = &target->value[0];
  return true;
}

std::string textOf(const ReadString& read) {
  // Drops the terminator: "abc" arrives as 4 bytes and gives 3. The empty check keeps size() - 1
  // from wrapping.
  return read.isNull || read.value.empty() ? "" : read.value.substr(0, read.value.size() - 1);
}

std::string compareString(const ReadString& read, const Value& want) {
  // Building a Value lets describe() print both sides in the same form.
  Value got;
  got.kind = read.isNull ? Value::Kind::kNull : Value::Kind::kString;
  got.text = textOf(read);
  // Two nulls match without a look at the text, which differs: parseValue() stores the word null
  // there, and a null read leaves it empty.
  if (got.kind == want.kind && (got.isNull() || got.text == want.text)) return "";
  return "read " + got.describe() + ", expected " + want.describe();
}

ItemType stringType() {
  return {[](AParcel* parcel, const Values& values) {
            EXPECT_EQ(values.size(), 1u) << "a string takes one \"string\" or null";
            if (values.empty() || values[0].isNull())
              return AParcel_writeString(parcel, nullptr, -1);
            const std::string& text = values[0].text;
            // The length given to a write leaves out the terminator, unlike the length that a read
            // reports.
            return AParcel_writeString(parcel, text.data(), static_cast<int32_t>(text.size()));
          },
          [](const AParcel* parcel, const Values& expected, std::string* mismatch) {
            ReadString read;
            binder_status_t status = AParcel_readString(parcel, &read, allocateReadString);
            if (status != STATUS_OK || expected.empty()) return status;
            *mismatch = needOneValue(expected);
            if (mismatch->empty()) *mismatch = compareString(read, expected[0]);
            return status;
          }};
}

ItemType stringArrayType() {
  return {[](AParcel* parcel, const Values& values) {
            EXPECT_EQ(values.size(), 1u);
            if (values.empty() || values[0].isNull()) {
              return AParcel_writeStringArray(parcel, nullptr, -1, nullptr);
            }
            const Values& items = values[0].items;
            return AParcel_writeStringArray(
                parcel, &items, static_cast<int32_t>(items.size()),
                [](const void* data, size_t i, int32_t* length) -> const char* {
                  const Value& item = (*static_cast<const Values*>(data))[i];
                  // A null inside the list becomes a null string in the array, distinct from "".
                  if (item.isNull()) return nullptr;
                  *length = static_cast<int32_t>(item.text.size());
                  return item.text.c_str();
                });
          },
          [](const AParcel* parcel, const Values& expected, std::string* mismatch) {
            struct Target {
              bool isNull = false;
              // One entry for each element, each with its own null flag.
              std::vector<ReadString> strings;
            } target;
            binder_status_t status = AParcel_readStringArray(
                parcel, &target,
                [](void* data, int32_t length) {
                  auto* t = static_cast<Target*>(data);
                  t->isNull = length < 0;
                  // Done once, before any element arrives, so the buffers handed out below stay
                  // where they are.
                  t->strings.resize(length < 0 ? 0 : static_cast<size_t>(length));
                  return true;
                },
                [](void* data, size_t i, int32_t length, char** buffer) {
                  return allocateReadString(&static_cast<Target*>(data)->strings[i], length,
                                            buffer);
                });
            if (status != STATUS_OK || expected.empty()) return status;
            const Value& want = expected[0];
            // With equal counts the loop below can index both sides. For two nulls both counts are
            // 0 and the loop does nothing.
            if (target.isNull != want.isNull() || target.strings.size() != want.items.size()) {
              *mismatch = "array null or count differs from " + want.describe();
              return status;
            }
            // Stops at the first element that differs, so the message is about that one.
            for (size_t i = 0; i < target.strings.size() && mismatch->empty(); ++i) {
              *mismatch = compareString(target.strings[i], want.items[i]);
            }
            return status;
          }};
}

// Records of the files: each element is one int32, written by the element
// writer as it is.
ItemType parcelableArrayType() {
  return {[](AParcel* parcel, const Values& values) {
            EXPECT_EQ(values.size(), 1u);
            if (values.empty() || values[0].isNull()) {
              return AParcel_writeParcelableArray(parcel, nullptr, -1, nullptr);
            }
            std::vector<int32_t> elements = elementsOf<int32_t>(values[0]);
            return AParcel_writeParcelableArray(
                parcel, &elements, static_cast<int32_t>(elements.size()),
                [](AParcel* out, const void* data, size_t i) {
                  return AParcel_writeInt32(out,
                                            (*static_cast<const std::vector<int32_t>*>(data))[i]);
                });
          },
          [](const AParcel* parcel, const Values& expected, std::string* mismatch) {
            ReadArray<int32_t> array;
            binder_status_t status = AParcel_readParcelableArray(
                parcel, &array,
                [](void* data, int32_t length) {
                  // The elements arrive through the callback below, so the buffer address is not
                  // needed here.
                  int32_t* unused = nullptr;
                  return allocateReadArray<int32_t>(data, length, &unused);
                },
                [](const AParcel* in, void* data, size_t i) {
                  return AParcel_readInt32(in, &static_cast<ReadArray<int32_t>*>(data)->values[i]);
                });
            if (status == STATUS_OK && !expected.empty()) *mismatch = compareArray(array, expected);
            return status;
          }};
}

// ok | EX_x ["message"] | EX_SERVICE_SPECIFIC code ["message"] |
// EX_TRANSACTION_FAILED STATUS_x
AStatus* statusOf(const Values& values, std::string* problem) {
  // The caller owns the status returned. Null comes back only together with a text in *problem.
  if (values.empty() || values[0].isName("ok")) return AStatus_newOk();
  std::optional<binder_exception_t> exception = exceptionNamed(values[0]);
  if (!exception) {
    *problem = "unknown exception " + values[0].describe();
    return nullptr;
  }
  size_t next = 1;
  // This exception carries a status instead of a message, so it takes another word from the line
  // and another constructor.
  if (*exception == EX_TRANSACTION_FAILED) {
    std::optional<binder_status_t> status =
        values.size() > 1 ? statusNamed(values[1].text) : std::nullopt;
    if (!status) {
      *problem = "EX_TRANSACTION_FAILED takes a STATUS_ name";
      return nullptr;
    }
    return AStatus_fromStatus(*status);
  }
  int32_t code = 0;
  // The code may be left out: EX_SERVICE_SPECIFIC 7 "boom" gives code 7 and moves next to the
  // message, while EX_SERVICE_SPECIFIC "boom" keeps code 0 and finds the message at once.
  if (*exception == EX_SERVICE_SPECIFIC && next < values.size() &&
      values[next].kind == Value::Kind::kNumber) {
    code = static_cast<int32_t>(values[next++].asInt());
  }
  // Points into values, which outlives the calls below.
  const char* message = next < values.size() ? values[next].text.c_str() : nullptr;
  return *exception == EX_SERVICE_SPECIFIC
             ? AStatus_fromServiceSpecificErrorWithMessage(code, message)
             : AStatus_fromExceptionCodeWithMessage(*exception, message);
}

ItemType statusType() {
  return {[](AParcel* parcel, const Values& values) {
            std::string problem;
            ndk::ScopedAStatus status(statusOf(values, &problem));
            EXPECT_TRUE(problem.empty()) << problem;
            return AParcel_writeStatusHeader(parcel, status.get());
          },
          [](const AParcel* parcel, const Values& expected, std::string* mismatch) {
            ndk::ScopedAStatus read;
            binder_status_t result = AParcel_readStatusHeader(parcel, read.getR());
            if (result != STATUS_OK || expected.empty()) return result;
            // The expected status is built from words just as a written one is. A wrong word in
            // the file leaves its text in *mismatch, and the comparison is skipped.
            ndk::ScopedAStatus want(statusOf(expected, mismatch));
            if (!mismatch->empty()) return result;
            if (read.getExceptionCode() != want.getExceptionCode() ||
                read.getServiceSpecificError() != want.getServiceSpecificError() ||
                std::string(read.getMessage()) != want.getMessage()) {
              *mismatch = "read " + read.getDescription() + ", expected " + want.getDescription();
            }
            return result;
          }};
}

// A descriptor the files can write: /dev/null, opened once.
int devNull() {
  static const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  return fd;
}

ItemType fdType() {
  return {[](AParcel* parcel, const Values& values) {
            EXPECT_TRUE(values.empty()) << "fd takes no value";
            return AParcel_writeParcelFileDescriptor(parcel, devNull());
          },
          [](const AParcel* parcel, const Values& expected, std::string* mismatch) {
            // Stays -1 when the parcel holds a null descriptor, which is a successful read but
            // reported as a mismatch here.
            int fd = -1;
            binder_status_t status = AParcel_readParcelFileDescriptor(parcel, &fd);
            if (status == STATUS_OK) {
              if (fd < 0) *mismatch = "no descriptor";
              // A descriptor's number says nothing worth comparing, so a value on an `fd` line is
              // a mistake in the file.
              if (!expected.empty()) *mismatch = "fd takes no value";
              ::close(fd);
            }
            return status;
          }};
}

// The constant exists so that its initialiser runs; that fills the registry before any test
// starts.
const bool kBuiltInTypes = [] {
  using golden::registerItemType;
  registerItemType("int32", scalarType<int32_t>(AParcel_writeInt32, AParcel_readInt32));
  registerItemType("uint32", scalarType<uint32_t>(AParcel_writeUint32, AParcel_readUint32));
  registerItemType("int64", scalarType<int64_t>(AParcel_writeInt64, AParcel_readInt64));
  registerItemType("uint64", scalarType<uint64_t>(AParcel_writeUint64, AParcel_readUint64));
  registerItemType("float", scalarType<float>(AParcel_writeFloat, AParcel_readFloat));
  registerItemType("double", scalarType<double>(AParcel_writeDouble, AParcel_readDouble));
  registerItemType("bool", scalarType<bool>(AParcel_writeBool, AParcel_readBool));
  registerItemType("char", scalarType<char16_t>(AParcel_writeChar, AParcel_readChar));
  registerItemType("byte", scalarType<int8_t>(AParcel_writeByte, AParcel_readByte));
  registerItemType("int32[]",
                   packedArrayType<int32_t>(AParcel_writeInt32Array, AParcel_readInt32Array));
  registerItemType("uint32[]",
                   packedArrayType<uint32_t>(AParcel_writeUint32Array, AParcel_readUint32Array));
  registerItemType("int64[]",
                   packedArrayType<int64_t>(AParcel_writeInt64Array, AParcel_readInt64Array));
  registerItemType("uint64[]",
                   packedArrayType<uint64_t>(AParcel_writeUint64Array, AParcel_readUint64Array));
  registerItemType("float[]",
                   packedArrayType<float>(AParcel_writeFloatArray, AParcel_readFloatArray));
  registerItemType("double[]",
                   packedArrayType<double>(AParcel_writeDoubleArray, AParcel_readDoubleArray));
  registerItemType("char[]",
                   packedArrayType<char16_t>(AParcel_writeCharArray, AParcel_readCharArray));
  registerItemType("byte[]",
                   packedArrayType<int8_t>(AParcel_writeByteArray, AParcel_readByteArray));
  registerItemType("bool[]", boolArrayType());
  registerItemType("string", stringType());
  registerItemType("string[]", stringArrayType());
  registerItemType("parcelable[]", parcelableArrayType());
  registerItemType("status", statusType());
  registerItemType("fd", fdType());
  return true;
}();

// ---------------------------------------------------------------------------
// Reading the files.

using golden::Token;

// Reads one value and leaves *i just past it. The caller makes sure that *i is within the tokens.
bool parseValue(const std::vector<Token>& tokens, size_t* i, Value* value, std::string* error) {
  const Token& token = tokens[(*i)++];
  switch (token.kind) {
    case Token::Kind::kString:
      value->kind = Value::Kind::kString;
      value->text = token.text;
      return true;
    case Token::Kind::kOpen:
      value->kind = Value::Kind::kList;
      while (*i < tokens.size() && tokens[*i].kind != Token::Kind::kClose) {
        Value item;
        // Recursion handles lists in lists: for [1 [2 3]] the inner call uses up the inner closing
        // bracket, and this loop goes on to the outer one.
        if (!parseValue(tokens, i, &item, error)) return false;
        value->items.push_back(item);
      }
      if (*i >= tokens.size()) {
        *error = "unterminated [list]";
        return false;
      }
      ++*i;
      return true;
    // The list case steps over its own closing bracket, so one met here has no opening bracket.
    case Token::Kind::kClose:
      *error = "unexpected ]";
      return false;
    case Token::Kind::kWord:
      break;
  }
  value->text = token.text;
  // Only the bare word is null; "null" in quotes was taken as a string above.
  if (token.text == "null") {
    value->kind = Value::Kind::kNull;
  } else if (std::isdigit(static_cast<unsigned char>(token.text[0])) || token.text[0] == '-' ||
             token.text[0] == '+' || token.text[0] == '.') {
    // The first character decides, so 0x80, -3 and .5 are numbers, and the rest of the word is not
    // checked.
    value->kind = Value::Kind::kNumber;
  } else {
    value->kind = Value::Kind::kName;
  }
  return true;
}

// A parsed line: directive, its words or values, and an expected status.
struct Line {
  int number = 0;
  std::string directive;
  std::string type;  // for write and read
  Values values;
  std::vector<std::string> words;  // for input, expect, objects, seek, at
  // Stays STATUS_OK unless the line ends in `!` and a status name.
  binder_status_t expected = STATUS_OK;
};

// Needs at least one token, and the first must be a word; run() checks both before it calls.
bool parseLine(const std::vector<Token>& tokens, Line* line, std::string* error) {
  line->directive = tokens[0].text;
  size_t i = 1;
  const bool item = line->directive == "write" || line->directive == "read";
  if (item) {
    if (i >= tokens.size() || tokens[i].kind != Token::Kind::kWord) {
      *error = line->directive + " needs an item type";
      return false;
    }
    line->type = tokens[i++].text;
  }
  while (i < tokens.size()) {
    // Only a bare ! counts. In quotes it is an ordinary string value.
    if (tokens[i].kind == Token::Kind::kWord && tokens[i].text == "!") {
      std::optional<binder_status_t> status =
          i + 1 < tokens.size() ? statusNamed(tokens[i + 1].text) : std::nullopt;
      // The name must be the last token. In `read int32 ! STATUS_BAD_TYPE` the ! is at index 2 of
      // 4 tokens, and 2 + 2 fits.
      if (!status || i + 2 != tokens.size()) {
        *error = "! takes one STATUS_ name at the end of the line";
        return false;
      }
      line->expected = *status;
      return true;
    }
    if (item) {
      Value value;
      if (!parseValue(tokens, &i, &value, error)) return false;
      line->values.push_back(value);
    } else {
      // Kept as plain text, so a hex byte such as 0a is not taken for a number or a name here.
      line->words.push_back(tokens[i++].text);
    }
  }
  return true;
}

// Expected bytes: a value per byte, or kAnyByte for a "??" wildcard.
bool parseHex(const std::vector<std::string>& words, std::vector<int>* bytes, bool allowWildcards,
              std::string* error) {
  // Each word appends to the same list, so how the bytes are split into words and lines makes no
  // difference.
  for (const std::string& word : words) {
    if (!golden::appendHex(word, allowWildcards, bytes, error)) return false;
  }
  return true;
}

std::string hexDump(const std::vector<int>& bytes) { return golden::hexDump(bytes, true); }

// A test per file, named by its name made an identifier.
std::vector<golden::File> goldenFiles() {
  std::vector<golden::File> files =
      golden::filesIn(std::string(PLATFORM_TESTDATA_DIR) + "/golden", ".golden");
  for (golden::File& file : files) {
    for (char& c : file.name) {
      // gtest allows only letters, digits and underscores in a test's name. Two files that differ
      // just in other characters, such as a-b and a_b, would get the same name, which gtest
      // refuses.
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
  }
  return files;
}

// Runs the lines of one file against one parcel, in order.
class Runner {
 public:
  explicit Runner(std::string path) : path_(std::move(path)) {}

  void run() {
    std::ifstream in(path_);
    // Leaves run() at once, so a file that cannot be opened gives this one failure.
    ASSERT_TRUE(in) << "cannot open " << path_;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      std::vector<Token> tokens;
      std::string error;
      if (!golden::tokenize(text, &tokens, &error)) {
        fail(number, error);
        // A bad line is reported and skipped, so one run shows the problems of the whole file.
        continue;
      }
      // A line without tokens does not end a block, so the bytes of one block may have blank lines
      // between them.
      if (tokens.empty()) continue;
      Line line;
      line.number = number;
      if (tokens[0].kind != Token::Kind::kWord || !parseLine(tokens, &line, &error)) {
        fail(number, error.empty() ? "a line starts with a directive" : error);
        continue;
      }
      // The block must take effect before the new directive runs: bytes from `input` have to be in
      // the parcel before a `read` looks for them.
      if (line.directive != block_) endBlock();
      execute(line);
    }
    // A block at the end of the file has no later directive to close it.
    endBlock();
    // Without this, an empty file would pass.
    EXPECT_GT(checks_, 0) << path_ << " checks nothing";
  }

 private:
  void fail(int line, const std::string& message) {
    // A non-fatal failure, so the lines after it still run.
    ADD_FAILURE() << path_ << ":" << line << ": " << message;
  }

  void execute(const Line& line) {
    const std::string& d = line.directive;
    if (d == "input" || d == "expect") {
      // The block is checked later, so the number of its first line is kept for the message.
      if (block_.empty()) blockLine_ = line.number;
      block_ = d;
      blockWords_.insert(blockWords_.end(), line.words.begin(), line.words.end());
    } else if (d == "write") {
      item(
          line, [&](const ItemType& type) { return type.write(parcel_.get(), line.values); },
          nullptr);
    } else if (d == "read") {
      std::string mismatch;
      item(
          line,
          [&](const ItemType& type) { return type.read(parcel_.get(), line.values, &mismatch); },
          &mismatch);
    } else if (d == "objects") {
      checkObjects(line);
    } else if (d == "seek") {
      // With no position or more than one, -1 goes to the call, and the line's expected status
      // decides whether that is a failure.
      const int32_t position = line.words.size() == 1 ? std::atoi(line.words[0].c_str()) : -1;
      const binder_status_t status = AParcel_setDataPosition(parcel_.get(), position);
      ++checks_;
      if (status != line.expected) {
        fail(line.number,
             "seek gave " + statusText(status) + ", expected " + statusText(line.expected));
      }
    } else if (d == "at") {
      checkPosition(line);
    } else {
      fail(line.number, "unknown directive " + d);
    }
  }

  // Shared by `write` and `read`. The status is compared first, and a mismatch in the values is
  // reported only when the status was as expected; `write` has no values to compare and passes
  // null.
  template <typename Call>
  void item(const Line& line, Call call, std::string* mismatch) {
    auto type = golden::registry().find(line.type);
    if (type == golden::registry().end()) {
      fail(line.number, "unknown item type " + line.type);
      return;
    }
    // Counted after the lookup, so a line with an unknown type does not count as a check.
    ++checks_;
    const binder_status_t status = call(type->second);
    if (status != line.expected) {
      fail(line.number, line.directive + " " + line.type + " gave " + statusText(status) +
                            ", expected " + statusText(line.expected));
    } else if (mismatch != nullptr && !mismatch->empty()) {
      fail(line.number, *mismatch);
    }
  }

  void endBlock() {
    // run() also calls this between directives that form no block, and then there is nothing to
    // do.
    if (block_.empty()) return;
    std::vector<int> bytes;
    std::string error;
    const bool wildcards = block_ == "expect";
    if (!parseHex(blockWords_, &bytes, wildcards, &error)) {
      fail(blockLine_, error);
    } else if (block_ == "input") {
      std::vector<uint8_t> raw(bytes.begin(), bytes.end());
      ++checks_;
      EXPECT_EQ(AParcel_unmarshal(parcel_.get(), raw.data(), raw.size()), STATUS_OK);
    } else {
      checkBytes(bytes);
    }
    // An empty block_ also tells execute() to note the line number of the next block.
    block_.clear();
    blockWords_.clear();
  }

  void checkBytes(const std::vector<int>& expected) {
    ++checks_;
    const std::vector<uint8_t> actual = parcel_test::bytesOf(parcel_.get());
    // Sizes are compared first, so the loop stays within both vectors.
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < actual.size(); ++i) {
      same = expected[i] < 0 || expected[i] == actual[i];
    }
    if (!same) {
      fail(blockLine_, "bytes differ\n  expected: " + hexDump(expected) + "\n  actual:   " +
                           hexDump(std::vector<int>(actual.begin(), actual.end())));
    }
  }

  void checkObjects(const Line& line) {
    ++checks_;
    std::vector<binder_size_t> expected;
    // Base 0 accepts both forms, so 16 and 0x10 name the same offset. A leading zero means octal
    // here.
    for (const std::string& word : line.words)
      expected.push_back(std::strtoull(word.c_str(), nullptr, 0));
    const std::vector<binder_size_t> actual = parcel_test::objectsOf(parcel_.get());
    // The order counts as well as the offsets; an `objects` line without words expects none.
    if (actual != expected) {
      std::string listed;
      for (binder_size_t offset : actual) listed += " " + std::to_string(offset);
      fail(line.number, "objects listed at:" + (listed.empty() ? std::string(" none") : listed));
    }
  }

  void checkPosition(const Line& line) {
    ++checks_;
    if (line.words.size() != 1) {
      fail(line.number, "at takes a position or end");
      return;
    }
    // The size is taken when the line runs, so `at end` checks that the reads so far have used up
    // everything.
    const int32_t expected = line.words[0] == "end" ? AParcel_getDataSize(parcel_.get())
                                                    : std::atoi(line.words[0].c_str());
    const int32_t actual = AParcel_getDataPosition(parcel_.get());
    if (actual != expected) {
      fail(line.number, "position " + std::to_string(actual) + ", expected " + line.words[0] +
                            " (" + std::to_string(expected) + ")");
    }
  }

  std::string path_;
  // One parcel serves the whole file, so each line works on the data and position that the lines
  // before it left.
  ndk::ScopedAParcel parcel_{AParcel_create()};
  int checks_ = 0;
  std::string block_;
  int blockLine_ = 0;
  std::vector<std::string> blockWords_;
};

class GoldenTest : public testing::TestWithParam<golden::File> {};

TEST_P(GoldenTest, Matches) { Runner(GetParam().path).run(); }

INSTANTIATE_TEST_SUITE_P(Files, GoldenTest, testing::ValuesIn(goldenFiles()),
                         [](const testing::TestParamInfo<golden::File>& info) {
                           // Names each test after its file, so a single file can be picked with a
                           // test filter.
                           return info.param.name;
                         });

// Every item type is written by some file and read by some file, so that a
// type added without a wire case shows here.
TEST(GoldenFolder, CoversEveryItemTypeBothWays) {
  std::set<std::string> written;
  std::set<std::string> read;
  for (const golden::File& file : goldenFiles()) {
    std::ifstream in(file.path);
    std::string text;
    while (std::getline(in, text)) {
      std::vector<Token> tokens;
      std::string error;
      // Lines that do not split into tokens are passed over here, because Runner reports them in
      // the file's own test.
      if (!golden::tokenize(text, &tokens, &error) || tokens.size() < 2) continue;
      if (tokens[0].text == "write") written.insert(tokens[1].text);
      if (tokens[0].text == "read") read.insert(tokens[1].text);
    }
  }
  // Goes through the registry itself, so types added by other test files are covered too, and a
  // failure names the type that lacks a case.
  for (const auto& [name, type] : golden::registry()) {
    EXPECT_TRUE(written.count(name)) << "no golden file writes " << name;
    EXPECT_TRUE(read.count(name)) << "no golden file reads " << name;
  }
}

}  // namespace
