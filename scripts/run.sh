#!/usr/bin/env bash
# The main job: builds the product and runs the demonstration host under Wine (on a virtual
# display when no display is set). The host loads VELDOMirandel.dll, prints what the module
# tells it, converts the URLs given as arguments (or a few samples) and shows the splash.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
source "$root/scripts/env.sh"
build=${PK_BUILD_DIR:-$root/build}
pk_build_win32 "$root" "$build"
pk_wine_session_start "$build/win32"
pk_wine_unmanaged veldohost.exe
status=0
"$root/cmake/wine-run.sh" "$build/win32/bin/veldohost.exe" "$@" || status=$?
pk_wine_session_stop "$build/win32"
exit $status
