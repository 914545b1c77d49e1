#!/usr/bin/env bash
# Fault and load runs under Wine (not part of the default test run). Each run is bounded in time
# and prints one PASS or FAIL line; the script fails when any run failed.
#   SOAK_KILLS (200)  SOAK_DATAGRAMS (10000)  SOAK_STORM_SECONDS (600)  SOAK_LOG_LINES (5000)
#   SOAK_FAULT_SECONDS (600)  SOAK_RECONFIG_DIE_RUNS (200)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The 32-bit release build unless VORLIX_BUILD names another tree (windows-x64).
build="$root/build/${VORLIX_BUILD:-windows-x86}"
export VORLIX_WINEPREFIX="$build/wineprefix"
run="$root/cmake/wine-run.sh"
"$run" --start
trap '"$run" --stop' EXIT

example="Z:$(echo "$root/examples/installation" | tr '/' '\\')"
status=0
step() {
  echo "-- Soak $*"
  timeout 1800 "$run" "$build/bin/Soak.exe" "$@" | tee -a "$build/soak.txt" || status=1
}
: > "$build/soak.txt"
step kills "${SOAK_KILLS:-200}" "$example"
step datagrams "${SOAK_DATAGRAMS:-10000}"
step storm "${SOAK_STORM_SECONDS:-600}"
step logging "${SOAK_LOG_LINES:-5000}"
step faults "${SOAK_FAULT_SECONDS:-600}"
step reconfig-die "${SOAK_RECONFIG_DIE_RUNS:-200}"
echo
grep -E '^(PASS|FAIL) ' "$build/soak.txt"
exit $status
