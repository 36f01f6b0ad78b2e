/*
 * Carries out one parsed request against the supplicant's station and peer-to-peer services,
 * prints the outcome and returns the exit status. Cli finds the services by instance name, makes
 * the calls and turns a failed lookup or call into one message and a status. A watch takes a
 * longer path: its callbacks pass events to an EventGate, which prints them and tells the WatchEnd
 * that the watching thread waits on. The gate opens once everything is registered and closes
 * before the watch returns, after which late events no longer reach the output.
 */
#include "cli_commands.h"

#include <aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h>
#include <android/binder_process.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "json.h"
#include "printing_callbacks.h"
#include "reference_service.h"
#include "service_manager_access.h"
#include "status_text.h"
#include "terminal_text.h"
#include "value_format.h"

namespace mesk_tools {

namespace {

using supplicant::ICommonSupplicantStaIfaceCallback;
using supplicant::IMeskSupplicantP2pIface;
using supplicant::IMeskSupplicantP2pIfaceCallback;
using supplicant::IMeskSupplicantStaIface;
using supplicant::IMeskSupplicantStaIfaceCallback;

// Rounds to whole microseconds for reading, 1234.6 to "1235 us"; the JSON output keeps the
// unrounded value.
std::string microsecondsText(double micros) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.0f us", micros);
  return text;
}

// These words appear as "reason" in the JSON output, so changing one changes what scripts read.
// The switch has no default label, which lets a compiler warn about a reason that was left out.
const char* reasonName(WatchEnd::Reason reason) {
  switch (reason) {
    case WatchEnd::Reason::kCount:
      return "count";
    case WatchEnd::Reason::kTime:
      return "time";
    case WatchEnd::Reason::kStopped:
      return "signal";
  }
  return "?";
}

// Between the callbacks and the output: the callbacks may outlive the watch (the service holds
// them until it drops them), so once closed, the gate lets no event through. An event may arrive
// as soon as its callback is registered, before the watch has said what it watches: the gate
// holds it until open() has printed that. Thread-safe.
class EventGate {
 public:
  // Output and end are kept as pointers so that close() can clear them; both objects must live
  // until then. A count of 0 means no limit.
  EventGate(bool json, ToolOutput& output, WatchEnd& end, int count)
      : mJson(json), mOutput(&output), mEnd(&end), mCount(count) {}

  void pass(const std::string& text, const Json& event) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Events still on their way once the count is reached are not the watch's any more.
    if (mOutput == nullptr || (mCount > 0 && mPassed >= mCount)) return;
    // Held events are counted too. With a count of 2, a third event finds mPassed at 2 and is
    // dropped, whether or not the gate has opened.
    ++mPassed;
    std::string line = mJson ? event.dump() : text;
    if (mOpen) {
      mOutput->out(line);
    } else {
      mHeld.push_back(std::move(line));
    }
    // Reported for held events as well, so that those arriving before open() count towards the
    // end. This runs under the lock, so event() must not call back into the gate.
    mEnd->event();
  }

  // Prints the header, then the events held so far, and lets the next ones through.
  void open(const std::string& header) {
    // The lock is held for the whole printing, so an event arriving on another thread cannot slip
    // in between the header and the held lines.
    std::lock_guard<std::mutex> lock(mMutex);
    if (mOutput == nullptr) return;
    mOutput->out(header);
    for (const std::string& line : mHeld) mOutput->out(line);
    mHeld.clear();
    mOpen = true;
  }

  // Lets nothing through from now on; how many events passed.
  int close() {
    // Taking the lock waits for a pass() that is under way, so after this returns no callback is
    // still using the output or the end.
    std::lock_guard<std::mutex> lock(mMutex);
    mOutput = nullptr;
    mEnd = nullptr;
    return mPassed;
  }

