#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own prefix.
# WINEPREFIX defaults to <build>/wineprefix, found from the program's path (<build>/bin/x.exe).
#
# Every process the program starts inherits its output descriptors, Wine's own helpers
# included: the desktop process, a COM surrogate (dllhost.exe), DOSBox, a service. Some of
# them outlive the program, and a reader that waits for the end of the output (CTest) would
# wait for them. So unless the output is a terminal, the program writes into files that only
# this wrapper reads, and the wrapper's output ends when the program itself has ended.
set -u
prog=$1; shift
bindir=$(cd "$(dirname "$prog")" && pwd)
build=$(dirname "$bindir")
[ -n "${WINEPREFIX:-}" ] || export WINEPREFIX="$build/wineprefix"
# A prefix that Wine makes on this first run is 32-bit, as the programs are, unless the caller
# asks for another (with Wine's 64-bit half installed, it would be 64-bit).
[ -e "$WINEPREFIX/system.reg" ] || export WINEARCH=${WINEARCH:-win32}
export WINEDEBUG=${WINEDEBUG:--all}
export LANG=${PK_LANG:-ru_RU.UTF-8}
export LC_ALL=$LANG
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# DOSBox, which Wine starts for DOS programs, opens no window. The test programs set this in
# their Windows environment too, but that does not reach DOSBox on every run.
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}
# The display: the caller's; else the one the Wine session (the CTest fixture,
# cmake/wine-session.sh) started, named beside the session's prefix, which is the build tree's
# own or the one the caller gives (a program outside the build tree, such as an installed one,
# runs in the session's prefix and on its display); else :PK_XVFB_DISPLAY, by default :97.
if [ -z "${DISPLAY:-}" ]; then
  session_display=
  for state in "$(dirname "$WINEPREFIX")/wine-session.display" "$build/wine-session.display"; do
    if [ -f "$state" ]; then
      read -r _ session_display <"$state"
      break
    fi
  done
  export DISPLAY=${session_display:-:${PK_XVFB_DISPLAY:-97}}
fi

if [ -t 1 ] && [ -t 2 ]; then
  exec wine "$prog" "$@"
fi

spool=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -rf "$spool"' EXIT
: >"$spool/out"
: >"$spool/err"
# (Standard input stays the caller's: a background job would otherwise read /dev/null.)
exec 3<&0
wine "$prog" "$@" <&3 3<&- >"$spool/out" 2>"$spool/err" &
pid=$!
# The output is copied while the program runs (a test killed for its time limit still shows
# what it wrote); each copy reads to the end once more after the program has gone, then ends.
# A copy learns that the program has gone only when it next looks (-s), so it looks every
# 10 ms: every run of a program, timed ones included, ends that much after the program does.
tail -q -s 0.01 -n +1 -f --pid="$pid" "$spool/out" &
copy_out=$!
tail -q -s 0.01 -n +1 -f --pid="$pid" "$spool/err" >&2 &
copy_err=$!
wait "$pid"
status=$?
wait "$copy_out" "$copy_err"
exit $status
