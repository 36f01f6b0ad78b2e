// What a harness does when the code under test breaks one of its promises: it says which on
// standard error and aborts, so that libFuzzer (or the replay) keeps the input that showed it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace mesk_fuzz {

[[noreturn]] inline void broken(const char* format, ...) __attribute__((format(printf, 1, 2)));

[[noreturn]] inline void broken(const char* format, ...) {
  std::fputs("broken promise: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace mesk_fuzz

// Aborts with the message (printf-style) unless the condition holds.
#define FUZZ_EXPECT(condition, ...)                     \
  do {                                                  \
    if (!(condition)) ::mesk_fuzz::broken(__VA_ARGS__); \
  } while (0)
