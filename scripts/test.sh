#!/usr/bin/env bash
# Builds both configurations and runs every test: the win32 build under Wine, the native
# build plain and with ASan+UBSan, the faults of tests/mutants/ that the native tests must catch,
# the fuzz targets briefly over their corpora, and the API reference, which must build without
# a warning.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
source "$root/scripts/env.sh"

jobs=$(pk_jobs)   # PK_JOBS caps it
build=${PK_BUILD_DIR:-$root/build}
status=0

# The configurations are the presets of CMakePresets.json, each in $build/<preset>.
# Native: plain, then sanitized; the fuzzers are built with clang.
pk_configure "$root" "$build" native
cmake --build "$build/native" -j"$jobs"
pk_configure "$root" "$build" asan
cmake --build "$build/asan" -j"$jobs"

# Win32: the product and its tests.
pk_configure "$root" "$build" win32
cmake --build "$build/win32" -j"$jobs"

echo "== native tests"
(cd "$build/native" && ctest --output-on-failure -j"$jobs") || status=1
echo "== planted faults against the native tests"
PK_BUILD_DIR="$build" PK_JOBS="$jobs" bash "$root/scripts/mutants.sh" --native || status=1
echo "== native tests with ASan+UBSan"
(cd "$build/asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs") || status=1

echo "== win32 tests under Wine"
# The run makes its Wine session itself: the fixture wine_session (cmake/testing.cmake). A run
# that is interrupted stops it here, so that it leaves no display or wineserver behind.
trap 'pk_wine_session_stop "$build/win32"' EXIT
(cd "$build/win32" && ctest --output-on-failure -j"$jobs") || status=1

echo "== API reference"
PK_BUILD_DIR="$build" bash "$root/scripts/apidoc.sh" || status=1

exit $status
