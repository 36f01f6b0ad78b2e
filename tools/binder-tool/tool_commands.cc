/*
 * Carries out one parsed request against the service manager or a service and returns the exit
 * status. runBinderTool makes a Tool for the one run, and run() picks the command. Ping, call,
 * dump and cmd first obtain the binder through find(), which has already reported the problem when
 * it returns false. Failed transactions go through transactionFailed() and from there to fail(),
 * so text and JSON failures take the same path. A two-way call goes on to showReply() with the
 * document it has begun.
 */
#include "tool_commands.h"

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_parcel.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binder_calls.h"
#include "json.h"
#include "package_methods.h"
#include "reply_reader.h"
#include "service_manager_access.h"
#include "service_watch.h"
#include "status_text.h"
#include "terminal_text.h"

namespace mesk_tools {

namespace {

// How long list waits for a service to say its descriptor.
constexpr std::chrono::milliseconds kListPatience{1000};
// What a --json dump or cmd keeps of the service's output.
constexpr size_t kMaxCapturedBytes = 16 << 20;

std::string codeText(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%x", code);
  return text;
}

// A file for output a --json document carries, read back once the service is done.
class CapturedFile {
 public:
  // A memfd has no path to clean up: its memory goes when the last descriptor is closed, the
  // service's copy included. If creation fails mFd is -1, which the destructor and contents() test
  // for.
  explicit CapturedFile(const char* name) : mFd(memfd_create(name, MFD_CLOEXEC)) {}
  ~CapturedFile() {
    if (mFd >= 0) close(mFd);
  }
  int fd() const { return mFd; }

  // The service writes through a descriptor that shares this one's file offset, so afterwards the
  // offset is past the output and reading has to start with a rewind. Without a file, or if the
  // rewind fails, the result is empty.
  std::string contents() const {
    std::string text;
    if (mFd < 0 || lseek(mFd, 0, SEEK_SET) != 0) return text;
    char buffer[4096];
    ssize_t got;
    // Zero is the end of the file. An interrupted read is tried again, and another error ends the
    // loop with what was read so far.
    while (text.size() < kMaxCapturedBytes && (got = read(mFd, buffer, sizeof(buffer))) != 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    if (text.size() > kMaxCapturedBytes) text.resize(kMaxCapturedBytes);
    return text;
  }

 private:
  int mFd;
};

// The pointers borrow from words, which must stay alive and unchanged while they are in use.
std::vector<const char*> pointersTo(const std::vector<std::string>& words) {
  std::vector<const char*> pointers;
  for (const std::string& word : words) pointers.push_back(word.c_str());
  return pointers;
}

class Tool {
 public:
  Tool(const ToolRequest& request, ToolOutput& output, const ToolFds& fds, WatchEnd& end)
      : mRequest(request), mOutput(output), mFds(fds), mEnd(end) {}

  int run() {
    switch (mRequest.command) {
      case ToolCommand::kHelp:
        // The text ends in a newline of its own.
        printBlock(mOutput, toolUsageText());
        return kExitOk;
      case ToolCommand::kList:
        return list();
      case ToolCommand::kCheck:
        return check();
      case ToolCommand::kPing:
        return ping();
      case ToolCommand::kCall:
        return call();
      case ToolCommand::kDump:
        return dump();
      case ToolCommand::kShellCommand:
        return shellCommand();
      case ToolCommand::kWatch:
        return watch();
    }
    return kExitUsage;
  }

 private:
  bool json() const { return mRequest.json; }

  int fail(int exit, const std::string& message, Json document = Json::object()) {
    return reportFailure(mOutput, mRequest.json, exit, message, std::move(document));
  }

  Json named() const { return Json::object({{"name", mRequest.name}}); }

  // On true *exit is untouched. On false the failure has been reported and *exit holds the status,
  // so callers return it without adding a message.
  bool find(ndk::SpAIBinder* binder, int* exit) {
    std::string problem;
    if (findService(mRequest.name, binder, &problem) == Reach::kOk) return true;
    *exit = fail(kExitUnreachable, problem, named());
    return false;
  }

