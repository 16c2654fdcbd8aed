#!/usr/bin/env bash
# Runs the full-disk cases of a test program on a 64 KB file system mounted inside the test
# prefix's C: drive (PK_FULLDISK_DIR names it for the program), and removes the mount however
# the run ends. Where nothing can be mounted (not root, no tmpfs), the program runs without
# PK_FULLDISK_DIR and its cases report themselves skipped.
#   fulldisk_run.sh RUNNER PROGRAM ARGS...
set -u
runner=$1
prog=$2
shift 2
bindir=$(cd "$(dirname "$prog")" && pwd)
prefix=${WINEPREFIX:-$(dirname "$bindir")/wineprefix}
name=pkfull$$
mnt="$prefix/drive_c/$name"
mounted=0
cleanup() {
  if [ "$mounted" = 1 ]; then umount "$mnt" 2>/dev/null || umount -l "$mnt"; fi
  rmdir "$mnt" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
if mkdir -p "$mnt" && mount -t tmpfs -o size=64k,mode=0777 pkfull "$mnt" 2>/dev/null; then
  mounted=1
  export PK_FULLDISK_DIR="C:\\$name"
else
  echo "fulldisk_run.sh: cannot mount a small file system at $mnt" >&2
fi
"$runner" "$prog" "$@"
