#!/usr/bin/env bash
# Runs a Windows program of a build tree under Wine in a prefix of its own, made for this run
# and removed afterwards, with its own wineserver: for tests that need state no other program
# of the run has touched, such as the window-message atoms, or a 64-bit Windows.
#   wine-fresh-prefix.sh [--win64] <build>/bin/x.exe [args...]
# The prefix is 32-bit (<build>/wineprefix-fresh.XXXXXX), as every other prefix of the tree;
# --win64 makes a 64-bit one (<build>/wineprefix64.XXXXXX), where the 32-bit program runs
# under WOW64. The two kinds never share a folder.
set -u
arch=win32 kind=wineprefix-fresh
if [ "${1:-}" = --win64 ]; then
  arch=win64 kind=wineprefix64
  shift
fi
prog=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
bindir=$(cd "$(dirname "$prog")" && pwd)
export WINEPREFIX
WINEPREFIX=$(mktemp -d "$(dirname "$bindir")/$kind.XXXXXX")
export WINEDEBUG=${WINEDEBUG:--all}
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# The prefix is made first, of the architecture asked for (with Wine's 64-bit half installed, a
# prefix made without one would be 64-bit), with Wine's background processes detached from the
# test's output.
WINEARCH=$arch LANG=${PK_LANG:-ru_RU.UTF-8} LC_ALL=${PK_LANG:-ru_RU.UTF-8} WINEDLLOVERRIDES="mscoree,mshtml=" \
  wineboot -i </dev/null >/dev/null 2>&1 || true
wineserver -w
if ! grep -q "^#arch=$arch" "$WINEPREFIX/system.reg" 2>/dev/null; then
  echo "wine-fresh-prefix.sh: no $arch prefix was made in $WINEPREFIX (for win64: is Debian's wine64 installed? scripts/setup.sh)" >&2
  exit 1
fi
if [ "$arch" = win64 ]; then
  # Wine's background processes of the 64-bit prefix start now, detached from the output.
  LANG=${PK_LANG:-ru_RU.UTF-8} LC_ALL=${PK_LANG:-ru_RU.UTF-8} wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
"$here/wine-run.sh" "$prog" "$@"
