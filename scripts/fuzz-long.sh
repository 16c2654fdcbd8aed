#!/usr/bin/env bash
# Runs one fuzz target for longer than the brief CTest run: scripts/fuzz-long.sh NAME SECONDS
# (e.g. number 600). Builds the asan configuration when needed. The committed corpus (the seeds
# in fuzz/corpus/NAME and the unpacked fuzz/corpus/NAME_seed_corpus.zip) is only read; new
# inputs collect in build/asan/fuzz/NAME-long (scripts/pack-corpus.sh NAME folds them into the
# archive), and a crash leaves its input in build/asan/fuzz/NAME-artifacts. fuzz/NAME.dict, when
# there is one, is the target's dictionary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/env.sh"   # pk_jobs: PK_JOBS, else the processors
name=${1:?usage: fuzz-long.sh NAME SECONDS}
seconds=${2:?usage: fuzz-long.sh NAME SECONDS}
builds=${PK_BUILD_DIR:-$root/build}
build=$builds/asan

if [ ! -f "$root/fuzz/${name}_fuzz.cpp" ]; then
  echo "no fuzz target fuzz/${name}_fuzz.cpp" >&2
  exit 2
fi
pk_configure "$root" "$builds" asan
cmake --build "$build" -j"$(pk_jobs)" --target "fuzz_${name}"

scratch="$build/fuzz/${name}-long"
artifacts="$build/fuzz/${name}-artifacts"
mkdir -p "$scratch" "$artifacts"
inputs=()
for d in "$root/fuzz/corpus/${name}" "$build/fuzz/corpus/${name}"; do
  [ -d "$d" ] && inputs+=("$d")
done
dict=()
[ -f "$root/fuzz/${name}.dict" ] && dict=(-dict="$root/fuzz/${name}.dict")
exec "$build/bin/fuzz_${name}" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" \
     -artifact_prefix="$artifacts/" "$scratch" "${inputs[@]}"
