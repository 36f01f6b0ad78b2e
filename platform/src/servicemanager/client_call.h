// One request from a client to the service registry, as the NDK's
// AServiceManager_* functions send them: the registry is handle 0 of the
// calling thread's binder process (or its local context object in the
// registry's own process), every request starts with a string, and every
// failure is logged once, naming the function and that string.
//
// Used by one thread, for one request.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>

namespace binder::internal {

class RegistryCall {
 public:
  // `function` and `argument` (the name, or null) must outlive the call.
  RegistryCall(const char* function, const char* argument)
      : mFunction(function), mArgument(argument) {}

  // Finds the calling thread's registry (STATUS_NO_INIT when there is none)
  // and starts the request with the argument.
  binder_status_t begin(ndk::ScopedAParcel* request);
  // The same to a registry found earlier.
  binder_status_t beginWith(const ndk::SpAIBinder& registry, ndk::ScopedAParcel* request);
  const ndk::SpAIBinder& registry() const { return mRegistry; }

  // Sends the request (consumed) and takes the reply.
  binder_status_t send(transaction_code_t code, ndk::ScopedAParcel* request,
                       ndk::ScopedAParcel* reply);
  // The same, logging nothing when the registry refuses: for a request an
  // older registry may not know, whose refusal the caller works around.
  binder_status_t sendQuietly(transaction_code_t code, ndk::ScopedAParcel* request,
                              ndk::ScopedAParcel* reply);
  // Reads the reply's status header; an exception is logged unless quiet.
  binder_status_t readStatus(const AParcel* reply, binder_exception_t* exception,
                             bool quiet = false);

  // Logs why the call failed and passes its status on.
  binder_status_t fail(binder_status_t status, const char* why);
  void complain(const char* why) const;

 private:
  bool usableAsRegistry();
  binder_status_t failUnreachable();

  const char* mFunction;
  const char* mArgument;
  ndk::SpAIBinder mRegistry;
};

}  // namespace binder::internal

namespace binder::internal {

// What a getService or checkService request came to.
struct LookUp {
  AIBinder* binder = nullptr;  // a new strong reference, or null
  // Null for good: no registry, a failed transport, or a refused request.
  bool failed = true;
};
LookUp lookUpService(const char* function, transaction_code_t code, const char* instance);

}  // namespace binder::internal