 private:
  std::mutex mMutex;
  const bool mJson;
  // Null once closed; pass() and open() take that as the sign to do nothing.
  ToolOutput* mOutput;
  WatchEnd* mEnd;
  const int mCount;
  int mPassed = 0;
  bool mOpen = false;
  std::vector<std::string> mHeld;
};

// Runs a single request. Methods that return int give the exit status, and by the time one of them
// returns a failure its message has been printed, so callers just hand the status on.
class Cli {
 public:
  Cli(const CliRequest& request, ToolOutput& output, WatchEnd& end)
      : mRequest(request), mOutput(output), mEnd(end) {}

  int run() {
    switch (mRequest.command) {
      case CliCommand::kHelp:
        // The text ends in a newline of its own.
        printBlock(mOutput, usageText());
        return kExitOk;
      case CliCommand::kVersion:
        return versionsOrHashes(false);
      case CliCommand::kHash:
        return versionsOrHashes(true);
      case CliCommand::kList:
        return list();
      case CliCommand::kPing:
        return ping();
      case CliCommand::kWatch:
        return watch();
      // The remaining commands are all calls to the station service and share its lookup.
      default:
        return stationCommand();
    }
  }

 private:
  void print(const Json& json, const std::string& text) {
    mOutput.out(mRequest.json ? json.dump() : text);
  }

  // One message for the error: on standard error, or as the JSON document's "error".
  int fail(int exit, const std::string& message, Json document = Json::object()) {
    return reportFailure(mOutput, mRequest.json, exit, message, std::move(document));
  }

  // Both forms of output get the same status: as text in the message, and as an object beside the
  // method's name.
  int callFailed(const char* method, const ndk::ScopedAStatus& status) {
    return fail(kExitCallFailed, std::string(method) + " failed: " + statusText(status.get()),
                Json::object({{"method", method}, {"status", statusJson(status.get())}}));
  }

  Json answer(const char* method, const ndk::ScopedAStatus& status, Json result) {
    return Json::object(
        {{"method", method}, {"status", statusJson(status.get())}, {"result", std::move(result)}});
  }

  // Gives null after reporting a failure and setting *exit. On success *exit is left alone, so the
  // caller must start it at kExitOk.
  template <typename Interface>
  std::shared_ptr<Interface> find(const std::string& name, int* exit) {
    ndk::SpAIBinder binder;
    std::string problem;
    if (findService(name, &binder, &problem) != Reach::kOk) {
      *exit = fail(kExitUnreachable, problem, Json::object({{"service", name}}));
      return nullptr;
    }
    // A binder that answers to the name but implements another interface gives null here, which is
    // reported as unreachable like a missing service.
    std::shared_ptr<Interface> service = Interface::fromBinder(binder);
    if (service == nullptr) {
      *exit =
          fail(kExitUnreachable, "service " + quoted(name) + " is not a " + Interface::descriptor,
               Json::object({{"service", name}}));
    }
    return service;
  }

  template <typename Interface>
  int versionOrHash(const std::string& name, bool hash, Json* services) {
    int exit = kExitOk;
    std::shared_ptr<Interface> service = find<Interface>(name, &exit);
    if (service == nullptr) return exit;
    const char* method = hash ? "getInterfaceHash" : "getInterfaceVersion";
    ndk::ScopedAStatus status;
    Json result;
    std::string text;
    if (hash) {
      status = service->getInterfaceHash(&text);
      result = text;
    } else {
      int32_t version = 0;
      status = service->getInterfaceVersion(&version);
      result = version;
      text = std::to_string(version);
    }
    if (!status.isOk()) return callFailed(method, status);
    // Text is printed as soon as this service answers, so the station's line may already be out
    // when the peer-to-peer service fails. JSON is collected and printed only if both succeed.
    if (!mRequest.json) mOutput.out(std::string(Interface::descriptor) + " " + text);
    services->push(Json::object({{"name", name}, {method, result}}));
    return kExitOk;
  }

