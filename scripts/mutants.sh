#!/usr/bin/env bash
# Planted faults: applies each patch of tests/mutants/ on its own to a scratch copy of the tree,
# builds the tests that cover it and runs them. A planted fault must make one of them fail; one
# that passes is reported as a survivor.
#
#   scripts/mutants.sh [--native] [PATCH...]
#
# A patch holds two lines before its diff: what the fault is (or, for a change that turned out
# not to be a fault, why not), and "Covered by:" with the tests that must catch it: native unit
# test programs (test_text, ...) and fuzz targets (fuzz_datetime, ...). With --native only the
# patches covered by native unit tests alone run (quick: CI runs these); without it every patch
# runs, the fuzz targets in the clang ASan build for PK_MUTANT_FUZZ_SECONDS (default 30) each.
# The unchanged copy must pass the same tests first, so a failure is the fault's doing.
#
# Exits 0 when every planted fault was caught; 1 when one survived, a patch no longer applies or
# a patched tree does not build; 2 when the unchanged tree fails its tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${PK_BUILD_DIR:-$root/build}/mutants
seconds=${PK_MUTANT_FUZZ_SECONDS:-30}
jobs=${PK_MUTANT_JOBS:-4}

nativeOnly=0
patches=()
for a in "$@"; do
  case $a in
    --native) nativeOnly=1 ;;
    -*) echo "usage: mutants.sh [--native] [PATCH...]" >&2; exit 2 ;;
    *) patches+=("$(cd "$(dirname "$a")" && pwd)/$(basename "$a")") ;;
  esac
done
[ ${#patches[@]} -gt 0 ] || patches=("$root"/tests/mutants/*.patch)

covering() { sed -n '2s/^Covered by: *//p' "$1"; }
isNative() {
  local t
  for t in $(covering "$1"); do [[ $t == test_* ]] || return 1; done
  [ -n "$(covering "$1")" ]
}

selected=()
for p in "${patches[@]}"; do
  if [ -z "$(covering "$p")" ]; then
    echo "$(basename "$p"): no \"Covered by:\" line" >&2
    exit 1
  fi
  if [ $nativeOnly = 0 ] || isNative "$p"; then selected+=("$p"); fi
done

# The scratch copy: the tracked and new files of the tree as they are now, never the tree
# itself. Copies keep their times, so the scratch builds stay incremental between runs. The copy
# is a repository of its own so that git apply works on it wherever the build directory lies.
src="$work/src"
mkdir -p "$src"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    tar -C "$root" --null --ignore-failed-read -T - -cf - | tar -C "$src" -xf -
else
  tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -
fi
[ -d "$src/.git" ] || git -C "$src" init -q

needFuzz=0
natives=() fuzzers=()
for p in "${selected[@]}"; do
  for t in $(covering "$p"); do
    if [[ $t == test_* ]]; then natives+=("$t"); else fuzzers+=("$t"); needFuzz=1; fi
  done
done
mapfile -t natives < <(printf '%s\n' "${natives[@]}" | sort -u)
if [ $needFuzz = 1 ]; then mapfile -t fuzzers < <(printf '%s\n' "${fuzzers[@]}" | sort -u); fi

nativeBuild="$work/native" fuzzBuild="$work/asan"
cmake -S "$src" -B "$nativeBuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $needFuzz = 1 ]; then
  cmake -S "$src" -B "$fuzzBuild" -DCMAKE_BUILD_TYPE=Debug -DPK_SANITIZE=ON -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DPK_FUZZ=ON -DPK_FUZZ_RUNS=100000000 -DPK_FUZZ_SECONDS="$seconds" >/dev/null
fi

# Builds and runs the given tests; the status is that of the first that fails to build (3) or
# fails (1), else 0. The output goes to $log.
runTests() {
  local t dir status=0
  for t in "$@"; do
    if [[ $t == test_* ]]; then dir=$nativeBuild; else dir=$fuzzBuild; fi
    cmake --build "$dir" -j"$jobs" --target "$t" >>"$log" 2>&1 || return 3
  done
  for t in "$@"; do
    if [[ $t == test_* ]]; then
      (cd "$nativeBuild" && ctest --output-on-failure -R "^$t\$") >>"$log" 2>&1 || status=1
    else
      # A fresh start for every run: inputs that an earlier fault led the fuzzer to stay out.
      rm -rf "$fuzzBuild/fuzz/${t#fuzz_}-new" && mkdir -p "$fuzzBuild/fuzz/${t#fuzz_}-new"
      (cd "$fuzzBuild" && ctest --output-on-failure -R "^$t\$") >>"$log" 2>&1 || status=1
    fi
    [ $status = 0 ] || return 1
  done
  return 0
}

log="$work/baseline.log"
: >"$log"
if ! runTests "${natives[@]}" "${fuzzers[@]}"; then
  echo "the unchanged tree fails its tests; see $log" >&2
  exit 2
fi

survivors=0
for p in "${selected[@]}"; do
  name=$(basename "$p" .patch)
  log="$work/$name.log"
  : >"$log"
  if ! git -C "$src" apply --check "$p" >>"$log" 2>&1; then
    echo "DOES NOT APPLY  $name"
    survivors=$((survivors + 1))
    continue
  fi
  git -C "$src" apply "$p"
  mapfile -t files < <(git -C "$src" apply --numstat "$p" | cut -f3)
  read -ra tests <<<"$(covering "$p")"
  set +e
  runTests "${tests[@]}"
  result=$?
  set -e
  # Back to the tree's own text, with a fresh time so that the next build compiles it again.
  for f in "${files[@]}"; do cp "$root/$f" "$src/$f"; done
  case $result in
    0) echo "SURVIVED        $name: $(head -1 "$p")"; survivors=$((survivors + 1)) ;;
    1) echo "caught          $name" ;;
    *) echo "DOES NOT BUILD  $name (see $log)"; survivors=$((survivors + 1)) ;;
  esac
done
echo "${#selected[@]} planted faults, $survivors not caught"
[ $survivors = 0 ]
