#!/usr/bin/env bash
# Runs the hostile peer and the fault soak (tests/hostile/) on the kernel binder driver inside a
# VM, against binder-servicemanager and mesk-supplicant-service from BUILD_DIR. Builds nothing.
# Exits with the guest's exit code.
#
# Usage: run-hostile-suite.sh BUILD_DIR [--soak-seconds N] [run-in-vm.sh options...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ $# -lt 1 || $1 == -h || $1 == --help ]]; then
  echo "usage: run-hostile-suite.sh BUILD_DIR [--soak-seconds N] [run-in-vm.sh options...]" >&2
  exit 2
fi
build=$(realpath "$1")
shift
soak_seconds=30
if [[ ${1:-} == --soak-seconds ]]; then
  soak_seconds=$2
  shift 2
fi

programs=("$build/tools/servicemanager/binder-servicemanager"
          "$build/tools/supplicant/mesk-supplicant-service"
          "$build/tools/supplicant/mesk-supplicant-cli"
          "$build/tests/hostile/mesk-hostile-peer" "$build/tests/hostile/mesk-soak")
files=()
for program in "${programs[@]}"; do
  [[ -x $program ]] || { echo "run-hostile-suite: $program is not built" >&2; exit 2; }
  files+=(--file "$program")
done

# As in run-kernel-suite.sh: RUNPATH finds our libraries, LD_LIBRARY_PATH only a build without.
if ! readelf -d "${programs[0]}" | grep -q 'R.*PATH'; then
  export LD_LIBRARY_PATH=$build:$build/platform${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
fi

exec "$here/run-in-vm.sh" --timeout 900 "$@" "${files[@]}" \
  --file "$here/hostile-guest.sh:/opt/hostile/hostile-guest.sh" \
  -- sh /opt/hostile/hostile-guest.sh "$build" "$soak_seconds"
