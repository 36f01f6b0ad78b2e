#!/usr/bin/env bash
# Builds the fuzzers with libFuzzer, ASan and UBSan (clang; preset "fuzz", in build/fuzz) and
# runs each for a number of inputs, starting from its corpus in fuzz/corpus/<target>/. Prints
# per target the inputs executed, libFuzzer's coverage (cov: edges, ft: features), the corpus
# size, the time taken and the inputs that broke something.
#
# Usage: scripts/fuzz.sh [-n INPUTS] [-j PARALLEL] [-w WORKERS] [-o DIR] [TARGET...]
#   -n INPUTS    inputs per target (default 100000)
#   -j PARALLEL  targets fuzzed at once (default 1)
#   -w WORKERS   processes per target, sharing its run corpus, the inputs split among them
#                (default 1); a target then takes WORKERS of the PARALLEL slots' CPUs
#   -o DIR       where the runs write (default build/fuzz/runs): DIR/<target>/corpus holds what
#                the run added to the corpus, DIR/<target>/ the inputs that broke something
#                (crash-*, leak-*, timeout-*) and the run's log. The tree's corpora are only read.
#   TARGET...    some of the targets (default: all)
# A run that breaks is started again until the inputs are done, so one fault does not end the
# run; at most 10 breaks per target. Exits non-zero when an input broke something.
set -euo pipefail
cd "$(dirname "$0")/.."

inputs=100000
parallel=1
workers=1
out=build/fuzz/runs
while getopts "n:j:w:o:" option; do
  case "$option" in
    n) inputs=$OPTARG ;;
    j) parallel=$OPTARG ;;
    w) workers=$OPTARG ;;
    o) out=$OPTARG ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

scripts/install-deps.sh

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(( parallel > 4 ? parallel : 4 ))"

build=build/fuzz/fuzz
if (($# > 0)); then
  targets=("$@")
else
  mapfile -t targets < <(find "$build" -maxdepth 1 -type f -name '*_fuzzer' -printf '%f\n' | sort)
fi

# What a target needs besides its corpus: seeds from elsewhere, and options. The multi-process
# target's coverage is noisy (threads), which makes libFuzzer's per-input feature bookkeeping and
# leak scans cost more than the input itself; it checks for leaks itself, and LeakSanitizer still
# checks at exit.
seeds_of() {
  case "$1" in
    parcel_fuzzer) echo platform/tests/data/golden ;;
  esac
}
options_of() {
  case "$1" in
    memory_device_fuzzer) echo -entropic=0 -detect_leaks=0 -timeout=120 ;;
    *) echo -timeout=30 ;;
  esac
}

# One process's share of a target's inputs: runs until SHARE inputs are done or 10 runs broke,
# starting again after each break. Writes how many it ran to DIR/ran.K.
fuzz_worker() {
  local target=$1 dir=$2 share=$3 k=$4
  local done_inputs=0 breaks=0 log="$dir/log.$k" run="$dir/run.$k.log"
  : >"$log"
  while ((done_inputs < share && breaks < 10)); do
    local status=0
    # shellcheck disable=SC2046
    # -reload=0: rereading a corpus of thousands of files every second took a fifth of the
    # multi-process target's time; the workers meet in the shared corpus when they start again.
    BINDER_LOG=off "$build/$target" -runs=$((share - done_inputs)) -print_final_stats=1 \
      -max_len=4096 -reload=0 -artifact_prefix="$dir/" $(options_of "$target") \
      "$dir/corpus" "fuzz/corpus/$target" $(seeds_of "$target") >"$run" 2>&1 || status=$?
    cat "$run" >>"$log"
    # A run that broke prints no final stats: count what it reached.
    local ran
    ran=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$run" | grep -o '[0-9]*$' || true)
    [[ -z "$ran" ]] && ran=$(grep -oE '^#[0-9]+' "$run" | tail -1 | tr -d '#' || true)
    done_inputs=$((done_inputs + ${ran:-0}))
    if ((status != 0 || ${ran:-0} == 0)); then breaks=$((breaks + 1)); fi
    echo "--- $done_inputs inputs so far, $breaks breaks" >>"$log"
  done
  rm -f "$run"
  echo "$done_inputs" >"$dir/ran.$k"
}

fuzz_one() {
  local target=$1 dir="$out/$1"
  mkdir -p "$dir/corpus"
  rm -f "$dir/broken" "$dir"/ran.* "$dir"/log.*
  local start=$SECONDS k
  for ((k = 0; k < workers; k++)); do
    fuzz_worker "$target" "$dir" $(((inputs + workers - 1 - k) / workers)) "$k" &
  done
  wait
  local done_inputs=0 ran
  for ran in "$dir"/ran.*; do done_inputs=$((done_inputs + $(<"$ran"))); done
  cat "$dir"/log.* >"$dir/log"
  # The coverage of everything the run kept, measured once over its whole corpus.
  local coverage
  coverage=$(BINDER_LOG=off "$build/$target" -runs=0 $(options_of "$target") "$dir/corpus" \
    "fuzz/corpus/$target" $(seeds_of "$target") 2>&1 |
    grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' | tail -1 || true)
  local found
  found=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  local verdict=ok
  ((found > 0 || done_inputs < inputs)) && verdict="$found inputs broke something: $dir" && touch "$dir/broken"
  printf '%-44s %10d inputs  %-34s %6ds  %s\n' "$target" "$done_inputs" "${coverage:-no coverage line}" \
    $((SECONDS - start)) "$verdict"
}

echo "=== fuzzing ${#targets[@]} targets, $inputs inputs each, $parallel at once, $workers process(es) each (logs in $out)"
running=0
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  running=$((running + 1))
  if ((running >= parallel)); then
    wait -n
    running=$((running - 1))
  fi
done
wait
for target in "${targets[@]}"; do
  [[ -e "$out/$target/broken" ]] && exit 1
done
exit 0
