#!/bin/sh
# Runs inside the test VM (busybox sh): starts the service registry and the reference station
# service, runs the hostile peer against them, then the fault soak (which restarts the station on
# its own), and checks that the registry outlived both and lists the station once while it runs
# and not at all once it is killed. Exits non-zero when any of it failed.
#
# Usage: hostile-guest.sh BUILD_DIR [SOAK_SECONDS]
set -u
build=$1
soak_seconds=${2:-30}
manager=$build/tools/servicemanager/binder-servicemanager
station=$build/tools/supplicant/mesk-supplicant-service
peer=$build/tests/hostile/mesk-hostile-peer
soak=$build/tests/hostile/mesk-soak
cli=$build/tools/supplicant/mesk-supplicant-cli
station_name=vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIface/default
logs=/tmp/hostile-logs
mkdir -p "$logs"

fail() {
  echo "hostile-guest: $*"
  for log in "$logs"/*.log; do
    [ -s "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
  done
  exit 1
}

# Waits up to 20 s for a line in a log file, while the process that writes it runs.
wait_for_line() {
  log=$1 text=$2 pid=$3
  i=0
  while ! grep -q "$text" "$log" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || return 1
    i=$((i + 1))
    [ $i -gt 200 ] && return 1
    sleep 0.1
  done
}

"$manager" 2>"$logs/registry.log" &
registry=$!
wait_for_line "$logs/registry.log" "serving on" $registry || fail "the registry did not start"
"$station" 2>"$logs/station.log" &
station_pid=$!
wait_for_line "$logs/station.log" "serving" $station_pid || fail "the station did not start"

# The soak runs even after the peer failed: it starts a station of its own.
status=0
"$peer" --registry-pid $registry --station-pid $station_pid || {
  echo "hostile-guest: the hostile peer failed"
  status=1
}
kill -9 $station_pid 2>/dev/null
wait $station_pid 2>/dev/null

"$soak" --service "$station" --registry-pid $registry --seconds "$soak_seconds" \
  --log-dir "$logs" --pid-file "$logs/station.pid" || fail "the soak failed"
kill -0 $registry 2>/dev/null || fail "the registry died"

listed() { "$cli" list 2>>"$logs/cli.log" | grep -c "$station_name"; }
count=$(listed)
[ "$count" = 1 ] || fail "the registry lists the running station $count times"
kill -9 "$(cat "$logs/station.pid")"
i=0
while [ "$(listed)" != 0 ]; do
  i=$((i + 1))
  [ $i -gt 50 ] && fail "the registry still lists the killed station"
  sleep 0.1
done
echo "hostile-guest: the registry listed the station once, and not after it was killed"
kill $registry
[ $status = 0 ] && echo "hostile-guest: OK"
exit $status
