// The process's binder threads.
#pragma once

#include <android/binder_status.h>

#ifdef __cplusplus
extern "C" {
#endif

// Starts the pool's first looper thread; further loopers start when the driver
// asks for them, up to the maximum. Calling it again does nothing.
BINDER_API void ABinderProcess_startThreadPool(void);
// The number of threads the driver may ask for; false once the pool started.
BINDER_API bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads);
BINDER_API bool ABinderProcess_isThreadPoolStarted(void);
// Makes the calling thread a looper; returns only when the process shuts down.
BINDER_API void ABinderProcess_joinThreadPool(void);

#ifdef __cplusplus
}  // extern "C"
#endif
