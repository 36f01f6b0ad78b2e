/*
 * Asks binders for their descriptors and prepares requests for interfaces known only by name.
 * Descriptor queries with a time limit run on detached threads that share one PendingAnswers with
 * the caller, since a transaction under way cannot be called off. Requests need a class on the
 * binder first, because the NDK takes the interface token from it; such classes are defined on
 * demand and kept in a map guarded by a mutex.
 */
#include "binder_calls.h"

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace mesk_tools {

namespace {

// Classes of our own never serve: they only give requests their interface token.
void* keepArgs(void* args) { return args; }
void forget(void* /*userData*/) {}
binder_status_t refuse(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_UNKNOWN_TRANSACTION;
}

// One class per descriptor for the life of the process: binders keep pointers to them.
const AIBinder_Class* classFor(const std::string& descriptor) {
  static std::mutex mutex;
  // Allocated once and not freed, so the map is still usable by threads that run while static
  // objects are being destroyed.
  static std::map<std::string, const AIBinder_Class*>* classes =
      new std::map<std::string, const AIBinder_Class*>();
  // Held across the define as well, so two threads asking for the same descriptor end up with one
  // class.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = classes->find(descriptor);
  if (it != classes->end()) return it->second;
  const AIBinder_Class* clazz = AIBinder_Class_define(descriptor.c_str(), keepArgs, forget, refuse);
  if (clazz != nullptr) classes->emplace(descriptor, clazz);
  return clazz;
}

// Compares descriptor text, not class pointers, so a class defined elsewhere for the same
// interface also counts.
bool hasClassOf(AIBinder* binder, const std::string& descriptor) {
  const AIBinder_Class* clazz = AIBinder_getClass(binder);
  return clazz != nullptr && descriptor == AIBinder_Class_getDescriptor(clazz);
}

// The answers of transactions that may never come back: shared with their threads.
struct PendingAnswers {
  explicit PendingAnswers(size_t count) : answers(count), finished(count, false) {}
  std::mutex mutex;
  std::condition_variable done;
  std::vector<DescriptorAnswer> answers;
  std::vector<bool> finished;
  size_t left = 0;
};

}  // namespace

binder_status_t fetchDescriptor(AIBinder* binder, std::string* descriptor) {
  if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
  ndk::ScopedAParcel request(AParcel_create());
  if (request.get() == nullptr) return STATUS_NO_MEMORY;
  // AIBinder_transact takes ownership of the request through its pointer, so the scoped owner has
  // to let go first to avoid a double delete.
  AParcel* in = request.release();
  ndk::ScopedAParcel reply;
  binder_status_t status = AIBinder_transact(binder, kInterfaceCode, &in, reply.getR(), 0);
  if (status != STATUS_OK) return status;
  return AParcel_readString(reply.get(), descriptor, ndk::AParcel_stdStringAllocator);
}

binder_status_t fetchDescriptorWithin(const ndk::SpAIBinder& binder,
                                      std::chrono::milliseconds patience, std::string* descriptor) {
  DescriptorAnswer answer = fetchDescriptorsWithin({binder}, patience).front();
  if (answer.status == STATUS_OK) *descriptor = answer.descriptor;
  return answer.status;
}

std::vector<DescriptorAnswer> fetchDescriptorsWithin(const std::vector<ndk::SpAIBinder>& binders,
                                                     std::chrono::milliseconds patience) {
  auto pending = std::make_shared<PendingAnswers>(binders.size());
  // One deadline serves the whole batch: five silent binders with a patience of 2 s cost 2 s, not
  // 10.
  auto deadline = std::chrono::steady_clock::now() + patience;
  {
    std::lock_guard<std::mutex> lock(pending->mutex);
    pending->left = binders.size();
  }
  for (size_t i = 0; i < binders.size(); ++i) {
    // The thread can outlive this call, so it copies the shared pointer and the strong binder
    // reference and captures nothing by reference.
    std::thread([pending, binder = binders[i], i] {
      DescriptorAnswer answer;
      answer.status = binder.get() != nullptr ? fetchDescriptor(binder.get(), &answer.descriptor)
                                              : STATUS_UNEXPECTED_NULL;
      // Locked after the transaction has ended; holding the mutex during it would let one silent
      // binder block the other answers and the caller.
      std::lock_guard<std::mutex> lock(pending->mutex);
      pending->answers[i] = std::move(answer);
      pending->finished[i] = true;
      if (--pending->left == 0) pending->done.notify_all();
    }).detach();
  }
  std::unique_lock<std::mutex> lock(pending->mutex);
  pending->done.wait_until(lock, deadline, [&] { return pending->left == 0; });
  // Copied rather than moved, because late threads still write into the shared vector by index.
  std::vector<DescriptorAnswer> answers = pending->answers;
  for (size_t i = 0; i < answers.size(); ++i) {
    // An untouched answer holds the default STATUS_OK, so the finished flag is what tells it from
    // a real one.
    if (!pending->finished[i]) answers[i].status = STATUS_TIMED_OUT;
  }
  return answers;
}

binder_status_t prepareRequest(AIBinder* binder, const std::string& descriptor, AParcel** request) {
  if (binder == nullptr || request == nullptr) return STATUS_UNEXPECTED_NULL;
  if (!hasClassOf(binder, descriptor)) {
    const AIBinder_Class* clazz = classFor(descriptor);
    if (clazz == nullptr) return STATUS_NO_MEMORY;
    // Losing a race to another class of the same descriptor is as good.
    if (!AIBinder_associateClass(binder, clazz) && !hasClassOf(binder, descriptor)) {
      return STATUS_BAD_TYPE;
    }
  }
  return AIBinder_prepareTransaction(binder, request);
}

}  // namespace mesk_tools
