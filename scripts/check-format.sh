#!/usr/bin/env bash
# Checks that every C and C++ source of the repository is formatted as .clang-format says.
# Prints the files that are not and exits 1; `--fix` formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
[[ "${1:-}" == --fix ]] && fix=1

mapfile -t sources < <(git ls-files '*.c' '*.cc' '*.h')
if ((fix)); then
  clang-format -i "${sources[@]}"
  exit 0
fi
# clang-format names each file it would change in a "file:line:col: error:" line.
mapfile -t unformatted < <(printf '%s\0' "${sources[@]}" |
  xargs -0 -P "$(nproc)" -n 16 clang-format --dry-run --Werror 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
if ((${#unformatted[@]} > 0)); then
  echo "not formatted as .clang-format says (scripts/check-format.sh --fix formats them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "format: ${#sources[@]} files as .clang-format says"
