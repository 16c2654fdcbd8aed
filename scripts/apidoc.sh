#!/usr/bin/env bash
# Builds the library's API reference from its headers into build/apidoc/html (Doxygen,
# docs/Doxyfile). Every public function and record carries a one-line summary; the script fails
# when Doxygen warns, listing the warnings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" >&2
export PK_SOURCE_ROOT=$root
export PK_APIDOC_OUT=${PK_BUILD_DIR:-$root/build}/apidoc
rm -rf "$PK_APIDOC_OUT"
mkdir -p "$PK_APIDOC_OUT"
doxygen "$root/docs/Doxyfile"
if [ -s "$PK_APIDOC_OUT/warnings.txt" ]; then
  cat "$PK_APIDOC_OUT/warnings.txt" >&2
  echo "apidoc: $(wc -l <"$PK_APIDOC_OUT/warnings.txt") warning line(s)" >&2
  exit 1
fi
echo "API reference: $PK_APIDOC_OUT/html/index.html"
