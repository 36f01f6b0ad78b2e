// The rule a service name follows, as a device's service manager applies it:
// 1 to 127 bytes of [A-Za-z0-9._/-]. Pure functions; any thread.
#pragma once

#include <string_view>

namespace binder::internal {

// Why `name` cannot name a service, or null when it can.
const char* serviceNameProblem(std::string_view name);

}  // namespace binder::internal
