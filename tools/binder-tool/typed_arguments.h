// The arguments of `binder-tool call`: a type word and, except for `null`, its value, checked
// whole before anything is sent, then written into the request in order.
#pragma once

#include <android/binder_parcel.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json.h"
#include "value_types.h"

namespace mesk_tools {

struct TypedArgument {
  ValueType type = ValueType::kInt32;
  int64_t integer = 0;  // i32 (in range), i64, bool (0 or 1)
  double real = 0;      // f (in range), d
  std::string text;     // s16, UTF-8
};

// The words after CODE. False, with a one-line reason naming the word, for a word that is not
// a type, a value that is missing, out of range, not a number or not UTF-8.
bool parseArguments(const std::vector<std::string>& words, std::vector<TypedArgument>* arguments,
                    std::string* error);

binder_status_t writeArgument(AParcel* request, const TypedArgument& argument);

// How the argument is shown back: {"type":"i32","value":5}.
Json argumentJson(const TypedArgument& argument);

// A transaction code: decimal or 0x hexadecimal, 1 to 0x00ffffff. False for anything else.
bool parseCode(const std::string& word, uint32_t* code);

}  // namespace mesk_tools
