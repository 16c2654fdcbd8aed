#!/usr/bin/env bash
# Runs a Windows test program as an unprivileged user in a Wine prefix of its own:
#   scripts/rights-run.sh NAME PROGRAM [ARGS...]
# Wine does not stop root from writing a read-only file, so behaviour that depends on access
# rights is tested this way. Run as root (CI), the program runs as the user pkrights that
# scripts/setup.sh creates; run as anyone else, as that user. The prefix <build>/rights/NAME is
# made fresh and owned by the user (Wine insists), the program runs through the Wine wrapper,
# and the prefix's wineserver is stopped afterwards. The build tree must be readable by the user.
set -u
name=${1:?usage: rights-run.sh NAME PROGRAM [ARGS...]}
prog=${2:?usage: rights-run.sh NAME PROGRAM [ARGS...]}
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog")
build=$(dirname "$(dirname "$prog")")
home="$build/rights/$name"

as_user=()
user=$(id -un)
if [ "$(id -u)" = 0 ]; then
  user=pkrights
  if ! id -u "$user" >/dev/null 2>&1; then
    echo "rights-run: no user $user; scripts/setup.sh creates it" >&2
    exit 1
  fi
  as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups --)
fi

rm -rf "$home"
mkdir -p "$home"
[ ${#as_user[@]} -eq 0 ] || chown "$user:" "$home"
if ! "${as_user[@]}" test -r "$prog" -a -x "$(dirname "$prog")"; then
  echo "rights-run: $prog is not readable by $user; the build tree must be readable by others" >&2
  exit 1
fi

run() {
  "${as_user[@]}" env HOME="$home" WINEPREFIX="$home/prefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY="${DISPLAY:-:${PK_XVFB_DISPLAY:-97}}" "$@"
}
# The prefix in the tests' locale, 32-bit as the programs are, with Wine's background processes
# detached from any output.
run env WINEARCH=win32 LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 wineboot -i </dev/null >/dev/null 2>&1
run "$root/cmake/wine-run.sh" "$prog" "$@"
status=$?
run wineserver -k 2>/dev/null
run wineserver -w 2>/dev/null
# A passing run leaves nothing behind; a failing one keeps the prefix to look into.
[ $status -ne 0 ] || rm -rf "$home"
exit $status
