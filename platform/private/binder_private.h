// What the project's own programs and tests include to reach the platform
// beyond the NDK API: the embedded device and the service registry's host
// entry points. Not installed; the headers it includes are.
#pragma once

#include <binder_host/memory_device.h>
#include <binder_host/service_manager.h>
