#!/usr/bin/env bash
# Runs the whole test suite N times in a row on both Windows builds (32-bit, then 64-bit) and the
# native build, with no retry, and prints each run's failures; the builds must be up to date (make
# repeat builds them first). Exits 1 when any test failed in any run.
#   scripts/repeat-tests.sh N
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-10}"
cd "$root"
log="$root/build/repeat-tests"
mkdir -p "$log"
total=0
for ((run = 1; run <= runs; ++run)); do
  for preset in windows-x86 windows-x64 native-asan; do
    out="$log/run$run-$preset.txt"
    start=$SECONDS
    ctest --preset "$preset" -j2 >"$out" 2>&1
    failed="$(awk '/^The following tests FAILED:/ { list = 1; next } list && /^\t/ { sub(/^\t */, ""); print }' "$out")"
    # The failing GoogleTest cases, from the output of the failed programs.
    cases="$(grep -E '^\[  FAILED  \] [A-Za-z0-9_/.]+ \([0-9]+ ms\)$' "$out" | sed 's/^\[  FAILED  \] //; s/ ([0-9]* ms)$//' | sort -u | tr '\n' ' ')"
    summary="$(grep -E 'tests passed, [0-9]+ tests failed out of' "$out" | tail -1)"
    if [ -n "$failed" ] || ! grep -q '100% tests passed' "$out"; then
      total=$((total + 1))
      echo "run $run $preset: FAILED in $((SECONDS - start)) s: $summary"
      [ -n "$failed" ] && echo "$failed" | sed 's/^/    /'
      [ -n "$cases" ] && echo "    cases: $cases"
      echo "    output: $out"
    else
      echo "run $run $preset: passed in $((SECONDS - start)) s: $summary"
    fi
  done
done
echo "$runs runs, $total failed suite runs"
[ "$total" -eq 0 ]
