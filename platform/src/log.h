// The platform's own diagnostic lines on standard error, behind one switch:
// BINDER_LOG=off|error|warn|info (default warn). The switch is read once, at
// the first line the platform considers writing, so a program may set it in
// its own environment before its first binder call.
//
// Thread-safe; a line is written with one call, so lines of several threads
// do not interleave.
#pragma once

namespace binder::internal {

enum class LogLevel : int {
  kError = 1,
  kWarn = 2,
  kInfo = 3,
};

// Whether a line of `level` would be written.
bool logEnabled(LogLevel level);

// Writes "binder: " and the formatted text as one line, when `level` is on.
void logLine(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace binder::internal
