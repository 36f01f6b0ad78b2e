/*
 * Converts typed words to values and writes those values into a parcel. parseArguments walks the
 * words in pairs of type and value, with null standing alone, and gives each value to parseValue,
 * which picks the parser for its type. The limits are enforced there, so writeArgument can narrow
 * a stored number to its wire type without another check. parseCode uses the same integer parser
 * for transaction codes.
 */
#include "typed_arguments.h"

#include <android/binder_ibinder.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "terminal_text.h"

namespace mesk_tools {

namespace {

// A bare "0x" is too short to count as hex; it goes on to the decimal check, which refuses the x.
bool isHex(const std::string& word) {
  return word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
}

// The whole word as a number: optional '-', then decimal digits, or 0x and hex digits (taken as
// the bit pattern, so up to `hexMax`).
bool parseInteger(const std::string& word, int64_t min, int64_t max, uint64_t hexMax,
                  int64_t* value) {
  if (word.empty()) return false;
  errno = 0;
  char* end = nullptr;
  if (isHex(word)) {
    // strtoull would accept a space or a sign after the prefix, so "0x-1" has to be stopped here.
    if (word.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) return false;
    unsigned long long bits = std::strtoull(word.c_str() + 2, &end, 16);
    // min and max are not applied to hex words; hexMax is their one limit.
    if (errno == ERANGE || bits > hexMax) return false;
    // A pattern past the signed maximum is the negative number with the same bits.
    if (hexMax == 0xffffffffull && bits > 0x7fffffffull) {
      *value = static_cast<int32_t>(static_cast<uint32_t>(bits));
    } else {
      *value = static_cast<int64_t>(bits);
    }
    return true;
  }
  size_t digits = word[0] == '-' ? 1 : 0;
  // Leaves strtoll nothing but digits with at most one minus in front: a lone "-", a plus sign or
  // a leading space is refused.
  if (digits == word.size() || word.find_first_not_of("0123456789", digits) != std::string::npos) {
    return false;
  }
  long long number = std::strtoll(word.c_str(), &end, 10);
  if (errno == ERANGE || number < min || number > max) return false;
  *value = number;
  return true;
}

bool parseReal(const std::string& word, bool single, double* value) {
  if (word.empty() || std::isspace(static_cast<unsigned char>(word[0]))) return false;
  errno = 0;
  char* end = nullptr;
  // strtof applies the float range: 1e39 overflows as f and is accepted as d. A number too small
  // to represent may also set ERANGE but is not infinite, so it is taken as rounded.
  double number = single ? std::strtof(word.c_str(), &end) : std::strtod(word.c_str(), &end);
  if (end != word.c_str() + word.size()) return false;
  // Overflow becomes infinity: that is not what was typed. (An "inf" typed is taken.)
  if (errno == ERANGE && std::isinf(number)) return false;
  *value = number;
  return true;
}

bool parseValue(ValueType type, const std::string& word, TypedArgument* argument) {
  switch (type) {
    case ValueType::kInt32:
      return parseInteger(word, INT32_MIN, INT32_MAX, 0xffffffffull, &argument->integer);
    case ValueType::kInt64:
      return parseInteger(word, INT64_MIN, INT64_MAX, std::numeric_limits<uint64_t>::max(),
                          &argument->integer);
    case ValueType::kFloat:
      return parseReal(word, true, &argument->real);
    case ValueType::kDouble:
      return parseReal(word, false, &argument->real);
    case ValueType::kBool:
      if (word != "true" && word != "false") return false;
      argument->integer = word == "true" ? 1 : 0;
      return true;
    case ValueType::kString:
      argument->text = word;
      return isUtf8(word);
    default:
      return false;
  }
}

const char* expected(ValueType type) {
  switch (type) {
    case ValueType::kInt32:
      return "a whole number from -2147483648 to 2147483647 (or 0x0 to 0xffffffff)";
    case ValueType::kInt64:
      return "a whole number from -9223372036854775808 to 9223372036854775807 (or 0x...)";
    case ValueType::kFloat:
      return "a number that fits a float";
    case ValueType::kDouble:
      return "a number that fits a double";
    case ValueType::kBool:
      return "true or false";
    default:
      return "a value";
  }
}

}  // namespace

bool parseArguments(const std::vector<std::string>& words, std::vector<TypedArgument>* arguments,
                    std::string* error) {
  // Collected apart, so *arguments is unchanged unless every word was good.
  std::vector<TypedArgument> parsed;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    TypeWord type;
    // Arrays and binders are refused here although --reply accepts them: an argument is a single
    // value typed as one word.
    if (!parseTypeWord(word, &type) || type.array || type.type == ValueType::kBinder) {
      *error = "argument " + quoted(word) + " is not a type word (" + argumentTypeWords() + ")";
      return false;
    }
    TypedArgument argument;
    argument.type = type.type;
    if (type.type != ValueType::kNullString) {
      if (i + 1 == words.size()) {
        *error = word + " needs a value after it";
        return false;
      }
      // Taken by position, whatever it looks like: "i32 -5 null s16 null" gives three arguments,
      // the number -5, a null string and the text null.
      const std::string& value = words[++i];
      if (!parseValue(type.type, value, &argument)) {
        size_t bad = 0;
        if (type.type == ValueType::kString && !isUtf8(value, &bad)) {
          *error =
              "s16 " + quoted(value) + " is not valid UTF-8 (byte " + std::to_string(bad) + ")";
        } else {
          *error = word + " " + quoted(value) + " is not " + expected(type.type);
        }
        return false;
      }
    }
    parsed.push_back(std::move(argument));
  }
  *arguments = std::move(parsed);
  return true;
}

