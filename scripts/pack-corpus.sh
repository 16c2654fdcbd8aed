#!/usr/bin/env bash
# Folds the inputs a fuzz target found into its packed seed corpus: scripts/pack-corpus.sh NAME
# [DIR...]. The current archive fuzz/corpus/NAME_seed_corpus.zip, the inputs of
# scripts/fuzz-long.sh (build/asan/fuzz/NAME-long) and any DIR given are merged by the target
# itself (-merge=1 keeps only inputs that add coverage), and the result replaces the archive.
# The hand-written seeds in fuzz/corpus/NAME stay loose and are not packed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/env.sh"   # pk_jobs: PK_JOBS, else the processors
name=${1:?usage: pack-corpus.sh NAME [DIR...]}
shift
build=${PK_BUILD_DIR:-$root/build}/asan
fuzzer="$build/bin/fuzz_${name}"
packed="$root/fuzz/corpus/${name}_seed_corpus.zip"

cmake --build "$build" -j"$(pk_jobs)" --target "fuzz_${name}" >/dev/null
inputs=()
for d in "$build/fuzz/corpus/${name}" "$build/fuzz/${name}-long" "$@"; do
  [ -d "$d" ] && inputs+=("$d")
done
merged=$(mktemp -d)
trap 'rm -rf "$merged" "$merged.list"' EXIT
"$fuzzer" -merge=1 "$merged" "${inputs[@]}" >/dev/null 2>&1
# File names are the inputs' SHA-1 sums, as libFuzzer writes them; a fixed time stamp keeps the
# archive the same for the same inputs.
(cd "$merged" && ls | LC_ALL=C sort >"$merged.list" &&
   cmake -E tar cf "$packed.new" --format=zip --mtime=2024-01-01 --files-from="$merged.list")
mv "$packed.new" "$packed"
echo "$(wc -l <"$merged.list") inputs in ${packed#"$root"/}"
