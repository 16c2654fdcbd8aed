#!/usr/bin/env bash
# Planted faults: applies each patch of tests/mutants/ on its own to a scratch copy of the tree,
# builds the tests that cover it and runs them. Every one of those tests must fail on the fault;
# a test that passes on it is reported, and the fault counts as a survivor.
#
#   scripts/mutants.sh [--native] [PATCH...]
#
# A patch holds two lines before its diff: what the fault is (or, for a change that turned out
# not to be a fault, why not), and "Covered by:" with the tests that must catch it: native unit
# test programs (test_text, ...), fuzz targets (fuzz_datetime, ...) and, for code that only
# Windows builds, win32 test programs with their prefix (win32:test_debuglog, ...). With
# --native only the native unit tests run, for the patches that name one (quick: scripts/test.sh
# runs these), and the other patches are only checked to apply; without it every patch runs with
# all its tests, the fuzz targets in the clang ASan build for PK_MUTANT_FUZZ_SECONDS (default 30)
# each, the win32 programs under Wine in a prefix of the scratch build's own. The unchanged copy
# must pass the same tests first, so a failure is the fault's doing. The tests draw their fixed
# seeds (PK_TEST_SEED is not passed on), as in CI.
#
# Exits 0 when every planted fault was caught; 1 when one survived, a patch no longer applies or
# a patched tree does not build; 2 when the unchanged tree fails its tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/env.sh"   # pk_jobs: PK_JOBS, else the processors
work=${PK_BUILD_DIR:-$root/build}/mutants
seconds=${PK_MUTANT_FUZZ_SECONDS:-30}
jobs=$(pk_jobs)
unset PK_TEST_SEED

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
# The tests of a patch that this run uses.
testsOf() {
  local t
  for t in $(covering "$1"); do
    if [ $nativeOnly = 0 ] || [[ $t == test_* ]]; then echo "$t"; fi
  done
}

selected=() others=()
for p in "${patches[@]}"; do
  if [ ! -f "$p" ]; then
    echo "$p: no such patch" >&2
    exit 1
  fi
  if [ -z "$(covering "$p")" ]; then
    echo "$(basename "$p"): no \"Covered by:\" line" >&2
    exit 1
  fi
  if [ -n "$(testsOf "$p")" ]; then selected+=("$p"); else others+=("$p"); fi
done

# The scratch copy: the tracked and new files of the tree as they are now, never the tree
# itself. Copies keep their times, so the scratch builds stay incremental between runs; a file
# put back after a patch has a newer time than the tree's and is left as it is (its text is the
# tree's already), so that its next build is not skipped for an older time. The copy is a
# repository of its own so that git apply works on it wherever the build directory lies.
src="$work/src"
mkdir -p "$src"
listed="$work/files.txt"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && xargs -0 -r sh -c 'for f; do [ -f "$f" ] && printf "%s\n" "$f"; done' sh) | sort >"$listed"
else
  (cd "$root" && find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||') | sort >"$listed"
fi
tar -C "$root" -T "$listed" -cf - | tar -C "$src" --keep-newer-files --warning=no-ignore-newer -xf -
# Files the tree no longer has (moved or deleted) leave the copy too: the test programs take
# every source of their folder.
(cd "$src" && find . -path ./.git -prune -o -type f -print | sed 's|^\./||' | sort) |
  comm -23 - "$listed" | (cd "$src" && xargs -r -d '\n' rm -f)
[ -d "$src/.git" ] || git -C "$src" init -q
# A run stopped while a patch was applied: the files it changed get the tree's text back.
pending="$work/pending.txt"
if [ -f "$pending" ]; then
  while IFS= read -r f; do [ ! -f "$root/$f" ] || cp "$root/$f" "$src/$f"; done <"$pending"
  rm -f "$pending"
fi

survivors=0
# Prints the loud report of a patch that does not apply to the copy, with git's reasons; status 1
# then. Every patch is checked, also those whose tests this run leaves out, so that a change of
# the sources that leaves a planted fault behind fails the quick run as well.
checkApplies() {
  local name
  name=$(basename "$1" .patch)
  git -C "$src" apply --check "$1" >>"$log" 2>&1 && return 0
  # Loud: the patch was made for other text, so it tests nothing until it is made again.
  echo "DOES NOT APPLY  $name: remake it against the current sources" >&2
  sed 's/^/    /' "$log" >&2
  echo "DOES NOT APPLY  $name"
  return 1
}
applying=0
for p in "${others[@]}"; do
  log="$work/$(basename "$p" .patch).log"
  : >"$log"
  if checkApplies "$p"; then applying=$((applying + 1)); else survivors=$((survivors + 1)); fi
done
[ $applying = 0 ] || echo "applied only    $applying planted faults whose tests are all fuzz targets or win32 tests (run without --native)"

mapfile -t allTests < <(for p in "${selected[@]}"; do testsOf "$p"; done | sort -u)
needFuzz=0 needWin32=0
for t in "${allTests[@]}"; do
  case $t in
    test_*) ;;
    win32:*) needWin32=1 ;;
    *) needFuzz=1 ;;
  esac
