#!/usr/bin/env bash
# The main job: builds the product and runs the demonstration under Wine
# (on a virtual display when no display is set). Extra arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
source "$root/scripts/env.sh"
build=${PK_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build/win32" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build/win32" -j"$(nproc)" >/dev/null
pk_wine_session_start "$build/win32"
status=0
"$root/cmake/wine-run.sh" "$build/win32/bin/textdemo.exe" "$@" || status=$?
pk_wine_session_stop "$build/win32"
exit $status
