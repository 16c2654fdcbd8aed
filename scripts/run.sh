#!/usr/bin/env bash
# The main job: builds what it runs (the module, rtl.dll and the host, not the tests) and runs
# the demonstration host under Wine (on a virtual display when no display is set). The host loads VELDOMirandel.dll, prints what the module
# tells it, converts the URLs given as arguments (or a few samples) and shows the splash.
#
#   bash scripts/run.sh [--trace] [URL...] [/DebuggingClasses=LIST] [/Option=value...]
#
# Arguments starting with "/" are the library's run-time options, passed on the host's command
# line. --trace creates the object-tracing marker first, so the module's unload writes its
# trace summary. The build's progress goes to standard error; the host's output alone goes to
# standard output. Files the run leaves in the library's temporary directory are listed on
# standard error at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
trace=0
args=()
for a in "$@"; do
  if [ "$a" = --trace ]; then trace=1; else args+=("$a"); fi
done
bash "$root/scripts/setup.sh" >&2
source "$root/scripts/env.sh"
build=${PK_BUILD_DIR:-$root/build}
pk_build_win32 "$root" "$build" VELDOMirandel rtl veldohost
pk_wine_session_start "$build/win32"
pk_wine_unmanaged veldohost.exe
temp="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
if [ $trace = 1 ]; then
  mkdir -p "$temp"
  : >"$temp/VELDOMirandel.\$s\$"
fi
status=0
"$root/cmake/wine-run.sh" "$build/win32/bin/veldohost.exe" "${args[@]}" || status=$?
pk_wine_session_stop "$build/win32"
for f in "$temp"/*.log; do
  [ -e "$f" ] && echo "left in the temporary directory: $f" >&2
done
exit $status
