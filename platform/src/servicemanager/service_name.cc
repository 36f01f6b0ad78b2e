/*
 * Checks emptiness, then length, then each byte, and returns the first problem as a string
 * literal, which a caller can put into a refusal without owning it.
 */
#include "servicemanager/service_name.h"

#include <service_manager_protocol.h>

namespace binder::internal {

namespace {

// Explicit ranges keep the answer independent of the locale.
bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '/' || c == '-';
}

}  // namespace

const char* serviceNameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > service_manager::kMaxNameLength) return "the name is longer than 127 bytes";
  for (char c : name) {
    if (!isNameByte(c)) return "the name has a byte outside [A-Za-z0-9._/-]";
  }
  return nullptr;
}

}  // namespace binder::internal
