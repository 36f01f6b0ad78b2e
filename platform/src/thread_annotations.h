// Clang's thread-safety attributes, so that the compiler checks which mutex
// guards what (-Wthread-safety); empty for compilers that lack them.
#pragma once

#if defined(__clang__)
#define BINDER_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define BINDER_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (a mutex).
#define BINDER_CAPABILITY(name) BINDER_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for their lifetime.
#define BINDER_SCOPED_CAPABILITY BINDER_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only with the lock held.
#define BINDER_GUARDED_BY(lock) BINDER_THREAD_ANNOTATION(guarded_by(lock))
// A pointer member whose target is used only with the lock held.
#define BINDER_PT_GUARDED_BY(lock) BINDER_THREAD_ANNOTATION(pt_guarded_by(lock))
// A function called with the lock held, or without it.
#define BINDER_REQUIRES(...) BINDER_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define BINDER_EXCLUDES(...) BINDER_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes or gives up the lock.
#define BINDER_ACQUIRE(...) BINDER_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define BINDER_RELEASE(...) BINDER_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function after which the analysis takes the lock as held (a caller holds it through an
// alias the analysis cannot follow).
#define BINDER_ASSERT_CAPABILITY(x) BINDER_THREAD_ANNOTATION(assert_capability(x))
// A function whose locking the analysis cannot follow; say why beside it.
#define BINDER_NO_THREAD_SAFETY_ANALYSIS BINDER_THREAD_ANNOTATION(no_thread_safety_analysis)
