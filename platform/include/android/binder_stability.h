// Stability marking of local binders: which partitions may rely on a binder.
#pragma once

#include <android/binder_ibinder.h>

#ifdef __cplusplus
extern "C" {
#endif

// Marks a local binder as part of a stable vendor interface (level 0x3f).
BINDER_API void AIBinder_markVintfStability(AIBinder* binder);
// Marks it as usable within the vendor partition (0x03) or the system (0x0c).
BINDER_API void AIBinder_markVendorStability(AIBinder* binder);
BINDER_API void AIBinder_markSystemStability(AIBinder* binder);
// Back to the level of the unit that made it (local, 0x00).
BINDER_API void AIBinder_markCompilationUnitStability(AIBinder* binder);

#ifdef __cplusplus
}  // extern "C"
#endif
