#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, when it is missing.
set -euo pipefail

packages=(build-essential cmake g++ clang libclang-rt-14-dev pkg-config libgtest-dev
          libgmock-dev libbenchmark-dev linux-libc-dev clang-format qemu-system-x86
          busybox-static cpio xz-utils zstd kmod binutils python3)
if [[ "${MESK_SKIP_VM:-0}" == 1 ]]; then
  packages=("${packages[@]/qemu-system-x86}")
fi

missing=()
for package in "${packages[@]}"; do
  [[ -z "$package" ]] && continue
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "missing packages: ${missing[*]} (run as root, or install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
