// Binder objects: classes, local and remote binders, transactions, strong and
// weak references, death recipients and the calling identity.
#pragma once

#include <android/binder_parcel.h>
#include <android/binder_status.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t transaction_code_t;
typedef uint32_t binder_flags_t;

enum {
  FIRST_CALL_TRANSACTION = 0x00000001,
  LAST_CALL_TRANSACTION = 0x00ffffff,
};

enum {
  // The caller does not wait: no reply comes back.
  FLAG_ONEWAY = 0x01,
  // The receiver's copies of the request and reply are zeroed once freed.
  FLAG_CLEAR_BUF = 0x20,
  // Marks a transaction between vendor components.
  FLAG_PRIVATE_VENDOR = 0x10000000,
};

struct AIBinder;
typedef struct AIBinder AIBinder;
struct AIBinder_Class;
typedef struct AIBinder_Class AIBinder_Class;
struct AIBinder_Weak;
typedef struct AIBinder_Weak AIBinder_Weak;
struct AIBinder_DeathRecipient;
typedef struct AIBinder_DeathRecipient AIBinder_DeathRecipient;

typedef void* (*AIBinder_Class_onCreate)(void* args);
typedef void (*AIBinder_Class_onDestroy)(void* userData);
typedef binder_status_t (*AIBinder_Class_onTransact)(AIBinder* binder, transaction_code_t code,
                                                     const AParcel* in, AParcel* out);
typedef binder_status_t (*AIBinder_onDump)(AIBinder* binder, int fd, const char** args,
                                           uint32_t numArgs);
typedef binder_status_t (*AIBinder_handleShellCommand)(AIBinder* binder, int in, int out, int err,
                                                       const char** argv, uint32_t argc);

// Defines a class once per process; the descriptor must outlive it. Returns
// null when the platform refuses it (a null descriptor or callback).
BINDER_API AIBinder_Class* AIBinder_Class_define(const char* interfaceDescriptor,
                                                 AIBinder_Class_onCreate onCreate,
                                                 AIBinder_Class_onDestroy onDestroy,
                                                 AIBinder_Class_onTransact onTransact);
BINDER_API void AIBinder_Class_setOnDump(AIBinder_Class* clazz, AIBinder_onDump onDump);
BINDER_API void AIBinder_Class_setHandleShellCommand(
    AIBinder_Class* clazz, AIBinder_handleShellCommand handleShellCommand);
// Names of codes FIRST_CALL_TRANSACTION .. FIRST_CALL_TRANSACTION + length - 1;
// the array must outlive the class.
BINDER_API void AIBinder_Class_setTransactionCodeToFunctionNameMap(
    AIBinder_Class* clazz, const char** transactionCodeToFunction, size_t length);
// The name of a code from the map, or null when the map has none.
BINDER_API const char* AIBinder_Class_getFunctionName(AIBinder_Class* clazz,
                                                      transaction_code_t code);
BINDER_API const char* AIBinder_Class_getDescriptor(const AIBinder_Class* clazz);

// A new local binder of the class, holding one strong reference for the
// caller; onCreate(args) runs inside and its result becomes the user data.
BINDER_API AIBinder* AIBinder_new(const AIBinder_Class* clazz, void* args);

BINDER_API bool AIBinder_isRemote(const AIBinder* binder);
BINDER_API bool AIBinder_isAlive(const AIBinder* binder);
BINDER_API binder_status_t AIBinder_ping(AIBinder* binder);
BINDER_API binder_status_t AIBinder_dump(AIBinder* binder, int fd, const char** args,
                                         uint32_t numArgs);

// Strong references. incStrong takes null; decStrong of the last reference of
// a local binder runs onDestroy.
BINDER_API void AIBinder_incStrong(AIBinder* binder);
BINDER_API void AIBinder_decStrong(AIBinder* binder);
// The strong count, for debugging only; -1 for null.
BINDER_API int32_t AIBinder_debugGetRefCount(AIBinder* binder);

// True when the binder may be used through the class. A local binder is only
// ever of its own class; a remote one is asked for its descriptor once.
BINDER_API bool AIBinder_associateClass(AIBinder* binder, const AIBinder_Class* clazz);
BINDER_API const AIBinder_Class* AIBinder_getClass(AIBinder* binder);
BINDER_API void* AIBinder_getUserData(AIBinder* binder);

// Gives a request parcel for a transaction on the binder, starting with the
// interface token of the binder's class.
BINDER_API binder_status_t AIBinder_prepareTransaction(AIBinder* binder, AParcel** in);
// Consumes *in (left null); for a two-way call *out is a new, caller-owned
// reply. Flags other than FLAG_ONEWAY, FLAG_CLEAR_BUF and FLAG_PRIVATE_VENDOR
// are refused with STATUS_BAD_VALUE.
BINDER_API binder_status_t AIBinder_transact(AIBinder* binder, transaction_code_t code,
                                             AParcel** in, AParcel** out, binder_flags_t flags);

// Weak references: promote gives a new strong reference, or null once the
// binder is gone. delete takes null.
BINDER_API AIBinder_Weak* AIBinder_Weak_new(AIBinder* binder);
BINDER_API void AIBinder_Weak_delete(AIBinder_Weak* weakBinder);
BINDER_API AIBinder* AIBinder_Weak_promote(AIBinder_Weak* weakBinder);
BINDER_API AIBinder_Weak* AIBinder_Weak_clone(const AIBinder_Weak* weak);
BINDER_API bool AIBinder_lt(const AIBinder* lhs, const AIBinder* rhs);
BINDER_API bool AIBinder_Weak_lt(const AIBinder_Weak* lhs, const AIBinder_Weak* rhs);

// Death notification of a remote binder's process. onBinderDied runs once per
// link, on a binder thread; onUnlinked (if set) after a link ends for good.
typedef void (*AIBinder_DeathRecipient_onBinderDied)(void* cookie);
typedef void (*AIBinder_DeathRecipient_onBinderUnlinked)(void* cookie);
BINDER_API AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(
    AIBinder_DeathRecipient_onBinderDied onBinderDied);
BINDER_API void AIBinder_DeathRecipient_setOnUnlinked(
    AIBinder_DeathRecipient* recipient, AIBinder_DeathRecipient_onBinderUnlinked onUnlinked);
BINDER_API void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient);
// STATUS_INVALID_OPERATION for a local binder, STATUS_DEAD_OBJECT when the
// remote is already dead.
BINDER_API binder_status_t AIBinder_linkToDeath(AIBinder* binder,
                                                AIBinder_DeathRecipient* recipient, void* cookie);
BINDER_API binder_status_t AIBinder_unlinkToDeath(AIBinder* binder,
                                                  AIBinder_DeathRecipient* recipient, void* cookie);

// The identity of the process that sent the transaction being handled on this
// thread; this process's own outside a transaction.
BINDER_API uid_t AIBinder_getCallingUid(void);
BINDER_API pid_t AIBinder_getCallingPid(void);
BINDER_API bool AIBinder_isHandlingTransaction(void);

#ifdef __cplusplus
}  // extern "C"
#endif
