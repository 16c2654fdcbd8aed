#!/usr/bin/env bash
# Runs a 32-bit Windows program of a build tree under WOW64: in a 64-bit Wine prefix
# (WINEARCH=win64) of its own, made for this run in <build>/wineprefix64.XXXXXX and removed
# afterwards, with its own wineserver. Every other prefix of the tree is 32-bit; the two kinds
# never share a folder.
#   wine-wow64-prefix.sh <build>/bin/x.exe [args...]
set -u
prog=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
bindir=$(cd "$(dirname "$prog")" && pwd)
export WINEPREFIX
WINEPREFIX=$(mktemp -d "$(dirname "$bindir")/wineprefix64.XXXXXX")
export WINEDEBUG=${WINEDEBUG:--all}
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# The prefix is made first, with Wine's background processes detached from the test's output.
WINEARCH=win64 LANG=${PK_LANG:-ru_RU.UTF-8} LC_ALL=${PK_LANG:-ru_RU.UTF-8} WINEDLLOVERRIDES="mscoree,mshtml=" \
  wineboot -i </dev/null >/dev/null 2>&1 || true
wineserver -w
if ! grep -q '^#arch=win64' "$WINEPREFIX/system.reg" 2>/dev/null; then
  echo "wine-wow64-prefix.sh: no 64-bit prefix was made in $WINEPREFIX (is Debian's wine64 installed? scripts/setup.sh)" >&2
  exit 1
fi
LANG=${PK_LANG:-ru_RU.UTF-8} LC_ALL=${PK_LANG:-ru_RU.UTF-8} wine cmd /c exit </dev/null >/dev/null 2>&1 || true
"$here/wine-run.sh" "$prog" "$@"
