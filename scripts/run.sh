#!/usr/bin/env bash
# The main job: builds the product and runs the demonstration host under Wine (on a virtual
# display when no display is set). The host loads VELDOMirandel.dll, prints what the module
# tells it, converts the URLs given as arguments (or a few samples) and shows the splash.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
source "$root/scripts/env.sh"
build=${PK_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build/win32" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build/win32" -j"$(nproc)" >/dev/null
pk_wine_session_start "$build/win32"
# A virtual display has no window manager: without this, Wine waits for one for two seconds
# whenever a window of the host goes away.
wine reg add 'HKCU\Software\Wine\AppDefaults\veldohost.exe\X11 Driver' /v Managed /d N /f \
  </dev/null >/dev/null 2>&1 || true
status=0
"$root/cmake/wine-run.sh" "$build/win32/bin/veldohost.exe" "$@" || status=$?
pk_wine_session_stop "$build/win32"
exit $status
