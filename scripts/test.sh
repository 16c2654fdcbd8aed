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

# Native: plain, then sanitized; the fuzzers are built with clang.
cmake -S "$root" -B "$build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/native" -j"$jobs"
cmake -S "$root" -B "$build/asan" -DCMAKE_BUILD_TYPE=Debug -DPK_SANITIZE=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPK_FUZZ=ON >/dev/null
cmake --build "$build/asan" -j"$jobs"

# Win32: the product and its tests.
cmake -S "$root" -B "$build/win32" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build/win32" -j"$jobs"

echo "== native tests"
(cd "$build/native" && ctest --output-on-failure -j"$jobs") || status=1
echo "== planted faults against the native tests"
PK_BUILD_DIR="$build" PK_JOBS="$jobs" bash "$root/scripts/mutants.sh" --native || status=1
echo "== native tests with ASan+UBSan"
(cd "$build/asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs") || status=1

echo "== win32 tests under Wine"
# Stopped however the run ends, so that an interrupted run leaves no display or wineserver.
trap 'pk_wine_session_stop "$build/win32"' EXIT
pk_wine_session_start "$build/win32"
(cd "$build/win32" && ctest --output-on-failure -j"$jobs") || status=1
pk_wine_session_stop "$build/win32"

echo "== API reference"
PK_BUILD_DIR="$build" bash "$root/scripts/apidoc.sh" || status=1

exit $status
