#!/bin/sh
# The tools across OS processes over the kernel driver, inside the test VM (busybox sh): a
# service manager, the reference supplicant, binder-tool, mesk-supplicant-cli and the demo, as a
# person at a shell would use them. Every output worth checking goes to a file; at the end each
# file is printed base64-encoded between markers, with the exit codes, for vm_check.py on the
# host to parse. Usage: vm_scenario.sh BUILD_DIR
set -u
build=$1
tool=$build/tools/binder-tool/binder-tool
cli=$build/tools/supplicant/mesk-supplicant-cli
service=$build/tools/supplicant/mesk-supplicant-service
manager=$build/tools/servicemanager/binder-servicemanager
demo=$build/tools/demo/mesk-demo
merge=$build/tools/trace/binder-trace-merge
sta=vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIface/default
out=/tmp/tools-vm
traces=/tmp/tools-vm-traces
mkdir -p "$out" "$traces"

# Records the exit code of a step under its name.
step() {
  name=$1
  shift
  "$@"
  echo "$name $?" >>"$out/exits"
}

# Runs "$@" until it succeeds, for at most ten seconds.
wait_for() {
  i=0
  until "$@" >/dev/null 2>&1; do
    i=$((i + 1))
    [ "$i" -gt 200 ] && return 1
    sleep 0.05
  done
}

state_has() {
  "$tool" call "$sta" doStringCommand s16 STATE s16 "" --reply s16 | grep -q "$1"
}

# The demo first: it brings its own service manager.
step demo "$demo" --kernel --trace-file "$out/demo-trace.json" --sequence "$out/demo.svg" \
  >"$out/demo.txt" 2>&1

# Errors before anything serves.
step no_manager_list "$cli" list >"$out/no_manager.out" 2>"$out/no_manager.err"
step no_driver env BINDER_DEVICE=/dev/nope "$tool" list >"$out/no_driver.out" 2>"$out/no_driver.err"

# Every process from here on writes its own trace file.
export BINDER_TRACE_FILE="$traces/trace.%p.json"
"$manager" 2>"$out/manager.err" &
manager_pid=$!
wait_for "$tool" check manager
"$service" 2>"$out/service.err" &
service_pid=$!
wait_for "$tool" check "$sta"

step list "$tool" --json list >"$out/list.json"
step call_help "$tool" --json call "$sta" doStringCommand s16 HELP s16 "" --reply s16 \
  >"$out/call_help.json"
step call_version "$tool" --json call "$sta" getInterfaceVersion --reply i32 >"$out/version.json"
step call_fail "$tool" --json call "$sta" doIntCommand s16 FAIL s16 5 >"$out/call_fail.json"
step call_unknown "$tool" --json call "$sta" 99 >"$out/call_unknown.json"
step call_words "$tool" --json call "$sta" 6 s16 ab >"$out/call_words.json"
step bad_number "$tool" call "$sta" 1 i32 12abc >"$out/bad_number.out" 2>"$out/bad_number.err"
step bad_utf8 "$tool" call "$sta" 1 s16 "$(printf 'caf\351')" 2>"$out/bad_utf8.err"
step ping "$tool" --json ping "$sta" >"$out/ping.json"
step check_missing "$tool" --json check nowhere >"$out/check_missing.json"
step dump "$tool" --json dump "$sta" >"$out/dump.json"
step cmd_help "$tool" --json cmd "$sta" help >"$out/cmd_help.json"
step cmd_fail "$tool" cmd "$sta" FAIL 7 >/dev/null 2>"$out/cmd_fail.err"
step cli_signal_poll "$cli" --json signal-poll ab >"$out/signal_poll.json"
step cli_fail "$cli" int-command FAIL 5 >"$out/cli_fail.out" 2>"$out/cli_fail.err"

# A watch that ends after three events.
"$cli" --json watch --count 3 >"$out/watch_count.json" 2>"$out/watch_count.err" &
watcher=$!
wait_for state_has "meskCallback=yes commonCallback=yes p2pCallback=yes"
step emit "$cli" emit all hello >/dev/null
wait "$watcher"
echo "watch_count $?" >>"$out/exits"
wait_for state_has "meskCallback=no commonCallback=no p2pCallback=no"
"$tool" call "$sta" doStringCommand s16 STATE s16 "" --reply s16 >"$out/after_count.txt"

# Watches ended by SIGINT and SIGTERM unregister.
for signal in INT TERM; do
  "$cli" watch >"$out/watch_$signal.txt" 2>&1 &
  watcher=$!
  wait_for state_has "meskCallback=yes commonCallback=yes p2pCallback=yes"
  kill "-$signal" "$watcher"
  wait "$watcher"
  echo "watch_$signal $?" >>"$out/exits"
  wait_for state_has "meskCallback=no commonCallback=no p2pCallback=no"
  "$tool" call "$sta" doStringCommand s16 STATE s16 "" --reply s16 >"$out/after_$signal.txt"
done

# A watcher that dies without a word: the service hears of it and drops its callbacks.
"$cli" watch >/dev/null 2>&1 &
watcher=$!
wait_for state_has "meskCallback=yes commonCallback=yes p2pCallback=yes"
kill -KILL "$watcher"
wait "$watcher"
wait_for state_has "meskCallback=no commonCallback=no p2pCallback=no"
"$tool" call "$sta" doStringCommand s16 STATE s16 "" --reply s16 >"$out/after_kill.txt"
"$tool" dump "$sta" >"$out/dump_after_kill.txt"

# binder-tool watch: a second instance appears, then dies.
second=vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIface/second
"$tool" --json watch "$second" >"$out/watch_tool.json" 2>&1 &
tool_watcher=$!
sleep 0.3
"$service" --instance second 2>/dev/null &
second_pid=$!
wait_for grep -q registered "$out/watch_tool.json"
kill -KILL "$second_pid"
wait "$second_pid"
wait_for grep -q died "$out/watch_tool.json"
kill -INT "$tool_watcher"
wait "$tool_watcher"
echo "watch_tool $?" >>"$out/exits"

# One trace line per transaction on standard error.
step trace_lines env BINDER_TRACE=1 BINDER_TRACE_FILE= "$cli" ping >/dev/null 2>"$out/trace_lines.txt"

# The service processes go; their trace files stay whole; the merge ties calls across them.
kill -TERM "$service_pid" "$manager_pid"
wait "$service_pid" "$manager_pid" 2>/dev/null
unset BINDER_TRACE_FILE
step merge "$merge" --name "$manager_pid=service manager" --name "$service_pid=supplicant" \
  --sequence "$out/tools.svg" -o "$out/tools-trace.json" "$traces"/trace.*.json \
  2>"$out/merge.err"

for file in "$out"/*; do
  echo "=== tools-vm file $(basename "$file") ==="
  base64 "$file"
  echo "=== tools-vm end ==="
done
