#!/usr/bin/env bash
# The main job on a fresh Debian 12 machine: installs what the build needs, builds the demo and
# the tools with the default preset, and runs the demo. Arguments go to mesk-demo (--kernel:
# separate OS processes over /dev/binder instead of the in-memory driver).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
((jobs > 8)) && jobs=8

# The demo needs no VM: leave out what only the kernel suite's VM runs on.
MESK_SKIP_VM=1 scripts/install-deps.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target mesk-demo mesk-supplicant-service \
  mesk-supplicant-cli binder-servicemanager

exec build/default/tools/demo/mesk-demo "$@"
