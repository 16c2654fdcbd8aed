#!/usr/bin/env bash
# The Wine session of a CTest run in a win32 build tree, as the fixture wine_session
# (cmake/testing.cmake): every test requires it, so a bare `ctest` starts the session first and
# stops it last.
#   wine-session.sh start BUILD   the virtual display when no display is set (PK_XVFB_DISPLAY,
#                                 default 97), a fresh prefix, the persistent wineserver
#   wine-session.sh stop BUILD    that wineserver, and the display the start made
# A session the caller's shell started for the same tree (scripts/env.sh, which names it in
# PK_WINE_SESSION) is the caller's: both steps leave it alone.
set -u
action=${1:?usage: wine-session.sh start|stop BUILD}
build=$(realpath -m "${2:?usage: wine-session.sh start|stop BUILD}")
source "$(dirname "$0")/../scripts/env.sh"
# The display the start made, for the stop: the steps are separate processes.
state=$build/wine-session.display

if [ "${PK_WINE_SESSION:-}" = "$build/wineprefix" ]; then
  echo "the caller's Wine session of $build is in use"
  exit 0
fi

case $action in
  start)
    rm -f "$state"
    # Nothing the session starts keeps this step's output open: CTest waits for its end.
    log=$build/wine-session.log
    pk_wine_session_start "$build" </dev/null >"$log" 2>&1
    # The display's process and name: the tests' wrapper (cmake/wine-run.sh) takes the name
    # from here when no display is set, since this step's environment does not reach them.
    echo "${PK_XVFB_PID:-} $DISPLAY" >"$state"
    if [ ! -f "$build/wineprefix/system.reg" ]; then
      cat "$log"
      echo "no Wine prefix was made in $build/wineprefix" >&2
      exit 1
    fi
    echo "Wine session: prefix $WINEPREFIX, display $DISPLAY"
    ;;
  stop)
    PK_XVFB_PID=
    [ -f "$state" ] && read -r PK_XVFB_PID _ <"$state"
    rm -f "$state"
    # Only a display that is still the one the start made (a process id can be reused).
    if [ -n "$PK_XVFB_PID" ] && [ "$(cat "/proc/$PK_XVFB_PID/comm" 2>/dev/null)" != Xvfb ]; then
      PK_XVFB_PID=
    fi
    xvfb=$PK_XVFB_PID
    pk_wine_session_stop "$build"
    # The display is not this process's child, so its end is awaited here, for the next
    # session to start its own on the same number.
    if [ -n "$xvfb" ]; then
      for _ in $(seq 100); do kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
    fi
    echo "Wine session of $build stopped"
    ;;
  *)
    echo "usage: wine-session.sh start|stop BUILD" >&2
    exit 2
    ;;
esac
