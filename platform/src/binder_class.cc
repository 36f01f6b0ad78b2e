// Binder classes: definition, hooks and the names of their codes.
#include <cstring>

#include "binder.h"
#include "class_record.h"
#include "fault_injection.h"
#include "utf.h"

using binder::internal::checkFault;
using binder::internal::FaultPoint;

extern "C" {

// Gives null when the descriptor or one of the three hooks is missing, or when the descriptor
// cannot be measured in UTF-16; the dump, shell command and function name fields start empty and
// are filled by the setters below.
AIBinder_Class* AIBinder_Class_define(const char* interfaceDescriptor,
                                      AIBinder_Class_onCreate onCreate,
                                      AIBinder_Class_onDestroy onDestroy,
                                      AIBinder_Class_onTransact onTransact) {
  if (checkFault(FaultPoint::kClassDefine) != STATUS_OK) return nullptr;
  if (interfaceDescriptor == nullptr || onCreate == nullptr || onDestroy == nullptr ||
      onTransact == nullptr) {
    return nullptr;
  }
  // Classes live for the rest of the process, as binders of them may.
  size_t units = 0;
  // Measured before the allocation, so a refusal leaves no class behind; `units` then goes into
  // building the token.
  if (!binder::internal::utf16LengthOfUtf8(interfaceDescriptor, std::strlen(interfaceDescriptor),
                                           &units)) {
    return nullptr;
  }
  auto* clazz = new AIBinder_Class();
  clazz->descriptor = interfaceDescriptor;
  clazz->token =
      binder::internal::makeInterfaceToken(interfaceDescriptor, clazz->descriptor.size(), units);
  clazz->onCreate = onCreate;
  clazz->onDestroy = onDestroy;
  clazz->onTransact = onTransact;
  // Comes after the descriptor, token and required hooks are set, so a half-filled class is never
  // recorded.
  binder::internal::recordDefinedClass(clazz);
  return clazz;
}

void AIBinder_Class_setOnDump(AIBinder_Class* clazz, AIBinder_onDump onDump) {
  if (clazz != nullptr) clazz->onDump = onDump;
}

void AIBinder_Class_setHandleShellCommand(AIBinder_Class* clazz,
                                          AIBinder_handleShellCommand handleShellCommand) {
  if (clazz != nullptr) clazz->handleShellCommand = handleShellCommand;
}

void AIBinder_Class_setTransactionCodeToFunctionNameMap(AIBinder_Class* clazz,
                                                        const char** transactionCodeToFunction,
                                                        size_t length) {
  // A null map with length 0 passes and clears the names; with any other length, a lookup would
  // index a null pointer.
  if (clazz == nullptr || (transactionCodeToFunction == nullptr && length != 0)) return;
  // Only the pointer is stored, so the array must stay valid for as long as names are looked up.
  clazz->functionNames = transactionCodeToFunction;
  clazz->functionNameCount = length;
}

const char* AIBinder_Class_getFunctionName(AIBinder_Class* clazz, transaction_code_t code) {
  if (clazz == nullptr || code < FIRST_CALL_TRANSACTION) return nullptr;
  // Entry 0 names FIRST_CALL_TRANSACTION itself: with three names, FIRST_CALL_TRANSACTION + 2
  // finds the last and + 3 gives null.
  size_t index = code - FIRST_CALL_TRANSACTION;
  if (index >= clazz->functionNameCount) return nullptr;
  return clazz->functionNames[index];
}

// The text belongs to the class, so the caller must not free it.
const char* AIBinder_Class_getDescriptor(const AIBinder_Class* clazz) {
  return clazz != nullptr ? clazz->descriptor.c_str() : nullptr;
}

}  // extern "C"