done

nativeBuild="$work/native" fuzzBuild="$work/fuzz" winBuild="$work/win32"
pk_configure "$src" "$work" native
if [ $needFuzz = 1 ]; then
  pk_configure "$src" "$work" fuzz -DPK_FUZZ_SECONDS="$seconds"
fi
if [ $needWin32 = 1 ]; then
  pk_configure "$src" "$work" win32
  pk_wine_session_start "$winBuild"
  trap 'pk_wine_session_stop "$winBuild"' EXIT
fi

# The build directory of a test of a "Covered by:" line.
buildOf() {
  case $1 in
    test_*) echo "$nativeBuild" ;;
    win32:*) echo "$winBuild" ;;
    *) echo "$fuzzBuild" ;;
  esac
}

# Builds the given tests, then runs each; prints the ones that pass. Status 3 when one does not
# build, else 0. The output goes to $log.
runTests() {
  local t
  for t in "$@"; do
    cmake --build "$(buildOf "$t")" -j"$jobs" --target "${t#win32:}" >>"$log" 2>&1 || return 3
  done
  for t in "$@"; do
    if [[ $t == test_* || $t == win32:* ]]; then
      (cd "$(buildOf "$t")" && ctest --output-on-failure -R "^${t#win32:}\$") >>"$log" 2>&1 && echo "$t"
    else
      # A fresh start for every run: inputs that an earlier fault led the fuzzer to stay out.
      rm -rf "$fuzzBuild/fuzz/${t#fuzz_}-new" && mkdir -p "$fuzzBuild/fuzz/${t#fuzz_}-new"
      (cd "$fuzzBuild" && ctest --output-on-failure -R "^$t\$") >>"$log" 2>&1 && echo "$t"
    fi
  done
  return 0
}

log="$work/baseline.log"
: >"$log"
set +e
passed=$(runTests "${allTests[@]}")
result=$?
set -e
if [ $result != 0 ] || [ "$(echo $passed)" != "$(echo "${allTests[@]}")" ]; then
  echo "the unchanged tree fails its tests; see $log" >&2
  exit 2
fi

for p in "${selected[@]}"; do
  name=$(basename "$p" .patch)
  log="$work/$name.log"
  : >"$log"
  if ! checkApplies "$p"; then
    survivors=$((survivors + 1))
    continue
  fi
  mapfile -t files < <(git -C "$src" apply --numstat "$p" | cut -f3)
  printf '%s\n' "${files[@]}" >"$pending"
  git -C "$src" apply "$p"
  mapfile -t tests < <(testsOf "$p")
  set +e
  passed=$(runTests "${tests[@]}")
  result=$?
  set -e
  # Back to the tree's own text, with a fresh time so that the next build compiles it again.
  for f in "${files[@]}"; do cp "$root/$f" "$src/$f"; done
  rm -f "$pending"
  if [ $result != 0 ]; then
    echo "DOES NOT BUILD  $name (see $log)"
    survivors=$((survivors + 1))
  elif [ -n "$passed" ]; then
    echo "SURVIVED        $name in $(echo $passed): $(head -1 "$p")"
    survivors=$((survivors + 1))
  else
    echo "caught          $name by $(echo "${tests[@]}")"
  fi
done
echo "${#selected[@]} planted faults run, $survivors not caught or not applying"
[ $survivors = 0 ]
