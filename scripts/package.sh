#!/usr/bin/env bash
# Makes the release ZIP from a clean tree: a fresh Release build of what the release holds only
# (PK_RELEASE_ONLY: no tests; cmake/install.cmake), its HTML reference, then CPack, which also
# makes the debug-symbol ZIP beside it (<name>-dbg.zip). The build's progress goes to standard
# error; the release ZIP's path is the one line on standard output.
#
#   bash scripts/package.sh [BUILD_DIR]    # default build/package, emptied first
#   PK_JOBS=N caps the build's parallel jobs (default: the number of processors).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-${PK_BUILD_DIR:-$root/build}/package}")
# The directory is emptied: refuse one that holds something other than an earlier build.
if [ -d "$build" ] && [ -n "$(ls -A "$build")" ] && [ ! -f "$build/CMakeCache.txt" ]; then
  echo "package.sh: $build is not empty and is not a build directory; give another one" >&2
  exit 2
fi
bash "$root/scripts/setup.sh" >&2
source "$root/scripts/env.sh"
jobs=$(pk_jobs)
rm -rf "$build"
(cd "$root" && cmake --preset package -B "$build") >/dev/null
cmake --build "$build" -j"$jobs" --target release_contents >&2
(cd "$build" && cpack -G ZIP) >&2
zips=("$build"/*-win32.zip)
if [ ${#zips[@]} -ne 1 ] || [ ! -f "${zips[0]}" ]; then
  echo "package.sh: expected one ZIP in $build, found: ${zips[*]}" >&2
  exit 1
fi
echo "${zips[0]}"
