/*
 * Translates type words to ValueType values and back through one table, which also supplies the
 * word lists for messages. The argument and reply flags filter those lists and nothing else:
 * parseTypeWord accepts `binder` and `null[]` alike, so a caller that wants arguments or reply
 * types must check for that itself.
 */
#include "value_types.h"

namespace mesk_tools {

namespace {

struct Named {
  const char* word;
  ValueType type;
  bool argument;  // may be typed as an argument
  bool reply;     // may be read from a reply
};

constexpr Named kTypes[] = {
    {"i32", ValueType::kInt32, true, true},        {"i64", ValueType::kInt64, true, true},
    {"f", ValueType::kFloat, true, true},          {"d", ValueType::kDouble, true, true},
    {"bool", ValueType::kBool, true, true},        {"s16", ValueType::kString, true, true},
    {"null", ValueType::kNullString, true, false}, {"binder", ValueType::kBinder, false, true},
};

std::string words(bool argument) {
  std::string text;
  for (const Named& named : kTypes) {
    if (argument ? !named.argument : !named.reply) continue;
    if (!text.empty()) text += ", ";
    text += named.word;
  }
  return text;
}

}  // namespace

bool parseTypeWord(const std::string& word, TypeWord* type) {
  std::string base = word;
  bool array = false;
  // Something must precede the brackets: `s16[]` becomes `s16` with array set, while a bare `[]`
  // stays whole, matches no row and is refused with *type untouched.
  if (base.size() > 2 && base.compare(base.size() - 2, 2, "[]") == 0) {
    base.resize(base.size() - 2);
    array = true;
  }
  for (const Named& named : kTypes) {
    if (base == named.word) {
      type->type = named.type;
      type->array = array;
      return true;
    }
  }
  return false;
}

std::string typeWordText(const TypeWord& type) {
  for (const Named& named : kTypes) {
    if (named.type == type.type) return std::string(named.word) + (type.array ? "[]" : "");
  }
  return "?";
}

std::string argumentTypeWords() { return words(true); }
std::string replyTypeWords() { return words(false) + ", and TYPE[] for an array of any of them"; }

}  // namespace mesk_tools
