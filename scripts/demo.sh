#!/usr/bin/env bash
# The main job on a fresh Debian 12 machine: installs what the build needs, builds the demo and
# the tools with the default preset, and runs the demo. Arguments go to mesk-demo (--kernel:
# separate OS processes over /dev/binder instead of the in-memory driver; --trace-file FILE,
# --sequence FILE.svg). The build's own output goes to build/demo-build.log.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
((jobs > 8)) && jobs=8

# The demo needs no VM: leave out what only the kernel suite's VM runs on.
MESK_SKIP_VM=1 scripts/install-deps.sh

mkdir -p build
log=build/demo-build.log
echo "building the demo and the tools (output in $log) ..."
if ! { cmake --preset default && cmake --build --preset default -j "$jobs" --target mesk-demo \
  mesk-supplicant-service mesk-supplicant-cli binder-servicemanager binder-tool \
  binder-trace-merge; } >"$log" 2>&1; then
  echo "the build failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi

exec build/default/tools/demo/mesk-demo "$@"
