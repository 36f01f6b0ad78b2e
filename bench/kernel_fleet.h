// The processes the kernel benchmarks call: a registry that is the context manager and answers
// the service manager's lookups, the raw server of the floors (raw ioctls, eight loopers) and
// our server (the library's station and the platform's binder sink, on the platform's thread
// pool). Started on first use, before this process touches the binder driver, since each child
// must open a connection of its own; they die with this process. Thread-safe.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace kbench {

// The names both servers publish their station and binder sink under.
inline constexpr char kRawStation[] = "bench.raw.station";
inline constexpr char kRawSink[] = "bench.raw.sink";
inline constexpr char kOursStation[] = "bench.ours.station";
inline constexpr char kOursSink[] = "bench.ours.sink";

enum class Server { kRegistry, kRaw, kOurs };

class Fleet {
 public:
  // The fleet, started by the first call.
  static Fleet& get();

  // Empty once every process serves; else why not.
  const std::string& error() const { return error_; }

  // The BINDER_WRITE_READ ioctls the server process has made so far.
  uint64_t writeReads(Server server) const;

  // Each child's main: reports on `ready` (an empty line once it serves, else why not), counts
  // its ioctls in `writeReads`, and serves until killed.
  using Main = int (*)(int ready, std::atomic<uint64_t>* writeReads);

 private:
  Fleet();
  void start(Server server, Main main, const char* what);
  void stop();

  std::atomic<uint64_t>* counts_ = nullptr;  // one per server, in memory the children share
  pid_t children_[3] = {};
  std::string error_;
};

}  // namespace kbench
