// The binder device the tools talk through and the service manager on it, with one message that
// names why either cannot be reached. Used from the tools' main threads.
#pragma once

#include <android/binder_auto_utils.h>

#include <string>
#include <vector>

namespace mesk_tools {

inline constexpr char kServiceManagerDescriptor[] = "android.os.IServiceManager";

// The device of this process's binder calls: the last useBinderDevice, else $BINDER_DEVICE, else
// /dev/binder. useBinderDevice must come before the first binder call.
std::string binderDevicePath();
void useBinderDevice(const std::string& path);

// Leaves the platform's own diagnostic lines off unless BINDER_LOG asks for them: a tool says
// once, itself, what went wrong. Call before the first binder call.
void quietPlatformDiagnostics();

// Why the device cannot be opened ("cannot open the binder driver at /dev/binder: No such file
// or directory"), or empty when it can.
std::string deviceOpenProblem();

enum class Reach {
  kOk,
  kUnreachable,  // no driver, no service manager, or the context manager is something else
  kNotFound,     // the service manager runs; the name is not registered
};

// The service manager of the calling thread's binder process: kOk, or kUnreachable with the
// reason in `problem`.
Reach reachServiceManager(ndk::SpAIBinder* manager, std::string* problem);

// The service registered as `name`, looked up without waiting; `problem` says why not.
Reach findService(const std::string& name, ndk::SpAIBinder* service, std::string* problem);

// Every registered name, asked of the service manager (its listServices, all priorities).
Reach listServiceNames(std::vector<std::string>* names, std::string* problem);

}  // namespace mesk_tools
