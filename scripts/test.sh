#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: installs what it needs,
# checks the formatting, builds and runs every test in the normal, the ASan+UBSan and the TSan
# builds (the TSan one built with clang, whose lock analysis fails it on an unguarded access),
# builds the fuzzers with libFuzzer and runs each briefly, then the kernel-driver suite inside a
# VM.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
(( jobs > 8 )) && jobs=8

scripts/install-deps.sh

echo "=== format ==="
scripts/check-format.sh

for preset in default asan tsan; do
  echo "=== $preset build ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" --timeout 600
done

echo "=== fuzz build: every fuzzer with libFuzzer, ASan and UBSan, a short run each ==="
scripts/fuzz.sh -n 2000 -j "$jobs" -o build/fuzz/smoke

if [[ "${MESK_SKIP_VM:-0}" != 1 ]]; then
  build=$(realpath build/default)
  echo "=== kernel driver: cross-process suite (VM) ==="
  tests/vm/run-kernel-suite.sh build/default
  echo "=== kernel driver: driver protocol tests (VM) ==="
  tests/vm/run-in-vm.sh --file "$build/platform/platform_tests" -- \
    "$build/platform/platform_tests" --gtest_brief=1 --gtest_filter='Kernel*'
  echo "=== kernel driver: hostile peer and fault soak (VM) ==="
  tests/vm/run-hostile-suite.sh build/default
  for bench in "$build"/bench/kernel_*_bench; do
    [[ -x $bench ]] || continue
    echo "=== kernel driver: $(basename "$bench") once (VM) ==="
    tests/vm/run-in-vm.sh --file "$bench" -- "$bench" --smoke
  done
  echo "=== kernel driver: demo as separate processes (VM) ==="
  tests/vm/run-in-vm.sh --file "$build/tools/demo/mesk-demo" -- \
    "$build/tools/demo/mesk-demo" --kernel
  echo "=== kernel driver: the examples, built from an install prefix, as separate processes (VM) ==="
  tests/packaging/run-examples-in-vm.sh build/default
  echo "=== kernel driver: binder-tool, the client, the service and traces as separate processes (VM) ==="
  tests/tools/vm_check.py build/default
fi