  // Stops at the first service that fails, so there is one error message and one status.
  int versionsOrHashes(bool hash) {
    Json services = Json::array();
    int exit =
        versionOrHash<IMeskSupplicantStaIface>(staServiceName(mRequest.instance), hash, &services);
    if (exit == kExitOk) {
      exit = versionOrHash<IMeskSupplicantP2pIface>(p2pServiceName(mRequest.instance), hash,
                                                    &services);
    }
    if (exit == kExitOk && mRequest.json)
      mOutput.out(Json::object({{"services", services}}).dump());
    return exit;
  }

  int list() {
    std::vector<std::string> names;
    std::string problem;
    if (listServiceNames(&names, &problem) != Reach::kOk) return fail(kExitUnreachable, problem);
    Json array = Json::array();
    for (const std::string& name : names) {
      array.push(name);
      // Text goes through shown() for the terminal, while the JSON array gets the name itself.
      if (!mRequest.json) mOutput.out(shown(name));
    }
    if (mRequest.json) mOutput.out(Json::object({{"services", array}}).dump());
    return kExitOk;
  }

  int ping() {
    Json services = Json::array();
    // The station service comes first, and a failure ends the command without trying the other.
    for (const std::string& name :
         {staServiceName(mRequest.instance), p2pServiceName(mRequest.instance)}) {
      ndk::SpAIBinder binder;
      std::string problem;
      if (findService(name, &binder, &problem) != Reach::kOk) {
        return fail(kExitUnreachable, problem, Json::object({{"service", name}}));
      }
      // The clock starts after the lookup, so the time is that of the ping alone. A steady clock
      // does not jump when the system time is set.
      auto start = std::chrono::steady_clock::now();
      binder_status_t status = AIBinder_ping(binder.get());
      double micros =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count();
      if (status != STATUS_OK) {
        return fail(kExitCallFailed, "ping of " + name + " failed: " + transportFailureText(status),
                    Json::object({{"service", name}, {"transactionError", status}}));
      }
      if (!mRequest.json) mOutput.out(name + ": alive, " + microsecondsText(micros));
      services.push(Json::object({{"name", name}, {"roundTripUs", micros}}));
    }
    if (mRequest.json) mOutput.out(Json::object({{"services", services}}).dump());
    return kExitOk;
  }

