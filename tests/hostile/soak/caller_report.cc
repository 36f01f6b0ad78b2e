/*
 * Turns a caller's report into one line of text and back. The numbers go first as key=value words,
 * and the free text of the faults goes last, where it may hold spaces and equals signs without
 * upsetting the split into words. The two functions must agree on the key names and on how many
 * there are.
 */
#include "caller_report.h"

#include <cstdlib>
#include <sstream>

namespace soak {

namespace {

constexpr char kFaults[] = " faults=";

}  // namespace

std::string format(const CallerReport& r) {
  std::ostringstream out;
  out << "pid=" << r.pid << " calls=" << r.calls << " answered=" << r.answered << " dead=" << r.dead
      << " wrong=" << r.wrong << " other=" << r.other << " recoveries=" << r.recoveries
      << " hung=" << r.hung << " max_call_ms=" << r.maxCallMs << " warm_fds=" << r.warmFds
      << " end_fds=" << r.endFds << " warm_rss_kib=" << r.warmRssKib
      << " end_rss_kib=" << r.endRssKib << " warm_heap_kib=" << r.warmHeapKib
      << " end_heap_kib=" << r.endHeapKib << kFaults << r.faults;
  return out.str();
}

std::optional<CallerReport> parse(const std::string& line) {
  // The first match is the real key, since only numeric words come before it. A line cut off
  // before this point is rejected.
  size_t faultsAt = line.find(kFaults);
  if (faultsAt == std::string::npos) return std::nullopt;
  CallerReport r;
  // sizeof counts the terminating 0, so 9 - 1 skips the 8 characters of the key.
  r.faults = line.substr(faultsAt + sizeof(kFaults) - 1);
  std::istringstream words(line.substr(0, faultsAt));
  std::string word;
  int seen = 0;
  while (words >> word) {
    size_t equals = word.find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::string key = word.substr(0, equals);
    uint64_t value = std::strtoull(word.c_str() + equals + 1, nullptr, 10);
    struct Field {
      const char* key;
      uint64_t* u64;
      size_t* size;
    };
    // Parsed into a 64-bit local because pid_t has another type than the table's pointers; copied
    // to the report below.
    uint64_t pid = 0;
    const Field fields[] = {
        {"pid", &pid, nullptr},
        {"calls", &r.calls, nullptr},
        {"answered", &r.answered, nullptr},
        {"dead", &r.dead, nullptr},
        {"wrong", &r.wrong, nullptr},
        {"other", &r.other, nullptr},
        {"recoveries", &r.recoveries, nullptr},
        {"hung", &r.hung, nullptr},
        {"max_call_ms", &r.maxCallMs, nullptr},
        {"warm_fds", nullptr, &r.warmFds},
        {"end_fds", nullptr, &r.endFds},
        {"warm_rss_kib", nullptr, &r.warmRssKib},
        {"end_rss_kib", nullptr, &r.endRssKib},
        {"warm_heap_kib", nullptr, &r.warmHeapKib},
        {"end_heap_kib", nullptr, &r.endHeapKib},
    };
    bool known = false;
    for (const Field& field : fields) {
      if (key != field.key) continue;
      if (field.u64 != nullptr) *field.u64 = value;
      if (field.size != nullptr) *field.size = static_cast<size_t>(value);
      known = true;
    }
    if (!known) return std::nullopt;
    if (key == "pid") r.pid = static_cast<pid_t>(pid);
    ++seen;
  }
  // The number of entries in `fields`; a new key must be added to format(), the table and this
  // count together.
  if (seen != 15) return std::nullopt;
  return r;
}

}  // namespace soak
