#!/usr/bin/env bash
# End-to-end check of the VM path: builds binder_smoke and runs it in the VM, once linked
# statically and once dynamically (which exercises the copying of shared libraries).
#
# Usage: smoke.sh [run-in-vm.sh options...]   e.g. smoke.sh --cache /tmp/mesk-vm
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(mktemp -d "${TMPDIR:-/tmp}/binder-smoke.XXXXXX")
trap 'rm -rf "$build"' EXIT

cc=${CC:-gcc}
cflags=(-O2 -Wall -Wextra -Werror -std=c11 -D_GNU_SOURCE)
"$cc" "${cflags[@]}" -static -o "$build/binder_smoke_static" "$here/binder_smoke.c"
"$cc" "${cflags[@]}" -o "$build/binder_smoke_dynamic" "$here/binder_smoke.c"

"$here/run-in-vm.sh" "$@" \
  --file "$build/binder_smoke_static:/opt/smoke/binder_smoke_static" \
  --file "$build/binder_smoke_dynamic:/opt/smoke/binder_smoke_dynamic" \
  -- sh -c '/opt/smoke/binder_smoke_static && /opt/smoke/binder_smoke_dynamic'
