// The type words of binder-tool: what a person types for an argument (`i32 5`, `s16 TEXT`,
// `null`) and for the reply's values (`--reply i32,s16[],binder`).
#pragma once

#include <string>

namespace mesk_tools {

enum class ValueType {
  kInt32,       // i32
  kInt64,       // i64
  kFloat,       // f
  kDouble,      // d
  kBool,        // bool: true or false
  kString,      // s16: UTF-8 here, UTF-16 on the wire
  kNullString,  // null: a null string (arguments only)
  kBinder,      // binder (replies only)
};

struct TypeWord {
  ValueType type = ValueType::kInt32;
  bool array = false;  // TYPE[] (replies only): an int32 count (-1: null), then the elements
};

// The word as a type; false for a word that names none.
bool parseTypeWord(const std::string& word, TypeWord* type);
std::string typeWordText(const TypeWord& type);

// "i32, i64, f, d, bool, s16, null" and the like, for messages and --help.
std::string argumentTypeWords();
std::string replyTypeWords();

}  // namespace mesk_tools
