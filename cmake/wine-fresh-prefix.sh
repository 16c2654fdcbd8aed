#!/usr/bin/env bash
# Runs a Windows program of a build tree under Wine in a prefix of its own, made for this run
# and removed afterwards, with its own wineserver: for tests that need state no other program
# of the run has touched, such as the window-message atoms.
#   wine-fresh-prefix.sh <build>/bin/x.exe [args...]
set -u
prog=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
bindir=$(cd "$(dirname "$prog")" && pwd)
export WINEPREFIX
WINEPREFIX=$(mktemp -d "$(dirname "$bindir")/wineprefix-fresh.XXXXXX")
export WINEDEBUG=${WINEDEBUG:--all}
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# The prefix is made first, 32-bit (with Wine's 64-bit half installed, a new prefix would be
# 64-bit), with Wine's background processes detached from the test's output.
WINEARCH=win32 LANG=${PK_LANG:-ru_RU.UTF-8} LC_ALL=${PK_LANG:-ru_RU.UTF-8} WINEDLLOVERRIDES="mscoree,mshtml=" \
  wineboot -i </dev/null >/dev/null 2>&1 || true
wineserver -w
"$here/wine-run.sh" "$prog" "$@"
