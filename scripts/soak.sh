#!/usr/bin/env bash
# Runs the tests of scripts/test.sh N times over on the builds it left, building nothing: the
# native tests, the same with ASan+UBSan, and the win32 tests under Wine in a fresh prefix, each
# CTest run at the parallelism of the test command (PK_JOBS, else the processors). Every run
# draws a fresh PK_TEST_SEED, which the tests that draw random values (tests/common/testseed.h)
# and the fuzz runs take. Each failure is printed with its run's seed and the test's name, and a
# count ends the output; the exit status is 1 when a test failed.
#
#   scripts/soak.sh N
#
# A failure is made again with its seed: PK_TEST_SEED=<seed> and the test program with
# --gtest_filter=<the test> (see the README). What each CTest run printed is kept in
# <build>/soak/run<i>-<build>.log, every test's whole output in run<i>-<build>-all.log. The
# planted faults and the API reference are left out: they build, and draw no random values.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/env.sh"
runs=${1:-}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: soak.sh N   (N: how many times to run the tests, from 1 up)" >&2
  exit 2
fi
jobs=$(pk_jobs) || exit 2
build=${PK_BUILD_DIR:-$root/build}
for b in native asan win32; do
  if [ ! -f "$build/$b/CTestTestfile.cmake" ]; then
    echo "no test build in $build/$b: run scripts/test.sh first" >&2
    exit 2
  fi
done
logs=$build/soak
mkdir -p "$logs"

# 32 random bits, never 0 (libFuzzer takes a seed of 0 to mean one of the clock's).
freshSeed() {
  local s=0
  while [ "$s" = 0 ]; do s=$(od -An -N4 -tu4 /dev/urandom | tr -d ' '); done
  echo "$s"
}

# The failures in what CTest printed with --output-on-failure: one line per failed case of a
# GoogleTest program ("test_text: Suite.Case"), or the CTest test alone when it shows none (a
# fuzz target, a time-out, a crash).
failuresOf() {
  awk '
    { sub(/\r$/, "") }
    / Test +#[0-9]+: / {
      report()
      name = $0
      sub(/.* Test +#[0-9]+: /, "", name)
      sub(/ .*/, "", name)
      current = $0 ~ /Passed/ ? "" : name
      cases = 0
      next
    }
    /^The following tests FAILED:/ { report(); current = "" }
    current != "" && /^\[  FAILED  \] .* \([0-9]+ ms\)$/ {
      c = $0
      sub(/^\[  FAILED  \] /, "", c)
      sub(/ \([0-9]+ ms\)$/, "", c)
      print current ": " c
      cases++
    }
    function report() { if (current != "" && cases == 0) print current }
    END { report() }
  ' "$1"
}

# One CTest run of a build; adds its failures to $found, "<build> <failure>" a line.
runBuild() {
  local name=$1 log=$logs/run$run-$1.log
  (cd "$build/$name" && ctest --output-on-failure -j"$jobs") >"$log" 2>&1
  cp "$build/$name/Testing/Temporary/LastTest.log" "$logs/run$run-$name-all.log" 2>/dev/null
  failuresOf "$log" | sed "s/^/$name /" >>"$found"
}

# A soak stopped midway stops its wineserver and the display it started.
trap 'pk_wine_session_stop "$build/win32" >/dev/null 2>&1' EXIT
failures=0 failedRuns=0 retries=0
for run in $(seq "$runs"); do
  export PK_TEST_SEED
  PK_TEST_SEED=$(freshSeed)
  start=$(date +%s)
  found=$logs/run$run-failures.txt
  : >"$found"
  runBuild native
  ASAN_OPTIONS=detect_leaks=1 runBuild asan
  pk_wine_session_start "$build/win32" >/dev/null 2>&1
  runBuild win32
  pk_wine_session_stop "$build/win32" >/dev/null 2>&1
  # The one test that retries counts its retries in its output (tests/diagnostics/exitload_test.cpp).
  r=$(sed -n "s/.*ExitUnderLoad: \([0-9]*\) retries.*/\1/p" "$logs/run$run-win32-all.log" 2>/dev/null | head -1)
  retries=$((retries + ${r:-0}))
  n=$(wc -l <"$found")
  echo "run $run/$runs, PK_TEST_SEED=$PK_TEST_SEED: $n failed, ${r:-?} retries after Wine's assertion, $(($(date +%s) - start)) s"
  sed "s/^/  FAILED  PK_TEST_SEED=$PK_TEST_SEED  /" "$found"
  if [ "$n" != 0 ]; then
    failures=$((failures + n))
    failedRuns=$((failedRuns + 1))
  fi
done
echo "soak: $runs runs, $failures failures in $failedRuns of them, $retries retries after Wine's own assertion (logs in $logs)"
[ $failures = 0 ]
