// What a soak caller process reports to its supervisor when it stops: how its calls ended and its
// descriptor and memory counts when warm and at the end. Travels as one line of key=value words.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace soak {

struct CallerReport {
  pid_t pid = 0;
  uint64_t calls = 0;
  uint64_t answered = 0;    // the right answer
  uint64_t dead = 0;        // failed with STATUS_DEAD_OBJECT (-32)
  uint64_t wrong = 0;       // succeeded with a wrong answer
  uint64_t other = 0;       // failed in any other way
  uint64_t recoveries = 0;  // a right answer after a -32 of the same thread
  uint64_t hung = 0;        // threads that made no progress for too long
  uint64_t maxCallMs = 0;
  size_t warmFds = 0, endFds = 0;
  size_t warmRssKib = 0, endRssKib = 0;
  size_t warmHeapKib = 0, endHeapKib = 0;  // bytes the allocator has handed out and not got back
  std::string faults;                      // the first wrong or other outcomes, for the log
};

std::string format(const CallerReport& report);
std::optional<CallerReport> parse(const std::string& line);

}  // namespace soak