binder_status_t writeArgument(AParcel* request, const TypedArgument& argument) {
  switch (argument.type) {
    case ValueType::kInt32:
      return AParcel_writeInt32(request, static_cast<int32_t>(argument.integer));
    case ValueType::kInt64:
      return AParcel_writeInt64(request, argument.integer);
    case ValueType::kFloat:
      // strtof made this value, so going back from double loses nothing.
      return AParcel_writeFloat(request, static_cast<float>(argument.real));
    case ValueType::kDouble:
      return AParcel_writeDouble(request, argument.real);
    case ValueType::kBool:
      return AParcel_writeBool(request, argument.integer != 0);
    case ValueType::kString:
      return AParcel_writeString(request, argument.text.data(),
                                 static_cast<int32_t>(argument.text.size()));
    case ValueType::kNullString:
      // A null pointer with length -1 writes a null string, which differs from the empty string
      // that s16 sends with length 0.
      return AParcel_writeString(request, nullptr, -1);
    case ValueType::kBinder:
      break;
  }
  return STATUS_BAD_VALUE;
}

// A null argument sets no value, so value stays a default Json beside its type.
Json argumentJson(const TypedArgument& argument) {
  Json value;
  switch (argument.type) {
    case ValueType::kInt32:
    case ValueType::kInt64:
      value = Json(static_cast<long long>(argument.integer));
      break;
    case ValueType::kFloat:
    case ValueType::kDouble:
      value = Json(argument.real);
      break;
    case ValueType::kBool:
      value = Json(argument.integer != 0);
      break;
    case ValueType::kString:
      value = Json(argument.text);
      break;
    default:
      break;
  }
  return Json::object({{"type", typeWordText({argument.type, false})}, {"value", value}});
}

// Hex words skip the minimum, so 0x0 passes parseInteger and the comparison after it turns it
// away. *code is written on success alone.
bool parseCode(const std::string& word, uint32_t* code) {
  int64_t value = 0;
  if (!parseInteger(word, FIRST_CALL_TRANSACTION, LAST_CALL_TRANSACTION, LAST_CALL_TRANSACTION,
                    &value) ||
      value < FIRST_CALL_TRANSACTION) {
    return false;
  }
  *code = static_cast<uint32_t>(value);
  return true;
}

}  // namespace mesk_tools
