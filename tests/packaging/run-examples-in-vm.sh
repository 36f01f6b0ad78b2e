#!/usr/bin/env bash
# The examples as a user runs them on a kernel with the binder driver: installs BUILD_DIR into a
# fresh prefix, builds the station service and client from it (out-of-tree, with the installed
# package only), and inside a VM starts binder-servicemanager (with a manifest), the service and
# the client as three OS processes over /dev/binder, then a service the manifest does not declare,
# which must be refused. Exits 0 when all of that went as it should.
#
# Usage: run-examples-in-vm.sh BUILD_DIR [run-in-vm.sh options...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

if [[ $# -lt 1 || $1 == -h || $1 == --help ]]; then
  echo "usage: run-examples-in-vm.sh BUILD_DIR [run-in-vm.sh options...]" >&2
  exit 2
fi
build=$(realpath "$1")
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/mesk-examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
for example in station_service station_client; do
  cmake -S "$source_dir/examples/$example" -B "$work/$example" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
  cmake --build "$work/$example" >/dev/null
done

# The guest's part: the daemon with a manifest that declares the station service's default
# instance, the service, the client; then a service under an undeclared name, which the daemon
# refuses as a device would (the library's stubs are vendor-interface stable).
descriptor=vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIface
printf '# what this device declares\n%s/default\n' "$descriptor" >"$work/manifest.txt"
cat >"$work/guest.sh" <<GUEST
#!/bin/sh
"$prefix/bin/binder-servicemanager" --manifest "$work/manifest.txt" 2>"$work/manager.log" &
manager=\$!
tries=0
until grep -q "serving on" "$work/manager.log"; do
  tries=\$((tries + 1))
  if [ \$tries -gt 600 ]; then cat "$work/manager.log"; exit 1; fi
  sleep 0.05
done
"$work/station_service/mesk-example-service" >"$work/service.log" 2>&1 &
service=\$!
rc=0
timeout 120 "$work/station_client/mesk-example-client" || rc=\$?
if timeout 60 "$work/station_service/mesk-example-service" --instance undeclared \
    >"$work/undeclared.log" 2>&1; then
  echo "an undeclared vendor-interface service was published"; rc=1
fi
if ! grep -q '"$descriptor/undeclared" is not declared in $work/manifest.txt' "$work/manager.log"; then
  echo "binder-servicemanager did not say why it refused the undeclared service"; rc=1
fi
kill \$service \$manager 2>/dev/null
echo "--- binder-servicemanager:"; cat "$work/manager.log"
echo "--- mesk-example-service:"; cat "$work/service.log" "$work/undeclared.log"
exit \$rc
GUEST

env -u LD_LIBRARY_PATH "$source_dir/tests/vm/run-in-vm.sh" --timeout 600 "$@" \
  --file "$prefix" --file "$work/station_service/mesk-example-service" \
  --file "$work/station_client/mesk-example-client" --file "$work/guest.sh" \
  --file "$work/manifest.txt" \
  -- sh "$work/guest.sh"
