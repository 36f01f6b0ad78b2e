#!/usr/bin/env bash
# Every benchmark against its floor, in one table: metric, ours, floor, ratio median (min-max),
# goal, verdict. Not part of the test command (ctest only checks that each benchmark runs).
#
#   scripts/bench.sh [--cpus LIST] [--rounds N] [--min-time SECONDS] [--no-vm]
#
# Builds a Release tree of its own (build/bench), runs each host benchmark binary
# (bench/*_bench.cc but kernel_*) pinned with taskset to the CPUs in LIST (default 2,3), in N
# interleaved rounds (default 11, each half at least SECONDS, default 0.2), then the kernel part
# in the VM, and prints the table. Raw rows stay in build/bench/rows.tsv.
#
# Adding a benchmark: in a bench/*_bench.cc, register it beside its floor with bench::pair
# (bench/harness.h) and add its goal line to bench/goals.tsv; nothing here changes. A binary
# named kernel_*_bench runs in the kernel part instead, inside the VM, with 2 and 4 CPUs; its
# metrics get the suffix @2cpu or @4cpu, and its goal lines name them so.
set -euo pipefail
cd "$(dirname "$0")/.."

cpus=${BENCH_CPUS:-2,3}
rounds=11
min_time=0.2
vm=1
while (($#)); do
  case $1 in
    --cpus) cpus=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --min-time) min_time=$2; shift 2 ;;
    --no-vm) vm=0; shift ;;
    *) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0" >&2; exit 2 ;;
  esac
done

build=build/bench
rows=$build/rows.tsv

echo "=== Release build ($build) ===" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMESK_BUILD_TESTS=OFF \
  -DMESK_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target benchmarks -j 4 >/dev/null
: >"$rows"

bench_args=(--rounds="$rounds" --benchmark_min_time="$min_time")

# --- Host part: every benchmark binary but the kernel ones, pinned.
for bin in "$build"/bench/*_bench; do
  [[ $(basename "$bin") == kernel_* ]] && continue
  echo "=== $(basename "$bin") on CPUs $cpus ===" >&2
  taskset -c "$cpus" "$bin" "${bench_args[@]}" | grep '^benchrow' >>"$rows"
done

# --- Kernel part: each kernel_*_bench in the VM, one boot per CPU count.
if ((vm)); then
  for bin in "$build"/bench/kernel_*_bench; do
    [[ -x $bin ]] || continue
    for smp in 2 4; do
      echo "=== $(basename "$bin") in the VM, $smp CPUs ===" >&2
      tests/vm/run-in-vm.sh --smp "$smp" --file "$(realpath "$bin")" -- \
        "$(realpath "$bin")" "${bench_args[@]}" | tr -d '\r' | grep '^benchrow' |
        awk -v suffix="@${smp}cpu" 'BEGIN { FS = OFS = "\t" } { $2 = $2 suffix; print }' >>"$rows"
    done
  done
fi

# --- The table.
awk -f - bench/goals.tsv "$rows" <<'AWK'
function shown(value, kind) {
  if (value == "-") return "-"
  if (kind == "count") return sprintf("%g", value)
  if (value < 1e3) return sprintf("%.1f ns", value)
  if (value < 1e6) return sprintf("%.2f us", value / 1e3)
  return sprintf("%.2f ms", value / 1e6)
}
BEGIN { FS = "[ \t]+" }
FNR == NR {
  if ($1 == "" || $1 ~ /^#/) next
  goal[$1] = $2
  order[++goals] = $1
  next
}
{
  split($0, f, "\t")
  metric = f[2]; kind = f[3]; ours = f[4]; floor = f[5]
  seen[metric] = 1
  ratio = kind == "time" ? sprintf("%.2f (%.2f-%.2f)", f[6], f[7], f[8]) : "-"
  verdict = "no goal"
  if (metric in goal) {
    split(goal[metric], g, "<=")
    value = g[1] == "ratio" ? f[6] : ours
    verdict = value + 0 <= g[2] + 0 ? "meets" : "MISSES"
  }
  line[++lines] = sprintf("%-44s %12s %12s %-22s %-12s %s", metric, shown(ours, kind),
                          shown(floor, kind), ratio, (metric in goal) ? goal[metric] : "-",
                          verdict)
}
END {
  printf "%-44s %12s %12s %-22s %-12s %s\n", "metric", "ours", "floor",
         "ratio median (min-max)", "goal", "verdict"
  for (i = 1; i <= lines; ++i) print line[i]
  for (i = 1; i <= goals; ++i) {
    if (!(order[i] in seen)) printf "%-44s %12s %12s %-22s %-12s %s\n", order[i], "-", "-",
                                    "-", goal[order[i]], "not run"
  }
}
AWK
