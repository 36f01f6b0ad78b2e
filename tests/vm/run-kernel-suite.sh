#!/usr/bin/env bash
# Runs the end-to-end suite on the kernel binder driver inside a VM: the built e2e_tests and
# binder-servicemanager (with their shared libraries) go into the guest, where the suite runs as
# separate OS processes over /dev/binder. Builds nothing. Exits with the suite's exit code and
# prints the VM's boot time and the suite's run time.
#
# Usage: run-kernel-suite.sh BUILD_DIR [run-in-vm.sh options...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ $# -lt 1 || $1 == -h || $1 == --help ]]; then
  echo "usage: run-kernel-suite.sh BUILD_DIR [run-in-vm.sh options...]" >&2
  exit 2
fi
build=$(realpath "$1")
shift

suite=$build/tests/e2e/e2e_tests
manager=$build/tools/servicemanager/binder-servicemanager
for program in "$suite" "$manager"; do
  [[ -x $program ]] || { echo "run-kernel-suite: $program is not built" >&2; exit 2; }
done

# The programs find our libraries through their build-tree RUNPATH, which the runner copies to
# the same paths. Only a build without one gets LD_LIBRARY_PATH: it would come before the
# RUNPATH, and give the suite (linked with the testing build of libbinder_ndk.so) the shipped
# library, which lacks the test hooks.
if ! readelf -d "$suite" | grep -q 'R.*PATH'; then
  export LD_LIBRARY_PATH=$build/platform/testing:$build:$build/platform${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
fi

log=$(mktemp "${TMPDIR:-/tmp}/run-kernel-suite.XXXXXX")
trap 'rm -f "$log"' EXIT

rc=0
"$here/run-in-vm.sh" --timeout 1800 "$@" \
  --file "$suite" --file "$manager" \
  --env E2E_DRIVER=kernel --env "E2E_SERVICEMANAGER=$manager" \
  -- "$suite" --gtest_brief=1 2> >(tee "$log" >&2) || rc=$?
wait

timing=$(grep -o 'boot [0-9.]* s, command [0-9.]* s' "$log" | tail -n 1 || true)
if [[ -n $timing ]]; then
  read -r _ boot _ _ suite_time _ <<<"${timing//,/}"
  echo "run-kernel-suite: VM boot ${boot} s, kernel-driver suite ${suite_time} s, exit code $rc"
else
  echo "run-kernel-suite: the VM gave no timing (exit code $rc)"
fi
exit "$rc"