  int stationCommand() {
    int exit = kExitOk;
    std::shared_ptr<IMeskSupplicantStaIface> sta =
        find<IMeskSupplicantStaIface>(staServiceName(mRequest.instance), &exit);
    if (sta == nullptr) return exit;
    // The parser has already checked the number of words for each command, so they are indexed
    // below without a test.
    const std::vector<std::string>& data = mRequest.data;
    ndk::ScopedAStatus status;
    switch (mRequest.command) {
      case CliCommand::kIntCommand: {
        int32_t result = 0;
        status = sta->doIntCommand(data[0], data[1], &result);
        if (!status.isOk()) return callFailed("doIntCommand", status);
        print(answer("doIntCommand", status, result), std::to_string(result));
        return kExitOk;
      }
      case CliCommand::kStringCommand:
      case CliCommand::kEmit: {
        bool emit = mRequest.command == CliCommand::kEmit;
        // For emit, data[0] is the KIND, which the parser has turned into emitCommand; for
        // string-command it is the CMD itself.
        const std::string& command = emit ? mRequest.emitCommand : data[0];
        // An emit without ARG sends an empty string. The conditional makes a new string, which the
        // const reference keeps alive to the end of the block.
        const std::string& argument = emit ? (data.size() > 1 ? data[1] : "") : data[1];
        std::string result;
        status = sta->doStringCommand(command, argument, &result);
        if (!status.isOk()) return callFailed("doStringCommand", status);
        Json json = answer("doStringCommand", status, result);
        if (emit) json.set("command", command);
        // An emit prints the service's answer as it is; string-command prints it quoted.
        print(json, emit ? result : quoted(result));
        return kExitOk;
      }
      case CliCommand::kGenerationStatus: {
        supplicant::WifiGenerationStatus result;
        status = sta->getWifiGenerationStatus(&result);
        if (!status.isOk()) return callFailed("getWifiGenerationStatus", status);
        print(answer("getWifiGenerationStatus", status, toJson(result)), format(result));
        return kExitOk;
      }
      case CliCommand::kSignalPoll: {
        std::vector<supplicant::MeskSignalPollResult> results;
        status = sta->getMeskSignalPollResults(data[0], &results);
        if (!status.isOk()) return callFailed("getMeskSignalPollResults", status);
        Json records = Json::array();
        for (const auto& record : results) records.push(toJson(record));
        // Text takes a line for the number and one for each record, so print(), which writes a
        // single text, is not used. No records gives "0 records", or an empty array in JSON.
        if (mRequest.json) {
          mOutput.out(answer("getMeskSignalPollResults", status, records).dump());
          return kExitOk;
        }
        mOutput.out(std::to_string(results.size()) +
                    (results.size() == 1 ? " record" : " records"));
        for (const auto& record : results) mOutput.out(format(record));
        return kExitOk;
      }
      case CliCommand::kSetP2pAllowed: {
        status = sta->setP2pAllowedWhenInfraStaDisabled(mRequest.allowed);
        if (!status.isOk()) return callFailed("setP2pAllowedWhenInfraStaDisabled", status);
        // Built by hand because a one-way call has no result to put in answer(). An ok status says
        // only that the call was sent, not what the service did with it.
        Json json = Json::object({{"method", "setP2pAllowedWhenInfraStaDisabled"},
                                  {"status", statusJson(status.get())},
                                  {"oneway", true}});
        print(json, "sent (one-way)");
        return kExitOk;
      }
      // Reached if run() passes on a command that has no case here, as would happen with a new
      // CliCommand handled in neither switch.
      default:
        return fail(kExitUsage, "internal error: not a station command");
    }
  }

  // Registers what the watch asks for, prints events until the end, then unregisters.
  int watch() {
    // The two station callbacks are registered with the same service, so either bit calls for it.
    // A service that is not wanted stays null, and the registering code tests the same bits before
    // using it.
    const bool station = (mRequest.watchKinds & kWatchStation) != 0;
    const bool p2pWanted = (mRequest.watchKinds & kWatchP2p) != 0;
    int exit = kExitOk;
    std::shared_ptr<IMeskSupplicantStaIface> sta;
    std::shared_ptr<IMeskSupplicantP2pIface> p2p;
    if (station) sta = find<IMeskSupplicantStaIface>(staServiceName(mRequest.instance), &exit);
    // Skipped when the station lookup has failed, so that only the first problem is reported.
    if (exit == kExitOk && p2pWanted) {
      p2p = find<IMeskSupplicantP2pIface>(p2pServiceName(mRequest.instance), &exit);
    }
    if (exit != kExitOk) return exit;
    // Callbacks are delivered on these threads while this one waits, so the pool has to run before
    // anything is registered.
    ABinderProcess_startThreadPool();

    // Shared with the sink that each callback receives, so the gate still exists if the service
    // calls one after this method has returned.
    auto gate = std::make_shared<EventGate>(mRequest.json, mOutput, mEnd, mRequest.count);
    EventSink sink = [gate](const std::string& text, const Json& event) {
      gate->pass(text, event);
    };
    Json watching = Json::array();
    exit = registerAll(sta, p2p, sink, &watching);
    if (exit == kExitOk) {
      std::string names;
      for (const Json& name : watching.items())
        names += (names.empty() ? "" : ", ") + name.asString();
      Json header = Json::object(
          {{"watching", watching}, {"count", mRequest.count}, {"seconds", mRequest.seconds}});
      // Opened only after every registration succeeded, since the header names what is being
      // watched.
      gate->open(mRequest.json ? header.dump() : "watching " + names + " (Ctrl-C to stop)");
      WatchEnd::Reason reason = mEnd.wait(mRequest.count, mRequest.seconds);
      // The gate is still open during this, so events arriving until close() may be printed and
      // counted. The number in the last line is taken after that and therefore matches what was
      // shown.
      exit = unregisterAll(sta, p2p);
      int events = gate->close();
      // A failure to unregister has been reported already and takes the place of the closing line.
      if (exit == kExitOk) {
        print(
            Json::object(
                {{"unregistered", true}, {"events", events}, {"reason", reasonName(reason)}}),
            "unregistered after " + std::to_string(events) + (events == 1 ? " event" : " events"));
      }
      return exit;
    }
    // What did register must not outlive us.
    unregisterAll(sta, p2p);
    // The gate was not opened on this path, so events held since the first registration are
    // dropped unprinted. The status returned is that of the failed registration, not of the
    // unregistering.
    gate->close();
    return exit;
  }

