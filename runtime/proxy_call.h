// The proxy's half of the transaction protocol: one call from the request to the caller's result,
// handing the call to the interface's default implementation when the remote does not know the
// code, and the two meta-transactions with their caches.
//
// Runs on the caller's thread; a call uses only its own parcels and status, so one proxy may be
// called from several threads at once.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>

#include "runtime/package_identity.h"
#include "runtime/parcel_values.h"

namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal {

template <typename Interface, typename... Params>
using Method = ndk::ScopedAStatus (Interface::*)(Params...);

// One transaction: `write(request)` puts the arguments in, `read(reply)` takes the result out of
// a reply whose status is ok, and `fallback(default)` answers instead when the transport reports
// an unknown code and the interface has a default. The first failing step ends the call with its
// status; nothing is sent when the request cannot be made.
template <typename Interface, typename Write, typename Read, typename Fallback>
ndk::ScopedAStatus transactFromProxy(const ndk::SpAIBinder& binder, transaction_code_t code,
                                     binder_flags_t flags, Write&& write, Read&& read,
                                     Fallback&& fallback) {
  ndk::ScopedAParcel request;
  ndk::ScopedAParcel reply;
  binder_status_t status = AIBinder_prepareTransaction(binder.get(), request.getR());
  if (status != STATUS_OK) return ndk::ScopedAStatus::fromStatus(status);
  status = write(request.get());
  if (status != STATUS_OK) return ndk::ScopedAStatus::fromStatus(status);
  status = AIBinder_transact(binder.get(), code, request.getR(), reply.getR(), flags);
  // The default is read without a lock: callers set it before their proxies are in use.
  if (status == STATUS_UNKNOWN_TRANSACTION && Interface::default_impl != nullptr) {
    return fallback(*Interface::default_impl);
  }
  if (status != STATUS_OK || (flags & FLAG_ONEWAY) != 0) {
    return ndk::ScopedAStatus::fromStatus(status);
  }
  ndk::ScopedAStatus remote;
  status = AParcel_readStatusHeader(reply.get(), remote.getR());
  if (status != STATUS_OK) return ndk::ScopedAStatus::fromStatus(status);
  if (!remote.isOk()) return remote;
  return ndk::ScopedAStatus::fromStatus(read(reply.get()));
}

template <typename... Args>
binder_status_t writeTuple(AParcel* parcel, const std::tuple<Args...>& args) {
  return std::apply([parcel](const auto&... arg) { return writeValues(parcel, arg...); }, args);
}

inline binder_status_t noResult(const AParcel* /*reply*/) { return STATUS_OK; }

// A call without a result, one-way or two-way by `flags`: a one-way call reports only whether
// the transport took it, a two-way one the status header of the reply.
template <typename Interface, typename... Params, typename... Args>
ndk::ScopedAStatus sendWithoutResult(const ndk::SpAIBinder& binder, transaction_code_t code,
                                     binder_flags_t flags, Method<Interface, Params...> method,
                                     const std::tuple<Args...>& args) {
  return transactFromProxy<Interface>(
      binder, code, flags, [&](AParcel* request) { return writeTuple(request, args); }, noResult,
      [&](Interface& fallback) {
        return std::apply([&](const auto&... arg) { return (fallback.*method)(arg...); }, args);
      });
}

template <typename Interface, typename... Params, typename... Args>
ndk::ScopedAStatus sendOneWay(const ndk::SpAIBinder& binder, transaction_code_t code,
                              Method<Interface, Params...> method,
                              const std::tuple<Args...>& args) {
  return sendWithoutResult(binder, code, kOneWayFlags, method, args);
}

template <typename Interface, typename... Params, typename... Args>
ndk::ScopedAStatus sendTwoWay(const ndk::SpAIBinder& binder, transaction_code_t code,
                              Method<Interface, Params...> method,
                              const std::tuple<Args...>& args) {
  return sendWithoutResult(binder, code, kTwoWayFlags, method, args);
}

// A two-way call whose result is read straight into the caller's *result; a reply whose status
// is not ok leaves it untouched.
template <typename Interface, typename... Params, typename... Args, typename Result>
ndk::ScopedAStatus sendTwoWay(const ndk::SpAIBinder& binder, transaction_code_t code,
                              Method<Interface, Params...> method, const std::tuple<Args...>& args,
                              Result* result) {
  return transactFromProxy<Interface>(
      binder, code, kTwoWayFlags, [&](AParcel* request) { return writeTuple(request, args); },
      [result](const AParcel* reply) { return readValue(reply, result); },
      [&](Interface& fallback) {
        return std::apply([&](const auto&... arg) { return (fallback.*method)(arg..., result); },
                          args);
      });
}

inline binder_status_t noArguments(AParcel* /*request*/) { return STATUS_OK; }

// -1 in the cache means no version is known yet, so a remote that reports -1 is asked again.
// An answer of the default implementation is passed on but not kept.
template <typename Interface>
ndk::ScopedAStatus proxyInterfaceVersion(const ndk::SpAIBinder& binder, std::atomic<int32_t>* cache,
                                         int32_t* result) {
  const int32_t cached = cache->load(std::memory_order_relaxed);
  if (cached != -1) {
    *result = cached;
    return ndk::ScopedAStatus::ok();
  }
  return transactFromProxy<Interface>(
      binder, kGetInterfaceVersion, kTwoWayFlags, noArguments,
      [&](const AParcel* reply) {
        binder_status_t status = readValue(reply, result);
        if (status == STATUS_OK) cache->store(*result, std::memory_order_relaxed);
        return status;
      },
      [&](Interface& fallback) { return fallback.getInterfaceVersion(result); });
}

// "-1" in the cache means no hash is known yet. The mutex is held across the transaction, so
// concurrent first calls on one proxy send it once.
template <typename Interface>
ndk::ScopedAStatus proxyInterfaceHash(const ndk::SpAIBinder& binder, std::string* cache,
                                      std::mutex* cacheMutex, std::string* result) {
  std::lock_guard<std::mutex> lock(*cacheMutex);
  if (*cache != "-1") {
    if (result != cache) *result = *cache;
    return ndk::ScopedAStatus::ok();
  }
  return transactFromProxy<Interface>(
      binder, kGetInterfaceHash, kTwoWayFlags, noArguments,
      [&](const AParcel* reply) {
        binder_status_t status = readValue(reply, result);
        if (status == STATUS_OK && result != cache) *cache = *result;
        return status;
      },
      [&](Interface& fallback) { return fallback.getInterfaceHash(result); });
}

}  // namespace aidl::vendor::mesk::hardware::wifi::supplicant::internal
