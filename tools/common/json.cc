/*
 * Builds, searches, prints and parses JSON values. Parsing is recursive descent: Parser walks the
 * text once with a single byte position, builds nested values through push and set, and keeps the
 * first failure with its offset. Printing recurses through dumpTo into one shared output string.
 * Both directions rely on utf8SequenceLength, but the parser refuses malformed UTF-8 while the
 * printer replaces it. Integers that fit int64_t travel beside their double form, so they print
 * without rounding.
 */
#include "json.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal_text.h"

namespace mesk_tools {

namespace {

// Json::get returns a reference to this when a member is absent, so it has to outlive the call.
const Json kNull;

// Spreads the code point over one to four bytes, six bits per continuation byte. U+20AC takes the
// three-byte branch: 0xe0 | 2, 0x80 | 2, 0x80 | 0x2c, giving e2 82 ac. Surrogates are not checked
// here; parseEscape combines or refuses them beforehand.
void appendUtf8(char32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
  }
}

void appendQuoted(const std::string& text, std::string* out) {
  out->push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      size_t length = utf8SequenceLength(text, i);
      if (length == 0) {
        out->append("\xef\xbf\xbd");  // U+FFFD for a byte that starts no UTF-8 character
        // Skipping a single byte lets the scan pick up again at the next valid character, so a
        // broken sequence may yield several replacement characters.
        ++i;
      } else {
        out->append(text, i, length);
        i += length;
      }
      continue;
    }
    switch (byte) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        // DEL may stand raw in JSON, but it is a control character for a terminal, so it is
        // escaped too.
        if (byte < 0x20 || byte == 0x7f) {
          // Backslash, `u`, four digits and the terminating null make exactly seven.
          char escape[7];
          std::snprintf(escape, sizeof(escape), "\\u%04x", byte);
          out->append(escape);
        } else {
          out->push_back(static_cast<char>(byte));
        }
    }
    ++i;
  }
  out->push_back('"');
}

