#!/usr/bin/env bash
# Takes a picture of the splash as it appears on the virtual display: runs the demonstration
# host, waits for the splash window, grabs the screen and crops it to the splash
# (docs/splash.png).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
source "$root/scripts/env.sh"
build=${PK_BUILD_DIR:-$root/build}
out=${1:-$root/docs/splash.png}
pk_build_win32 "$root" "$build" VELDOMirandel rtl veldohost
pk_wine_session_start "$build/win32"
pk_wine_unmanaged veldohost.exe

shot=$(mktemp --suffix=.png)
crop=$(mktemp --suffix=.png)
status=1
for attempt in 1 2 3; do
  "$root/cmake/wine-run.sh" "$build/win32/bin/veldohost.exe" >/dev/null 2>&1 &
  host=$!
  # The splash is the window titled fSplash; grab the screen as soon as it is mapped.
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name '^fSplash$' 2>/dev/null | head -n1 || true)
    if [ -n "$id" ]; then
      eval "$(xdotool getwindowgeometry --shell "$id")"
      if import -display "$DISPLAY" -window root "$shot" 2>/dev/null; then
        convert "$shot" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$crop"
        status=0
      fi
      break
    fi
    sleep 0.05
  done
  wait "$host" || true
  [ $status = 0 ] && break
done
pk_wine_session_stop "$build/win32"
if [ $status = 0 ]; then
  # PNG bytes differ from one encoding to the next; the picture is replaced only when its
  # pixels do, so an unchanged splash leaves the tree clean.
  if [ -f "$out" ] && [ "$(compare -metric AE "$out" "$crop" null: 2>&1 || true)" = 0 ]; then
    echo "splash picture unchanged: $out"
  else
    cp "$crop" "$out"
    echo "splash picture: $out"
  fi
else
  echo "no splash window seen" >&2
fi
rm -f "$shot" "$crop"
exit $status
