#!/usr/bin/env bash
# Runs the demonstration host as the main job does and compares what it prints with the sample
# output shown in the README (the indented block after the "run.sh output" comment). Only the
# splash's measured lifetime may differ.
#   sample_check.sh README.md path/to/veldohost.exe
set -euo pipefail
readme=$1 host=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
expected=$(awk '/<!-- run.sh output -->/ {on = 1; next}
                on && /^    / {print substr($0, 5); seen = 1; next}
                on && seen {exit}' "$readme")
if [ -z "$expected" ]; then
  echo "no sample output block in $readme" >&2
  exit 1
fi
actual=$("$here/cmake/wine-run.sh" "$host" </dev/null | tr -d '\r')
mask() { sed -E 's/^(Splash gone after )[0-9]+( ms)$/\1N\2/'; }
if ! diff -u <(mask <<<"$expected") <(mask <<<"$actual"); then
  echo "the README's sample output differs from what the host prints (above: - README, + host)" >&2
  exit 1
fi
echo "README sample output matches the host"