void appendNumber(double value, std::string* out) {
  // JSON has no notation for infinities or NaN, so they are written as null and read back as a
  // null value, not a number.
  if (!std::isfinite(value)) {
    out->append("null");
    return;
  }
  char text[32];
  // The shortest of the usual precisions that reads back as the same double.
  for (int precision : {15, 16, 17}) {
    std::snprintf(text, sizeof(text), "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  out->append(text);
}

// Works on borrowed text, which must outlive the parser. mAt is the next unread byte and does not
// pass the end; a method that succeeds leaves it just behind what it read. An instance is good for
// one document, since the position and the error are not reset.
class Parser {
 public:
  explicit Parser(const std::string& text) : mText(text) {}

  bool parseDocument(Json* value, std::string* error) {
    bool ok = parseValue(value, 0);
    if (ok) {
      skipSpace();
      if (mAt != mText.size()) ok = fail("text after the value");
    }
    if (!ok && error != nullptr) *error = mError + " at byte " + std::to_string(mErrorAt);
    return ok;
  }

 private:
  // The first reason wins, because it comes from the innermost method and is the most precise. A
  // caller may therefore call fail again with a broader reason without hiding it.
  bool fail(const char* why) {
    if (mError.empty()) {
      mError = why;
      mErrorAt = mAt;
    }
    return false;
  }

  void skipSpace() {
    while (mAt < mText.size() &&
           (mText[mAt] == ' ' || mText[mAt] == '\n' || mText[mAt] == '\r' || mText[mAt] == '\t')) {
      ++mAt;
    }
  }

  // Matches a prefix without looking for a word boundary: `truex` yields true here, and the
  // leftover `x` is refused by whoever reads on.
  bool consume(const char* word) {
    size_t length = std::strlen(word);
    if (mText.compare(mAt, length, word) != 0) return false;
    mAt += length;
    return true;
  }

  bool parseValue(Json* value, int depth) {
    // The outermost value has depth 0, and a value inside 200 containers still parses. The bound
    // keeps hostile or broken input from exhausting the stack through recursion.
    if (depth > Json::kMaxDepth) return fail("nested too deeply");
    skipSpace();
    if (mAt == mText.size()) return fail("a value is missing");
    char next = mText[mAt];
    if (next == '{') return parseObject(value, depth);
    if (next == '[') return parseArray(value, depth);
    if (next == '"') {
      std::string text;
      if (!parseString(&text)) return false;
      *value = Json(std::move(text));
      return true;
    }
    if (consume("true")) {
      *value = Json(true);
      return true;
    }
    if (consume("false")) {
      *value = Json(false);
      return true;
    }
    if (consume("null")) {
      *value = Json();
      return true;
    }
    return parseNumber(value);
  }

  bool parseObject(Json* value, int depth) {
    ++mAt;
    *value = Json::object();
    skipSpace();
    if (mAt < mText.size() && mText[mAt] == '}') {
      ++mAt;
      return true;
    }
    for (;;) {
      skipSpace();
      // Also reached after a comma, so `{"a":1,}` fails here for want of another name.
      if (mAt == mText.size() || mText[mAt] != '"') return fail("a member name is missing");
      std::string key;
      if (!parseString(&key)) return false;
      skipSpace();
      if (mAt == mText.size() || mText[mAt] != ':') return fail("':' is missing");
      ++mAt;
      Json member;
      if (!parseValue(&member, depth + 1)) return false;
      // A repeated name replaces the earlier value but keeps its place: `{"a":1,"b":2,"a":3}`
      // gives a = 3, then b = 2.
      value->set(key, std::move(member));
      skipSpace();
      if (mAt < mText.size() && mText[mAt] == ',') {
        ++mAt;
        continue;
      }
      if (mAt < mText.size() && mText[mAt] == '}') {
        ++mAt;
        return true;
      }
      return fail("',' or '}' is missing");
    }
  }

  bool parseArray(Json* value, int depth) {
    ++mAt;
    *value = Json::array();
    skipSpace();
    if (mAt < mText.size() && mText[mAt] == ']') {
      ++mAt;
      return true;
    }
    for (;;) {
      Json item;
      // After a comma an element is required, so `[1,]` fails: the bracket is handed to
      // parseNumber, which reports that it is not a value.
      if (!parseValue(&item, depth + 1)) return false;
      value->push(std::move(item));
      skipSpace();
      if (mAt < mText.size() && mText[mAt] == ',') {
        ++mAt;
        continue;
      }
      if (mAt < mText.size() && mText[mAt] == ']') {
        ++mAt;
        return true;
      }
      return fail("',' or ']' is missing");
    }
  }

  bool parseHex4(char32_t* code) {
    // The subtraction cannot wrap, as mAt is at most the size.
    if (mText.size() - mAt < 4) return fail("a \\u escape is cut short");
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = mText[mAt + i];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return fail("a \\u escape is not hexadecimal");
      }
    }
    mAt += 4;
    *code = value;
    return true;
  }

  bool parseEscape(std::string* out) {
    if (mAt == mText.size()) return fail("an escape is cut short");
    char c = mText[mAt++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out->push_back(c);
        return true;
      case 'b':
        out->push_back('\b');
        return true;
      case 'f':
        out->push_back('\f');
        return true;
      case 'n':
        out->push_back('\n');
        return true;
      case 'r':
        out->push_back('\r');
        return true;
      case 't':
        out->push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return fail("an unknown escape");
    }
    char32_t code = 0;
    if (!parseHex4(&code)) return false;
    // UTF-16 halves have no meaning alone. A low one that comes first is refused, and a high one
    // must be followed at once by an escaped low one.
    if (code >= 0xdc00 && code <= 0xdfff) return fail("a lone low surrogate");
    if (code >= 0xd800 && code <= 0xdbff) {
      char32_t low = 0;
      if (!consume("\\u") || !parseHex4(&low) || low < 0xdc00 || low > 0xdfff) {
        return fail("a high surrogate without its low half");
      }
      code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    }
    appendUtf8(code, out);
    return true;
  }

  // Expects mAt on the opening quote and appends the decoded text to *out, leaving mAt behind the
  // closing quote.
  bool parseString(std::string* out) {
    ++mAt;
    for (;;) {
      if (mAt == mText.size()) return fail("a string is not closed");
      unsigned char c = static_cast<unsigned char>(mText[mAt]);
      if (c == '"') {
        ++mAt;
        return true;
      }
      if (c < 0x20) return fail("a control character inside a string");
      if (c == '\\') {
        ++mAt;
        if (!parseEscape(out)) return false;
        continue;
      }
      // The sequence is checked and copied whole, so its continuation bytes are not examined as
      // separate characters.
      if (c >= 0x80) {
        size_t length = utf8SequenceLength(mText, mAt);
        if (length == 0) return fail("a string is not UTF-8");
        out->append(mText, mAt, length);
        mAt += length;
        continue;
      }
      out->push_back(static_cast<char>(c));
      ++mAt;
    }
  }

  size_t skipDigits() {
    size_t start = mAt;
    while (mAt < mText.size() && mText[mAt] >= '0' && mText[mAt] <= '9') ++mAt;
    return mAt - start;
  }

  bool parseNumber(Json* value) {
    size_t start = mAt;
    if (mText[mAt] == '-') ++mAt;
    // A leading zero stands alone: `01` is read as 0, and the remaining 1 makes the caller fail.
    if (mAt < mText.size() && mText[mAt] == '0') {
      ++mAt;
    } else if (skipDigits() == 0) {
      return fail("not a value");
    }
    bool integral = true;
    if (mAt < mText.size() && mText[mAt] == '.') {
      ++mAt;
      integral = false;
      if (skipDigits() == 0) return fail("a fraction without digits");
    }
    if (mAt < mText.size() && (mText[mAt] == 'e' || mText[mAt] == 'E')) {
      ++mAt;
      integral = false;
      if (mAt < mText.size() && (mText[mAt] == '+' || mText[mAt] == '-')) ++mAt;
      if (skipDigits() == 0) return fail("an exponent without digits");
    }
    std::string number = mText.substr(start, mAt - start);
    if (integral) {
      // strtoll reports overflow through errno but does not clear it on success, so a stale ERANGE
      // would otherwise turn a small integer into a double.
      errno = 0;
      long long exact = std::strtoll(number.c_str(), nullptr, 10);
      // An integer outside the int64_t range falls through to the double below:
      // 9223372036854775808 is accepted, but as a floating-point number.
      if (errno != ERANGE) {
        *value = Json(exact);
        return true;
      }
    }
    *value = Json(std::strtod(number.c_str(), nullptr));
    return true;
  }

  const std::string& mText;
  size_t mAt = 0;
  std::string mError;
  size_t mErrorAt = 0;
};

}  // namespace

