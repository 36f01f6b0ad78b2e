/*
 * Keeps one JSON file that is complete after each successful write. The closing trailer is written
 * behind the newest event, and the next write starts where that trailer began. One mutex covers
 * the descriptor, the end offset and the sets of processes and threads already named. After a
 * failed open or write the descriptor is -1, and further events are dropped.
 */
#include "trace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <utility>

#include "log.h"
#include "mutex.h"
#include "thread_annotations.h"
#include "trace_format.h"

namespace binder::internal {

namespace {

constexpr char kHeader[] = "{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n";
// Written after the last event each time, and overwritten by the next one.
constexpr char kTrailer[] = "\n]}\n";

// With pid 42, "t-%p.json" becomes "t-42.json". A '%' followed by anything else, or at the end, is
// copied as it is.
std::string expandPid(const std::string& path) {
  std::string expanded;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == 'p') {
      expanded += std::to_string(getpid());
      ++i;
    } else {
      expanded += path[i];
    }
  }
  return expanded;
}

std::string programName() {
  char name[64] = {};
  int fd = ::open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
  ssize_t got = fd >= 0 ? ::read(fd, name, sizeof(name) - 1) : -1;
  if (fd >= 0) ::close(fd);
  std::string text = got > 0 ? std::string(name, static_cast<size_t>(got)) : "";
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.empty() ? "process" : text;
}

// Names the calling thread, so write has to run on the thread whose tid it is given.
std::string threadName() {
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0 || name[0] == '\0') {
    return "thread";
  }
  return name;
}

std::string metadata(const char* kind, pid_t pid, pid_t tid, const std::string& name) {
  return std::string("{\"ph\":\"M\",\"name\":\"") + kind + "\",\"pid\":" + std::to_string(pid) +
         ",\"tid\":" + std::to_string(tid) + ",\"args\":{\"name\":" + traceJsonString(name) + "}}";
}

class TraceFile {
 public:
  bool open(const std::string& path) BINDER_EXCLUDES(mMutex) {
    MutexLock lock(mMutex);
    // The first call decides; a later one just reports whether the file is still open, which is
    // false again after a failed write.
    if (mTried) return mFd >= 0;
    mTried = true;
    std::string expanded = expandPid(path);
    mFd = ::open(expanded.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (mFd < 0) {
      logLine(LogLevel::kWarn, "BINDER_TRACE_FILE: cannot write %s: %s", expanded.c_str(),
              std::strerror(errno));
      return false;
    }
    mEnd = 0;
    // This first entry has no comma before it, which lets write put ",\n" in front of everything
    // it adds.
    std::string start = std::string(kHeader) + metadata("process_name", getpid(), 0, programName());
    if (!writeAt(start + kTrailer)) return false;
    mEnd = start.size();
    mNamedProcesses.insert(getpid());
    return true;
  }

  void write(const std::string& event, pid_t pid, pid_t tid) BINDER_EXCLUDES(mMutex) {
    MutexLock lock(mMutex);
    if (mFd < 0) return;
    std::string text;
    // insert tells whether the pid is new, so the name goes out just once, ahead of the first
    // event that needs it.
    if (mNamedProcesses.insert(pid).second) {
      std::string name = programName();
      if (pid != getpid()) name += " (binder pid " + std::to_string(pid) + ")";
      text += ",\n" + metadata("process_name", pid, 0, name);
    }
    if (mNamedThreads.insert({pid, tid}).second) {
      text += ",\n" + metadata("thread_name", pid, tid, threadName());
    }
    text += ",\n" + event;
    // Only the text moves mEnd, not the trailer. With mEnd at 200 and 100 bytes of text, the write
    // covers 200 to 303 with the 4-byte trailer, and the next one starts at 300. As the new text
    // is never empty, it covers the old trailer completely.
    if (writeAt(text + kTrailer)) mEnd += text.size();
  }

 private:
  // Writes at the end of the last event; the trailer goes after it.
  bool writeAt(const std::string& text) BINDER_REQUIRES(mMutex) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t written =
          ::pwrite(mFd, text.data() + done, text.size() - done, static_cast<off_t>(mEnd + done));
      // A signal came before anything was written, so the same range is tried again; a short write
      // instead moves done forward and the loop writes the rest.
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        logLine(LogLevel::kWarn, "BINDER_TRACE_FILE: write failed: %s; tracing to it stops",
                written < 0 ? std::strerror(errno) : "nothing written");
        ::close(mFd);
        mFd = -1;
        return false;
      }
      done += static_cast<size_t>(written);
    }
    return true;
  }

  Mutex mMutex;
  bool mTried BINDER_GUARDED_BY(mMutex) = false;
  int mFd BINDER_GUARDED_BY(mMutex) = -1;
  size_t mEnd BINDER_GUARDED_BY(mMutex) = 0;  // where the trailer starts
  std::set<pid_t> mNamedProcesses BINDER_GUARDED_BY(mMutex);
  // Keyed by the pair, because one thread can act for several binder processes and needs a name
  // under each.
  std::set<std::pair<pid_t, pid_t>> mNamedThreads BINDER_GUARDED_BY(mMutex);
};

TraceFile& traceFile() {
  // Never destroyed: threads may trace while the process exits.
  static TraceFile* file = new TraceFile();
  return *file;
}

}  // namespace

bool openTraceFile(const std::string& path) { return traceFile().open(path); }

void writeTraceEvent(const std::string& event, pid_t pid, pid_t tid) {
  traceFile().write(event, pid, tid);
}

}  // namespace binder::internal