  int list() {
    std::vector<std::string> names;
    std::string problem;
    if (listServiceNames(&names, &problem) != Reach::kOk) return fail(kExitUnreachable, problem);
    std::vector<ndk::SpAIBinder> binders;
    for (const std::string& name : names) {
      // The lookup returns a strong reference that SpAIBinder takes over. Null results are kept
      // too, so that names, binders and answers can share one index.
      binders.emplace_back(AServiceManager_checkService(name.c_str()));
    }
    std::vector<DescriptorAnswer> answers = fetchDescriptorsWithin(binders, kListPatience);
    Json entries = Json::array();
    for (size_t i = 0; i < names.size(); ++i) {
      const DescriptorAnswer& answer = answers[i];
      Json entry = Json::object({{"name", names[i]}, {"descriptor", nullptr}});
      std::string text = shown(names[i]);
      // Tested before the answer: a service can vanish between the listing and its lookup, and
      // then there was no binder to ask.
      if (binders[i].get() == nullptr) {
        entry.set("state", "gone");
        text += "  (gone: no longer registered)";
      } else if (answer.status == STATUS_OK) {
        entry.set("descriptor", answer.descriptor);
        entry.set("state", "alive");
        text += "  [" + shown(answer.descriptor) + "]";
      } else if (answer.status == STATUS_TIMED_OUT) {
        entry.set("state", "silent");
        text += "  (silent: no answer in " + std::to_string(kListPatience.count()) + " ms)";
      } else if (answer.status == STATUS_DEAD_OBJECT) {
        entry.set("state", "dead");
        text += "  (dead)";
      } else {
        entry.set("state", "failed");
        entry.set("transactionError", answer.status);
        text += "  (" + transportFailureText(answer.status) + ")";
      }
      entries.push(std::move(entry));
      if (!json()) mOutput.out(text);
    }
    if (json()) mOutput.out(entries.dump());
    return kExitOk;
  }

  // Does not use find(), because here a missing service is an answer and not an error. It prints a
  // normal result with registered false, and the exit status is still kExitUnreachable so that
  // scripts can test it.
  int check() {
    ndk::SpAIBinder binder;
    std::string problem;
    Reach reach = findService(mRequest.name, &binder, &problem);
    if (reach == Reach::kUnreachable) return fail(kExitUnreachable, problem, named());
    bool registered = reach == Reach::kOk;
    Json document = named();
    document.set("registered", registered);
    mOutput.out(json() ? document.dump()
                       : shown(mRequest.name) + (registered ? ": registered" : ": not registered"));
    return registered ? kExitOk : kExitUnreachable;
  }

  int ping() {
    int exit = kExitOk;
    ndk::SpAIBinder binder;
    if (!find(&binder, &exit)) return exit;
    // The clock starts after the lookup, so the figure covers the ping alone. steady_clock is not
    // moved by changes to the system time.
    auto start = std::chrono::steady_clock::now();
    binder_status_t status = AIBinder_ping(binder.get());
    double micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (status != STATUS_OK) return transactionFailed(status, Json::object());
    Json document = named();
    document.set("roundTripUs", micros);
    char text[64];
    std::snprintf(text, sizeof(text), ": alive, %.0f us", micros);
    mOutput.out(json() ? document.dump() : shown(mRequest.name) + text);
    return kExitOk;
  }

  // {"name", "code", "transactionError", "error"}, exit 1.
  int transactionFailed(binder_status_t status, Json document) {
    Json failed = named();
    for (const Json::Member& member : document.members()) failed.set(member.first, member.second);
    failed.set("transactionError", status);
    return fail(kExitCallFailed, "the transaction failed: " + transportFailureText(status), failed);
  }