Json::Json(unsigned long long value) : mKind(Kind::kNumber), mNumber(static_cast<double>(value)) {
  // Larger values leave mIntegral false and keep just the nearest double, since mInteger cannot
  // hold them.
  if (value <= static_cast<unsigned long long>(INT64_MAX)) {
    mIntegral = true;
    mInteger = static_cast<int64_t>(value);
  }
}

Json Json::array(std::vector<Json> items) {
  Json value;
  value.mKind = Kind::kArray;
  value.mItems = std::move(items);
  return value;
}

Json Json::object(std::initializer_list<Member> members) {
  Json value;
  value.mKind = Kind::kObject;
  // Going through set applies the rule for repeated names here too: the last value wins, in the
  // first one's place.
  for (const Member& member : members) value.set(member.first, member.second);
  return value;
}

int64_t Json::asInt(int64_t fallback) const {
  if (!isNumber()) return fallback;
  if (mIntegral) return mInteger;
  // Converting a double beyond int64_t is undefined behaviour. The limit lies slightly below 2^63
  // (about 9.223e18), so anything from 9.2e18 up gives the fallback, while -2.7 becomes -2.
  if (!std::isfinite(mNumber) || std::fabs(mNumber) >= 9.2e18) return fallback;
  return static_cast<int64_t>(mNumber);
}

// A linear search in insertion order. The pointer refers into the member vector, so adding another
// member may invalidate it.
const Json* Json::find(const std::string& key) const {
  if (!isObject()) return nullptr;
  for (const Member& member : mMembers) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

const Json& Json::get(const std::string& key) const {
  const Json* member = find(key);
  return member != nullptr ? *member : kNull;
}

// Does not change the kind: on a value that is not an array the item is stored but dump does not
// show it. The returned reference holds until the next push, which may move the elements.
Json& Json::push(Json value) {
  mItems.push_back(std::move(value));
  return mItems.back();
}

// Like push, it leaves the kind alone, so start from Json::object. Adding a new name may move the
// members and invalidate earlier references.
Json& Json::set(const std::string& key, Json value) {
  for (Member& member : mMembers) {
    if (member.first == key) {
      member.second = std::move(value);
      return member.second;
    }
  }
  mMembers.emplace_back(key, std::move(value));
  return mMembers.back().second;
}

std::string Json::dump() const {
  std::string out;
  dumpTo(&out);
  return out;
}

void Json::dumpTo(std::string* out) const {
  switch (mKind) {
    case Kind::kNull:
      out->append("null");
      return;
    case Kind::kBool:
      out->append(mBool ? "true" : "false");
      return;
    case Kind::kNumber:
      if (mIntegral) {
        out->append(std::to_string(mInteger));
      } else {
        appendNumber(mNumber, out);
      }
      return;
    case Kind::kString:
      appendQuoted(mString, out);
      return;
    case Kind::kArray:
      out->push_back('[');
      for (size_t i = 0; i < mItems.size(); ++i) {
        if (i > 0) out->push_back(',');
        mItems[i].dumpTo(out);
      }
      out->push_back(']');
      return;
    case Kind::kObject:
      out->push_back('{');
      for (size_t i = 0; i < mMembers.size(); ++i) {
        if (i > 0) out->push_back(',');
        appendQuoted(mMembers[i].first, out);
        out->push_back(':');
        mMembers[i].second.dumpTo(out);
      }
      out->push_back('}');
      return;
  }
}

bool Json::parse(const std::string& text, Json* value, std::string* error) {
  // Parsed into a local first, so *value keeps its old content when the text turns out to be bad.
  Json parsed;
  if (!Parser(text).parseDocument(&parsed, error)) return false;
  *value = std::move(parsed);
  return true;
}

std::string jsonQuoted(const std::string& text) {
  std::string out;
  appendQuoted(text, &out);
  return out;
}

}  // namespace mesk_tools
