// The thread_local variables every call reaches: placed in the static TLS block, so that a
// thread finds them at a fixed offset from its thread pointer instead of through a call to
// __tls_get_addr each time. The library is linked in at start-up by whatever uses it; a process
// that loads it later (dlopen) takes these few dozen bytes from the surplus that the dynamic
// loader keeps for such libraries.
#pragma once

#define BINDER_HOT_TLS __attribute__((tls_model("initial-exec")))