  // The descriptor has to come first: it decides which number a method name stands for, and
  // prepareRequest needs it. The arguments then follow in the order typed.
  int call() {
    int exit = kExitOk;
    ndk::SpAIBinder binder;
    if (!find(&binder, &exit)) return exit;
    std::string descriptor;
    binder_status_t status = fetchDescriptor(binder.get(), &descriptor);
    if (status != STATUS_OK) return transactionFailed(status, Json::object());
    uint32_t code = mRequest.code;
    // With a numeric CODE method is empty and code is used as it is. A name the parser recognised
    // can still be foreign to this service, which ends here before a request is built.
    if (!mRequest.method.empty() && !methodCode(descriptor, mRequest.method, &code)) {
      return fail(kExitUsage,
                  shown(mRequest.name) + " serves " + shown(descriptor) + ", which has no method " +
                      mRequest.method,
                  named());
    }
    usePackageClass(binder, descriptor);
    Json document = named();
    document.set("code", code);
    std::string method = methodName(descriptor, code);
    if (!method.empty()) document.set("method", method);

    AParcel* request = nullptr;
    status = prepareRequest(binder.get(), descriptor, &request);
    // Takes ownership before anything can return, so the request is freed when an argument cannot
    // be written.
    ndk::ScopedAParcel owned(request);
    for (size_t i = 0; status == STATUS_OK && i < mRequest.arguments.size(); ++i) {
      status = writeArgument(request, mRequest.arguments[i]);
    }
    if (status != STATUS_OK) {
      return fail(kExitCallFailed, "the request could not be written: " + statusName(status),
                  document);
    }
    ndk::ScopedAParcel reply;
    // AIBinder_transact takes over the request parcel even when it fails, so owned has to let go
    // first or the parcel would be deleted twice.
    request = owned.release();
    status = AIBinder_transact(binder.get(), code, &request, reply.getR(),
                               mRequest.oneway ? FLAG_ONEWAY : 0);
    if (status != STATUS_OK) return transactionFailed(status, document);
    std::string heading = shown(mRequest.name) + " " + (method.empty() ? codeText(code) : method);
    // A one-way call does not wait for the service to finish, so success says that it was sent,
    // not that it worked, and there is no reply to show.
    if (mRequest.oneway) {
      document.set("oneway", true);
      mOutput.out(json() ? document.dump() : heading + ": sent (one-way)");
      return kExitOk;
    }
    return showReply(reply.get(), heading, std::move(document));
  }

  // Builds the text lines and the JSON document side by side and prints one of them at the end.
  // The exit status becomes kExitCallFailed for an unreadable status header, a status that is not
  // ok, or a decoding error.
  int showReply(const AParcel* reply, const std::string& heading, Json document) {
    std::vector<ReplyObject> objects = findObjects(reply);
    ndk::ScopedAStatus status;
    // Moves the read position past the header, so decodeReply starts at the first value. The
    // objects are collected before this, while the position is still at the start.
    binder_status_t read = AParcel_readStatusHeader(reply, status.getR());
    std::vector<std::string> lines;
    int exit = kExitOk;
    std::string replyError;
    if (read != STATUS_OK) {
      replyError = "the reply has no status header (" + statusName(read) + ")";
      exit = kExitCallFailed;
      lines.push_back(heading + ": " + replyError);
    } else {
      document.set("status", statusJson(status.get()));
      lines.push_back(heading + ": " + statusText(status.get()));
      if (!status.isOk()) exit = kExitCallFailed;
    }
    // With a failed status the requested types are not tried, as an exception reply carries no
    // return values; the words are shown in hex instead.
    if (read == STATUS_OK && status.isOk() && mRequest.decodeReply) {
      DecodedReply decoded = decodeReply(reply, mRequest.replyTypes, objects);
      document.set("reply", Json::array(decoded.values));
      for (const std::string& text : decoded.texts) lines.push_back("  " + text);
      if (!decoded.error.empty()) {
        replyError = decoded.error;
        exit = kExitCallFailed;
        lines.push_back("  reply: " + decoded.error);
      } else if (decoded.leftover > 0) {
        // Unread bytes are reported but leave the exit status alone.
        document.set("replyLeftover", decoded.leftover);
        lines.push_back("  (" + std::to_string(decoded.leftover) + " more bytes not read)");
      }
    } else {
      std::vector<uint32_t> words = replyWords(reply);
      Json array = Json::array();
      for (uint32_t word : words) {
        char text[12];
        std::snprintf(text, sizeof(text), "0x%08x", word);
        array.push(text);
      }
      document.set("replyWords", array);
      for (const std::string& line : hexLines(words)) lines.push_back("  " + line);
    }
    if (!objects.empty()) {
      Json listed = Json::array();
      for (const ReplyObject& object : objects) {
        listed.push(Json::object({{"offset", object.offset}, {"type", object.kind}}));
        lines.push_back("  a " + std::string(object.kind) + " object at byte " +
                        std::to_string(object.offset));
      }
      document.set("objects", listed);
    }
    if (!replyError.empty()) document.set("replyError", replyError);
    if (json()) {
      mOutput.out(document.dump());
    } else {
      for (const std::string& line : lines) mOutput.out(line);
    }
    return exit;
  }

