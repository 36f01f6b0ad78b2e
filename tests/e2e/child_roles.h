// What the suite's child OS processes run on the kernel driver: the test service, or the dying
// second client. The zygote forks them; each opens its own binder connection on first use.
#pragma once

#include <string>
#include <vector>

namespace mesk_e2e {

// Roles "service" and "dying-client", each with the four service names of ServiceNames as its
// arguments. The exit code of the child: the service never returns while it serves.
int runChildRole(const std::string& role, const std::vector<std::string>& args);

}  // namespace mesk_e2e
