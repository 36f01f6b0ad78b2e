// The two binder classes of the service manager protocol, each defined once
// per OS process on first use: the registry's ("android.os.IServiceManager",
// served by registry_binder.cc, also given to proxies of it) and the
// notification callback's ("android.os.IServiceCallback", served by
// notifications.cc, also given to proxies the registry sends to). Null when
// the platform refuses to define one. Any thread.
#pragma once

#include <android/binder_ibinder.h>

namespace binder::internal {

const AIBinder_Class* serviceManagerClass();
const AIBinder_Class* serviceCallbackClass();

}  // namespace binder::internal