  int dump() {
    int exit = kExitOk;
    ndk::SpAIBinder binder;
    if (!find(&binder, &exit)) return exit;
    std::vector<const char*> args = pointersTo(mRequest.words);
    CapturedFile captured("binder-tool-dump");
    // With --json the service writes to the memory file, since raw output beside the document
    // would leave a reader with something that is not JSON.
    int fd = json() ? captured.fd() : mFds.out;
    if (fd < 0) return fail(kExitCallFailed, std::string("memfd: ") + std::strerror(errno));
    binder_status_t status =
        AIBinder_dump(binder.get(), fd, args.data(), static_cast<uint32_t>(args.size()));
    if (status != STATUS_OK) return transactionFailed(status, Json::object());
    if (json()) {
      Json document = named();
      document.set("output", captured.contents());
      mOutput.out(document.dump());
    }
    return kExitOk;
  }

  // The parcel is laid out by hand: input, output and error descriptors, the argument count, then
  // the arguments. No interface token goes in front, so it comes from AParcel_create and not from
  // prepareRequest.
  int shellCommand() {
    int exit = kExitOk;
    ndk::SpAIBinder binder;
    if (!find(&binder, &exit)) return exit;
    CapturedFile out("binder-tool-out");
    CapturedFile err("binder-tool-err");
    int fds[3] = {mFds.in, json() ? out.fd() : mFds.out, json() ? err.fd() : mFds.err};
    ndk::ScopedAParcel request(AParcel_create());
    binder_status_t status = STATUS_OK;
    for (int fd : fds) {
      // Once a write fails the rest are skipped and status keeps the first error.
      if (status == STATUS_OK) status = AParcel_writeParcelFileDescriptor(request.get(), fd);
    }
    if (status == STATUS_OK) {
      status = AParcel_writeInt32(request.get(), static_cast<int32_t>(mRequest.words.size()));
    }
    for (const std::string& word : mRequest.words) {
      if (status == STATUS_OK) {
        status = AParcel_writeString(request.get(), word.data(), static_cast<int32_t>(word.size()));
      }
    }
    if (status != STATUS_OK) {
      return fail(kExitCallFailed, "the request could not be written: " + statusName(status));
    }
    ndk::ScopedAParcel reply;
    AParcel* in = request.release();
    // The command's result comes back as the transaction's status.
    int32_t result = AIBinder_transact(binder.get(), kShellCommandCode, &in, reply.getR(), 0);
    // Binder errors are negative, and an exit status has 8 bits: a result of 3 is passed on, while
    // 256 would reach the shell as 0 and look like success, so it is treated as a failure.
    if (result < 0 || result > 255) {
      // Both are taken to mean that the service does not handle this transaction, which gets
      // clearer wording than a transport error.
      if (result == STATUS_UNKNOWN_TRANSACTION || result == STATUS_INVALID_OPERATION) {
        return fail(kExitCallFailed,
                    shown(mRequest.name) + " takes no shell commands (" + statusName(result) + ")",
                    Json::object({{"name", mRequest.name}, {"transactionError", result}}));
      }
      return transactionFailed(result, Json::object());
    }
    if (json()) {
      Json document = named();
      document.set("result", result);
      document.set("output", out.contents());
      document.set("errorOutput", err.contents());
      mOutput.out(document.dump());
    }
    return result;
  }

  int watch() {
    std::string problem;
    // NAME need not be registered yet, so find() is not used and the waiting is left to
    // watchService.
    int exit = watchService(mRequest.name, json(), mOutput, mEnd, &problem);
    if (exit != kExitOk) return fail(exit, problem, named());
    return kExitOk;
  }

  const ToolRequest& mRequest;
  ToolOutput& mOutput;
  const ToolFds& mFds;
  WatchEnd& mEnd;
};

}  // namespace

int runBinderTool(const ToolRequest& request, ToolOutput& output, const ToolFds& fds,
                  WatchEnd& end) {
  return Tool(request, output, fds, end).run();
}

}  // namespace mesk_tools
