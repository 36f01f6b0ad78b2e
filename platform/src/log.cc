/*
 * Filters diagnostic lines by a level taken from the environment and writes those that pass to
 * standard error.
 */
#include "log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace binder::internal {

namespace {

constexpr int kOff = 0;

int levelFromEnvironment() {
  const char* value = std::getenv("BINDER_LOG");
  if (value == nullptr || value[0] == '\0') return static_cast<int>(LogLevel::kWarn);
  struct Name {
    const char* text;
    int level;
  };
  static constexpr Name kNames[] = {
      {"off", kOff},
      {"error", static_cast<int>(LogLevel::kError)},
      {"warn", static_cast<int>(LogLevel::kWarn)},
      {"info", static_cast<int>(LogLevel::kInfo)},
  };
  for (const Name& name : kNames) {
    if (std::strcmp(value, name.text) == 0) return name.level;
  }
  // Printed directly: logLine would call threshold() again while its static is still being
  // initialized.
  std::fprintf(stderr, "binder: BINDER_LOG=%s is not one of off, error, warn, info; using warn\n",
               value);
  return static_cast<int>(LogLevel::kWarn);
}

int threshold() {
  static const int level = levelFromEnvironment();
  return level;
}

}  // namespace

bool logEnabled(LogLevel level) { return static_cast<int>(level) <= threshold(); }

void logLine(LogLevel level, const char* format, ...) {
  if (!logEnabled(level)) return;
  char line[1024];
  std::memcpy(line, "binder: ", 8);
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(line + 8, sizeof(line) - 9, format, args);
  va_end(args);
  if (written < 0) return;
  // vsnprintf returns the untruncated length, so it is capped at the 1014 characters that fit
  // beside the terminator. A text of 2000 gives 8 + 1014 = 1022, and the newline, taking the
  // terminator's place, makes 1023 bytes.
  size_t length = 8 + std::min<size_t>(static_cast<size_t>(written), sizeof(line) - 10);
  line[length++] = '\n';
  std::fwrite(line, 1, length, stderr);
}

}  // namespace binder::internal