  int registerAll(const std::shared_ptr<IMeskSupplicantStaIface>& sta,
                  const std::shared_ptr<IMeskSupplicantP2pIface>& p2p, const EventSink& sink,
                  Json* watching) {
    // Stops at the first failure, with watching holding only the callbacks registered so far. A
    // service whose bit is set in watchKinds must not be null.
    ndk::ScopedAStatus status;
    if ((mRequest.watchKinds & kWatchMesk) != 0) {
      status = sta->registerMeskCallback(newPrintingMeskCallback(sink));
      if (!status.isOk()) return callFailed("registerMeskCallback", status);
      watching->push(IMeskSupplicantStaIfaceCallback::descriptor);
    }
    if ((mRequest.watchKinds & kWatchCommon) != 0) {
      status = sta->registerCommonCallback(newPrintingCommonCallback(sink));
      if (!status.isOk()) return callFailed("registerCommonCallback", status);
      watching->push(ICommonSupplicantStaIfaceCallback::descriptor);
    }
    if ((mRequest.watchKinds & kWatchP2p) != 0) {
      status = p2p->registerMeskP2pIfaceCallback(newPrintingP2pCallback(sink));
      if (!status.isOk()) return callFailed("registerMeskP2pIfaceCallback", status);
      watching->push(IMeskSupplicantP2pIfaceCallback::descriptor);
    }
    return kExitOk;
  }

  // Every kind is unregistered even when one fails; the first failure is reported.
  int unregisterAll(const std::shared_ptr<IMeskSupplicantStaIface>& sta,
                    const std::shared_ptr<IMeskSupplicantP2pIface>& p2p) {
    int exit = kExitOk;
    // Keeps and reports the first failure alone, so a later one neither prints a second message
    // nor changes the status.
    auto check = [&](const char* method, const ndk::ScopedAStatus& status) {
      if (!status.isOk() && exit == kExitOk) exit = callFailed(method, status);
    };
    if ((mRequest.watchKinds & kWatchMesk) != 0) {
      // Passing null takes the callback back. It is done for every kind asked for, even one that a
      // failed registerAll() did not get to.
      check("registerMeskCallback(null)", sta->registerMeskCallback(nullptr));
    }
    if ((mRequest.watchKinds & kWatchCommon) != 0) {
      check("registerCommonCallback(null)", sta->registerCommonCallback(nullptr));
    }
    if ((mRequest.watchKinds & kWatchP2p) != 0) {
      check("registerMeskP2pIfaceCallback(null)", p2p->registerMeskP2pIfaceCallback(nullptr));
    }
    return exit;
  }

  // The caller's objects are referred to, not copied, so they must outlive the Cli; runCliCommand
  // ensures this by using it within a single call.
  const CliRequest& mRequest;
  ToolOutput& mOutput;
  WatchEnd& mEnd;
};

}  // namespace

int runCliCommand(const CliRequest& request, ToolOutput& output, WatchEnd& end) {
  return Cli(request, output, end).run();
}

}  // namespace mesk_tools
