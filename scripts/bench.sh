#!/usr/bin/env bash
# Builds every benchmark program in Release, natively and for win32, and runs them all
# interleaved: each run goes through every program once (the win32 ones under Wine), the runs
# alternate the order of the programs, and the ratios of a pair are taken within one run.
# Prints one table of medians and min..max ratios (bench/benchtable.py; the pairs follow the
# naming convention of bench/benchsupport.h) and exits non-zero when a goal is missed.
# The leak report (tracereport, both builds) is timed on a generated 100 MB trace against a
# plain Python reporter that prints the same report, checked to be the same first, in every run
# as well, and its peak memory is taken on a trace of a run that leaves a million objects alive
# (bench/tracereport_bench.py).
#   PK_BENCH_RUNS (5), PK_BENCH_MIN_TIME (seconds per benchmark, 0.2), PK_BENCH_FILTER (regex),
#   PK_JOBS (the build's parallel jobs)
#   --readme: also puts the table into README.md, in place of the one there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
readme=
case "${1:-}" in
  --readme) readme=$root/README.md ;;
  "") ;;
  *) echo "usage: bench.sh [--readme]" >&2; exit 2 ;;
esac
bash "$root/scripts/setup.sh"
source "$root/scripts/env.sh"

build=${PK_BUILD_DIR:-$root/build}
runs=${PK_BENCH_RUNS:-5}
min_time=${PK_BENCH_MIN_TIME:-0.2}
filter=${PK_BENCH_FILTER:-.}
# PK_JOBS caps the build's jobs; without it, the processors, at most 8.
if [ -n "${PK_JOBS:-}" ]; then jobs=$(pk_jobs); else jobs=$(( $(nproc) < 8 ? $(nproc) : 8 )); fi
[ "$runs" -ge 5 ] || echo "note: fewer than 5 runs" >&2

bench_targets() { cmake --build "$1" --target help | sed -n 's/^\.\.\. \(bench_[a-z0-9_]*\).*/\1/p'; echo tracereport; }

(cd "$root" && cmake --preset bench -B "$build/bench-native") >/dev/null
cmake --build "$build/bench-native" -j"$jobs" --target $(bench_targets "$build/bench-native") >/dev/null
pk_configure "$root" "$build" bench-win32
cmake --build "$build/bench-win32" -j"$jobs" --target $(bench_targets "$build/bench-win32") >/dev/null

out="$build/bench-results/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"

# The BIOS scan's images, 8 KB each, from the ROMs Debian ships (setup.sh installs them): the
# top of each system BIOS (what sits at 0xFE000..0xFFFFF) and the start of each VGA BIOS
# (its header, sign-on and copyright texts).
roms="$out/roms"
mkdir -p "$roms"
for f in /usr/share/seabios/bios*.bin; do
  if [ -f "$f" ]; then tail -c 8192 "$f" >"$roms/seabios-$(basename "$f" .bin)-top.bin"; fi
done
for f in /usr/share/seabios/vgabios-stdvga.bin /usr/share/seabios/vgabios-cirrus.bin \
         /usr/share/vgabios/vgabios.bin /usr/share/vgabios/vgabios-cirrus.bin; do
  if [ -f "$f" ]; then head -c 8192 "$f" >"$roms/$(basename "$(dirname "$f")")-$(basename "$f" .bin).bin"; fi
done
export PK_BENCH_ROMS="$roms"
programs=()
for p in "$build"/bench-native/bin/bench_* "$build"/bench-win32/bin/bench_*.exe; do
  # Only programs that define a pair or a memory limit (a benchmark named *_PeakMemory): the
  # others measure something to be read by hand.
  grep -qa -e "_Baseline" -e "_PeakMemory" "$p" && programs+=("$p")
done
if echo BM_TraceReport | grep -Eq "$filter"; then
  programs+=("$build/bench-native/bin/tracereport" "$build/bench-win32/bin/tracereport.exe")
fi

# The leak report's traces, made again when their generator changes.
trace="$build/bench-trace/trace-100mb.log"
live="$build/bench-trace/trace-1m-live.log"
if [[ " ${programs[*]} " == *tracereport* ]]; then
  mkdir -p "$(dirname "$trace")"
  if [ ! -f "$trace" ] || [ "$root/bench/tracereport_bench.py" -nt "$trace" ]; then
    python3 "$root/bench/tracereport_bench.py" make "$trace.new" 100 && mv "$trace.new" "$trace"
  fi
  if [ ! -f "$live" ] || [ "$root/bench/tracereport_bench.py" -nt "$live" ]; then
    python3 "$root/bench/tracereport_bench.py" leaking "$live.new" 0 1 1000000 && mv "$live.new" "$live"
  fi
fi

pk_wine_session_start "$build/bench-win32"
trap 'pk_wine_session_stop "$build/bench-win32"' EXIT
for run in $(seq "$runs"); do
  order=("${programs[@]}")
  if [ $((run % 2)) -eq 0 ]; then
    order=(); for ((i = ${#programs[@]} - 1; i >= 0; i--)); do order+=("${programs[$i]}"); done
  fi
  for p in "${order[@]}"; do
    name=$(basename "$p" .exe)
    args=(--benchmark_format=json --benchmark_min_time="$min_time" --benchmark_filter="$filter")
    case "$p" in
      */tracereport.exe)
        python3 "$root/bench/tracereport_bench.py" run "$trace" "$out" win32 "$run" "$root/cmake/wine-run.sh" "$p"
        python3 "$root/bench/tracereport_bench.py" live "$live" "$out" win32 "$run" "$root/cmake/wine-run.sh" "$p" ;;
      */tracereport)
        python3 "$root/bench/tracereport_bench.py" run "$trace" "$out" native "$run" "$p"
        python3 "$root/bench/tracereport_bench.py" live "$live" "$out" native "$run" "$p" ;;
      *.exe) "$root/cmake/wine-run.sh" "$p" "${args[@]}" >"$out/win32-$name-$run.json" 2>/dev/null </dev/null ;;
      *) "$p" "${args[@]}" >"$out/native-$name-$run.json" 2>/dev/null ;;
    esac
  done
  echo "run $run of $runs done" >&2
done

python3 "$root/bench/benchtable.py" "$out" ${readme:+--readme "$readme"} | tee "$out/table.md"
