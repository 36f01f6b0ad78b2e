// The testing build's record of every binder class defined, so that tests can
// check what a library registered when it was loaded. The shipped library
// records nothing.
#pragma once

struct AIBinder_Class;

namespace binder::internal {

#if BINDER_NDK_TESTING
void recordDefinedClass(const AIBinder_Class* clazz);
#else
inline void recordDefinedClass(const AIBinder_Class* /*clazz*/) {}
#endif

}  // namespace binder::internal
