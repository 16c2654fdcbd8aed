#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the project, and nothing
# when all of it is there. Non-interactive; run as root (or through sudo when available).
set -euo pipefail

SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive

packages=(
  g++-mingw-w64-i686-posix   # the product's compiler
  g++-mingw-w64-x86-64-posix # the 64-bit test control of the WOW64 tests
  wine wine32:i386           # every Windows test runs here
  wine64                     # the 64-bit prefix of the WOW64 tests; every other prefix stays 32-bit
  xvfb x11-utils xdotool     # virtual display for windows and message boxes
  imagemagick                # screenshots of the virtual display
  cmake make g++ clang       # native build, sanitizers, libFuzzer
  libclang-rt-dev            # sanitizer and libFuzzer runtimes: clang brings them only as recommended
  libbenchmark-dev googletest
  nasm dosbox                # the memory-dump program and the DOS side of Wine
  doxygen                    # the API reference (scripts/apidoc.sh)
  acl                        # lets the rights tests' user through to the tree (below)
  locales
  seabios vgabios            # real BIOS and VGA ROM images for the BIOS scan's benchmark
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Wine takes its locale from LANG; the tests run under Russian (the library's home setting)
# and English locales, which must exist on the Linux side.
need_locale=0
for l in ru_RU.UTF-8 en_US.UTF-8; do
  locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || need_locale=1
done
if [ $need_locale = 1 ]; then
  for l in ru_RU.UTF-8 en_US.UTF-8; do
    $SUDO sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  $SUDO locale-gen >/dev/null
fi

# The tests of access rights run as this unprivileged user: Wine does not stop root from
# writing a read-only file (scripts/rights-run.sh).
if ! id -u pkrights >/dev/null 2>&1; then
  $SUDO useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin pkrights
fi

# That user runs the build tree's programs and the source tree's Wine wrapper, so it must be able
# to pass through every directory above both. A checkout in a home directory (mode 700 on Debian,
# root's too) is closed to others: the user alone gets the right to pass through those
# directories, by an access list entry, from the top down.
repo=$(cd "$(dirname "$0")/.." && pwd)
for target in "$repo" "${PK_BUILD_DIR:-$repo/build}"; do
  while [ ! -e "$target" ]; do target=$(dirname "$target"); done
  target=$(realpath "$target")
  dirs=("$target")
  while [ "${dirs[0]}" != / ]; do dirs=("$(dirname "${dirs[0]}")" "${dirs[@]}"); done
  for d in "${dirs[@]}"; do
    [ -d "$d" ] || continue
    $SUDO setpriv --reuid=pkrights --regid=pkrights --clear-groups test -x "$d" 2>/dev/null ||
      $SUDO setfacl -m u:pkrights:x "$d" || {
        echo "setup: the user pkrights cannot pass through $d; the rights tests need it" >&2
        exit 1
      }
  done
done
