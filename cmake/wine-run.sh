#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own prefix.
# WINEPREFIX defaults to <build>/wineprefix, found from the program's path (<build>/bin/x.exe).
set -u
prog=$1; shift
if [ -z "${WINEPREFIX:-}" ]; then
  bindir=$(cd "$(dirname "$prog")" && pwd)
  export WINEPREFIX="$(dirname "$bindir")/wineprefix"
fi
export WINEDEBUG=${WINEDEBUG:--all}
export LANG=${PK_LANG:-ru_RU.UTF-8}
export LC_ALL=$LANG
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# DOSBox, which Wine starts for DOS programs, opens no window. The test programs set this in
# their Windows environment too, but that does not reach DOSBox on every run.
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
[ -n "${DISPLAY:-}" ] || export DISPLAY=:${PK_XVFB_DISPLAY:-97}
exec wine "$prog" "$@"
